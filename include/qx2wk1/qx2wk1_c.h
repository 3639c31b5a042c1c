/* qx2wk1: the C interface, for C programs and other languages' bindings.
 *
 * The settings of conversions are an opaque options object, set one at a
 * time; a conversion writes the worksheet to a path, into memory, or hands
 * its cells one at a time to a callback, and gives back an opaque result,
 * read with its functions. Neither object's layout is part of the interface,
 * so settings and results added in later versions change no caller.
 *
 * Every function may be called from any thread; an options object may be
 * used by several conversions at once as long as nothing changes it
 * meanwhile. Nothing here writes to the terminal or exits. */
#ifndef QX2WK1_C_H
#define QX2WK1_C_H

#include <stddef.h>
#include <stdint.h>

#include "qx2wk1/export.h"
#include "qx2wk1/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The codes of errors and warnings: 0 is success, every problem a small
 * negative number named after its mnemonic (the key of its text in the
 * message catalogs). */
typedef enum qx2wk1_error {
    QX2WK1_OK = 0,
    QX2WK1_QXPARSE = -1,
    QX2WK1_BADFIL = -2,
    QX2WK1_EOF = -3,
    QX2WK1_FLSYSER = -4,
    QX2WK1_SYSTEM = -5,
    QX2WK1_FLXSTS = -6,
    QX2WK1_VERSION = -7,
    QX2WK1_NOTAB = -8,
    QX2WK1_NOFONT = -9,
    QX2WK1_PASTMARG = -10,
    QX2WK1_NOPPD = -11,
    QX2WK1_BADJUST = -12,
    QX2WK1_BADFONTW = -13,
    QX2WK1_BADTABT = -14,
    QX2WK1_BADTABC = -15,
    QX2WK1_USAGE = -16,
    QX2WK1_NOSOURCE = -17,
    QX2WK1_NOHANDLER = -18,
    QX2WK1_NOQXCP = -19,
    QX2WK1_QXCPPARS = -20,
    QX2WK1_BADLNSP = -21,
    QX2WK1_LNSPGVSP = -22,
    QX2WK1_BADUNIT = -23,
    QX2WK1_SAMEFONT = -24,
    QX2WK1_BADCOLW = -25,
    QX2WK1_TWOROW = -26,
    QX2WK1_NOCELLS = -27,  /* warnings: no cell at all, a long profile line, */
    QX2WK1_LONGLINE = -28, /* cells past the last row, past the last column */
    QX2WK1_ROWLIMIT = -29,
    QX2WK1_COLLIMIT = -30
} qx2wk1_error;

/* The mnemonic of a code ("QXPARSE"); "" for QX2WK1_OK and a number that
 * is no code. */
QX2WK1_API const char* qx2wk1_error_mnemonic(qx2wk1_error code);
/* The error table's text of a code ("File or object does not exist"). */
QX2WK1_API const char* qx2wk1_error_text(qx2wk1_error code);
/* The library's version, "1.0.0" (QX2WK1_VERSION_STRING of its headers). */
QX2WK1_API const char* qx2wk1_version(void);

typedef enum qx2wk1_format {
    QX2WK1_FORMAT_WK1 = 0,
    QX2WK1_FORMAT_XLSX = 1,
    QX2WK1_FORMAT_CSV = 2
} qx2wk1_format;

/* Fills up to size bytes of buffer and returns how many it filled: 0 at the
 * end, -1 when it failed (the conversion then fails with QX2WK1_SYSTEM). */
typedef long long (*qx2wk1_read_fn)(void* context, void* buffer, size_t size);

typedef struct qx2wk1_options qx2wk1_options;

/* A new options object (NULL when out of memory), with nothing set: the
 * document, and for a document from memory or a reader its profile, are to
 * be set; the format is the output path's (by its extension), else WK1. */
