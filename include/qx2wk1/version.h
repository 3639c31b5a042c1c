/* qx2wk1: the version of the library's headers. It is the version the
 * project declares (project() in CMakeLists.txt): the configuration refuses a
 * header that disagrees, and a test holds both to qx2wk1::version(), the
 * version of the library a program runs with. */
#ifndef QX2WK1_VERSION_H
#define QX2WK1_VERSION_H

#define QX2WK1_VERSION_MAJOR 1
#define QX2WK1_VERSION_MINOR 0
#define QX2WK1_VERSION_PATCH 0
#define QX2WK1_VERSION_STRING "1.0.0"
/* One number that grows with each release: 10000 major + 100 minor + patch. */
#define QX2WK1_VERSION_NUMBER \
    (QX2WK1_VERSION_MAJOR * 10000 + QX2WK1_VERSION_MINOR * 100 + QX2WK1_VERSION_PATCH)

#endif
