/* qx2wk1: what the shared library exports. The library is built with every
 * symbol hidden; the declarations of its public API carry QX2WK1_API, which
 * makes them the only names the shared object gives other programs. */
#ifndef QX2WK1_EXPORT_H
#define QX2WK1_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define QX2WK1_API __attribute__((visibility("default")))
#else
#define QX2WK1_API
#endif

/* A result that must be read: a handle to free, a conversion's outcome. */
#if defined(__GNUC__) || defined(__clang__)
#define QX2WK1_NODISCARD __attribute__((warn_unused_result))
#else
#define QX2WK1_NODISCARD
#endif

#endif