QX2WK1_NODISCARD QX2WK1_API qx2wk1_options* qx2wk1_options_new(void);
QX2WK1_API void qx2wk1_options_free(qx2wk1_options* options);

/* The setters return 0, or -1 when an argument is wrong (a NULL pointer
 * where one is needed, a format that is none) or memory ran out. Strings are
 * copied; bytes are not (they must stay until the conversions that read
 * them have returned). A name stands for the bytes or reader in messages and
 * names the XLSX sheet, as a path would (NULL: none). */
QX2WK1_API int qx2wk1_options_set_input_path(qx2wk1_options* options, const char* path);
QX2WK1_API int qx2wk1_options_set_input_bytes(qx2wk1_options* options, const void* data, size_t size,
                                              const char* name);
QX2WK1_API int qx2wk1_options_set_input_reader(qx2wk1_options* options, qx2wk1_read_fn read, void* context,
                                               const char* name);
/* The profile; none set: beside a document read from a path. */
QX2WK1_API int qx2wk1_options_set_profile_path(qx2wk1_options* options, const char* path);
QX2WK1_API int qx2wk1_options_set_profile_bytes(qx2wk1_options* options, const void* data, size_t size,
                                                const char* name);
QX2WK1_API int qx2wk1_options_set_profile_reader(qx2wk1_options* options, qx2wk1_read_fn read, void* context,
                                                 const char* name);
QX2WK1_API int qx2wk1_options_set_format(qx2wk1_options* options, qx2wk1_format format);
/* A folder looked in for the catalog bmenus.msg (home) or udf.msg
 * (convert), each added after those before it (with its trailing '/'); none:
 * the built-in catalogs. */
QX2WK1_API int qx2wk1_options_add_home_dir(qx2wk1_options* options, const char* folder);
QX2WK1_API int qx2wk1_options_add_convert_dir(qx2wk1_options* options, const char* folder);
/* The text inserted at entry fields, and the switch whose value "OFF" keeps
 * every cell protected; NULL unsets them. */
QX2WK1_API int qx2wk1_options_set_insert_text(qx2wk1_options* options, const char* text);
QX2WK1_API int qx2wk1_options_set_protect_switch(qx2wk1_options* options, const char* value);
/* The folder of temporary files ("/tmp" by default). */
QX2WK1_API int qx2wk1_options_set_temp_dir(qx2wk1_options* options, const char* folder);

typedef enum qx2wk1_cell_kind {
    QX2WK1_CELL_INTEGER = 0,
    QX2WK1_CELL_NUMBER = 1,
    QX2WK1_CELL_LABEL = 2
} qx2wk1_cell_kind;
typedef enum qx2wk1_align {
    QX2WK1_ALIGN_LEFT = 0,
    QX2WK1_ALIGN_RIGHT = 1,
    QX2WK1_ALIGN_CENTRE = 2
} qx2wk1_align;
typedef enum qx2wk1_number_format {
    QX2WK1_NUMBER_FIXED = 0,
    QX2WK1_NUMBER_SCIENTIFIC = 1,
    QX2WK1_NUMBER_CURRENCY = 2,
    QX2WK1_NUMBER_PERCENT = 3,
    QX2WK1_NUMBER_COMMA = 4,
    QX2WK1_NUMBER_GENERAL = 5,
    QX2WK1_NUMBER_SHEET_DEFAULT = 6, /* labels have it */
    QX2WK1_NUMBER_OTHER = 7
} qx2wk1_number_format;

/* One cell; its strings are valid during the call only. Later versions add
 * fields at the end only. */
typedef struct qx2wk1_cell {
    int32_t row;    /* from 0 (row 1) */
    int32_t column; /* from 0 (column A) */
    qx2wk1_cell_kind kind;
    double number;    /* integer and number cells */
    const char* text; /* a label's text as UTF-8, NUL-terminated ("" for numbers) */
    size_t text_size;
    const char* raw; /* the same as the worksheet's bytes (worksheet character set), NUL-terminated */
    size_t raw_size;
    qx2wk1_align align;
    qx2wk1_number_format number_format;
    int decimals;         /* -1 when the format has none */
    int is_protected;     /* 0: open for entry */
    unsigned format_byte; /* the WK1 format byte */
} qx2wk1_cell;

/* Called once per cell, in the order they come; a nonzero return stops the
 * conversion, whose result then has status 255 and that value as
 * qx2wk1_result_stopped. */
typedef int (*qx2wk1_cell_fn)(void* context, const qx2wk1_cell* cell);
/* Called once after the last cell: the range's last row and column (0 and 0
 * for a sheet without cells) and the widths of the columns 0 to last_column
 * in characters. Nonzero stops the conversion as above. */
typedef int (*qx2wk1_extent_fn)(void* context, int32_t last_row, int32_t last_column,
                                const unsigned char* widths);

typedef struct qx2wk1_result qx2wk1_result;

/* Each conversion gives a result to be freed with qx2wk1_result_free; NULL
 * only when there was not even the memory for one. */
QX2WK1_NODISCARD QX2WK1_API qx2wk1_result* qx2wk1_convert_to_path(const qx2wk1_options* options,
                                                                  const char* output);
/* The worksheet in memory: qx2wk1_result_data. */
QX2WK1_NODISCARD QX2WK1_API qx2wk1_result* qx2wk1_convert_to_buffer(const qx2wk1_options* options);
/* The cells to the callbacks (either may be NULL); the sheet has the limits
 * of XLSX and CSV. */
QX2WK1_NODISCARD QX2WK1_API qx2wk1_result* qx2wk1_convert_to_cells(const qx2wk1_options* options,
                                                                   qx2wk1_cell_fn on_cell,
                                                                   qx2wk1_extent_fn on_extent, void* context);
QX2WK1_API void qx2wk1_result_free(qx2wk1_result* result);

/* 0: written in full; 1: written, cells past the sheet's limits left out;
 * 255: failed (an existing output file left as it was). */
QX2WK1_API int qx2wk1_result_status(const qx2wk1_result* result);
QX2WK1_API qx2wk1_error qx2wk1_result_error(const qx2wk1_result* result);
/* The text shown for the error ("" when none). */
QX2WK1_API const char* qx2wk1_result_message(const qx2wk1_result* result);
/* Where in the input the error was met: the byte offset (-1: not in the
 * document), the line from 1 (-1: not known), the column from 1 (0: not
 * known). */
QX2WK1_API long long qx2wk1_result_error_offset(const qx2wk1_result* result);
QX2WK1_API long qx2wk1_result_error_line(const qx2wk1_result* result);
QX2WK1_API long qx2wk1_result_error_column(const qx2wk1_result* result);
QX2WK1_API long qx2wk1_result_cells_written(const qx2wk1_result* result);
QX2WK1_API long qx2wk1_result_cells_dropped_rows(const qx2wk1_result* result);
QX2WK1_API long qx2wk1_result_cells_dropped_cols(const qx2wk1_result* result);
/* A callback's stop value, or 0. */
QX2WK1_API int qx2wk1_result_stopped(const qx2wk1_result* result);
/* The kinds of problems the conversion carried on from, and one of them:
 * its code, how often it was met, where first (-1: not in the document).
 * Returns -1 for an index past the last. */
QX2WK1_API size_t qx2wk1_result_warning_count(const qx2wk1_result* result);
QX2WK1_API int qx2wk1_result_warning(const qx2wk1_result* result, size_t index, qx2wk1_error* code,
                                     long* count, long long* first_offset);
/* The worksheet of qx2wk1_convert_to_buffer, held by the result (NULL with
 * size 0 for the others, and when it failed). */
QX2WK1_API const void* qx2wk1_result_data(const qx2wk1_result* result, size_t* size);

#ifdef __cplusplus
}
#endif

#endif
