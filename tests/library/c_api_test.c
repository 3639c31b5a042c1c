/* The C interface, compiled as C and linked with the shared library: the
 * bundled report converted to a path, into memory and to cell callbacks,
 * from its path, its bytes and a reader; errors with their codes and texts;
 * a callback that stops the conversion.
 *
 * Usage: c_api_test SOURCE_DIR SCRATCH_DIR */
#include <qx2wk1/qx2wk1_c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                        \
        }                                                                      \
    } while (0)

/* A whole file in memory (NULL when it cannot be read). */
static char* slurp(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    char* data = NULL;
    size_t used = 0, room = 0, n;
    char block[4096];
    while ((n = fread(block, 1, sizeof block, f)) > 0) {
        if (used + n > room) {
            room = (used + n) * 2;
            data = realloc(data, room);
        }
        memcpy(data + used, block, n);
        used += n;
    }
    fclose(f);
    *size = used;
    return data;
}

/* A reader over bytes, 1000 at a time. */
struct bytes_reader {
    const char* data;
    size_t size;
    size_t at;
};

static long long read_bytes(void* context, void* buffer, size_t size) {
    struct bytes_reader* r = context;
    size_t n = r->size - r->at;
    if (n > size) n = size;
    if (n > 1000) n = 1000;
    memcpy(buffer, r->data + r->at, n);
    r->at += n;
    return (long long)n;
}

struct tally {
    long cells;
    long labels;
    long numbers;
    int extents;
    int32_t last_row;
    int32_t last_column;
    int widths_sum;
    int stop_after; /* a nonzero return after this many cells; 0: never */
    int bad_strings;
};

static int on_cell(void* context, const qx2wk1_cell* cell) {
    struct tally* t = context;
    t->cells++;
    if (cell->kind == QX2WK1_CELL_LABEL) {
        t->labels++;
        if (cell->text[cell->text_size] != '\0' || cell->raw[cell->raw_size] != '\0' ||
            strlen(cell->text) != cell->text_size)
            t->bad_strings++;
    } else {
        t->numbers++;
        if (cell->decimals < 0 || cell->text_size != 0) t->bad_strings++;
    }
    return t->stop_after > 0 && t->cells >= t->stop_after ? 42 : 0;
}

static int on_extent(void* context, int32_t last_row, int32_t last_column, const unsigned char* widths) {
    struct tally* t = context;
    t->extents++;
    t->last_row = last_row;
    t->last_column = last_column;
    for (int32_t c = 0; c <= last_column; c++) t->widths_sum += widths[c];
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: c_api_test SOURCE_DIR SCRATCH_DIR\n");
        return 2;
    }
    char doc_path[4096], profile_path[4096], golden_path[4096], out_path[4096], missing[4096];
    snprintf(doc_path, sizeof doc_path, "%s/examples/report.qxt", argv[1]);
    snprintf(profile_path, sizeof profile_path, "%s/examples/report.@qx", argv[1]);
    snprintf(golden_path, sizeof golden_path, "%s/tests/examples/report.wk1", argv[1]);
    snprintf(out_path, sizeof out_path, "%s/report.wk1", argv[2]);
    snprintf(missing, sizeof missing, "%s/absent.qxt", argv[2]);
    size_t doc_size = 0, profile_size = 0, golden_size = 0;
    char* doc = slurp(doc_path, &doc_size);
    char* profile = slurp(profile_path, &profile_size);
    char* golden = slurp(golden_path, &golden_size);
    if (doc == NULL || profile == NULL || golden == NULL) {
        fprintf(stderr, "cannot read the bundled report\n");
        return 2;
    }

    CHECK(strcmp(qx2wk1_version(), QX2WK1_VERSION_STRING) == 0);
    CHECK(strcmp(qx2wk1_error_mnemonic(QX2WK1_NOSOURCE), "NOSOURCE") == 0);
    CHECK(strcmp(qx2wk1_error_mnemonic(QX2WK1_EOF), "EOF") == 0);
    CHECK(strcmp(qx2wk1_error_text(QX2WK1_BADFIL), "File or object does not exist") == 0);
    CHECK(strcmp(qx2wk1_error_mnemonic(QX2WK1_OK), "") == 0);

    /* From the path, to a path: the golden worksheet. */
    qx2wk1_options* o = qx2wk1_options_new();
    CHECK(o != NULL);
    CHECK(qx2wk1_options_set_input_path(o, doc_path) == 0);
    CHECK(qx2wk1_options_set_format(o, (qx2wk1_format)7) == -1);
    qx2wk1_result* r = qx2wk1_convert_to_path(o, out_path);
    CHECK(qx2wk1_result_status(r) == 0);
    CHECK(qx2wk1_result_error(r) == QX2WK1_OK);
    CHECK(strcmp(qx2wk1_result_message(r), "") == 0);
    const long written = qx2wk1_result_cells_written(r);
    CHECK(written > 0);
    qx2wk1_result_free(r);
    size_t out_size = 0;
    char* out = slurp(out_path, &out_size);
    CHECK(out != NULL && out_size == golden_size && memcmp(out, golden, golden_size) == 0);
    free(out);

    /* From bytes and from a reader, into memory: the same bytes. */
    for (int how = 0; how < 2; how++) {
        qx2wk1_options* m = qx2wk1_options_new();
        struct bytes_reader doc_reader = {doc, doc_size, 0};
        if (how == 0) {
            CHECK(qx2wk1_options_set_input_bytes(m, doc, doc_size, "report.qxt") == 0);
            CHECK(qx2wk1_options_set_profile_bytes(m, profile, profile_size, NULL) == 0);
        } else {
            CHECK(qx2wk1_options_set_input_reader(m, read_bytes, &doc_reader, "report.qxt") == 0);
            CHECK(qx2wk1_options_set_profile_path(m, profile_path) == 0);
        }
        CHECK(qx2wk1_options_set_format(m, QX2WK1_FORMAT_WK1) == 0);
        r = qx2wk1_convert_to_buffer(m);
        size_t size = 0;
        const void* data = qx2wk1_result_data(r, &size);
        CHECK(qx2wk1_result_status(r) == 0);
        CHECK(data != NULL && size == golden_size && memcmp(data, golden, golden_size) == 0);
        qx2wk1_result_free(r);
        qx2wk1_options_free(m);
    }

    /* To the cells: as many as the worksheet has, and the extent once. */
    struct tally t = {0};
    r = qx2wk1_convert_to_cells(o, on_cell, on_extent, &t);
    CHECK(qx2wk1_result_status(r) == 0);
    CHECK(t.cells == written && t.labels > 0 && t.numbers > 0);
    CHECK(t.extents == 1 && t.last_row > 0 && t.last_column > 0 && t.widths_sum > 0);
    CHECK(t.bad_strings == 0);
    qx2wk1_result_free(r);

    /* A callback that returns nonzero stops the conversion. */
    struct tally stopping = {0};
    stopping.stop_after = 3;
    r = qx2wk1_convert_to_cells(o, on_cell, NULL, &stopping);
    CHECK(qx2wk1_result_status(r) == 255);
    CHECK(qx2wk1_result_stopped(r) == 42);
    CHECK(stopping.cells == 3);
    qx2wk1_result_free(r);

    /* A missing document: its code, its text, no data, the old file kept. */
    CHECK(qx2wk1_options_set_input_path(o, missing) == 0);
    r = qx2wk1_convert_to_path(o, out_path);
    CHECK(qx2wk1_result_status(r) == 255);
    CHECK(qx2wk1_result_error(r) == QX2WK1_NOSOURCE);
    CHECK(strstr(qx2wk1_result_message(r), "No such file or directory") != NULL);
    CHECK(qx2wk1_result_error_offset(r) == -1 && qx2wk1_result_error_line(r) == 0);
    CHECK(qx2wk1_result_data(r, NULL) == NULL);
    qx2wk1_result_free(r);
    out = slurp(out_path, &out_size);
    CHECK(out != NULL && out_size == golden_size);
    free(out);

    /* A document from memory needs a profile. */
    CHECK(qx2wk1_options_set_input_bytes(o, doc, doc_size, NULL) == 0);
    r = qx2wk1_convert_to_buffer(o);
    CHECK(qx2wk1_result_error(r) == QX2WK1_USAGE);
    qx2wk1_result_free(r);

    /* Warnings: a command letter that names none, met twice. */
    static const char odd[] = "[a\"t\";\"a\"][s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0][p1]A[N[yB][y][Z";
    static const char odd_profile[] = "VERSION=1\nFONTID=1\nCOLW=12\n\nPPDID=1\nTYPE=N\nFONT=1\nEND\n";
    CHECK(qx2wk1_options_set_input_bytes(o, odd, sizeof odd - 1, NULL) == 0);
    CHECK(qx2wk1_options_set_profile_bytes(o, odd_profile, sizeof odd_profile - 1, NULL) == 0);
    r = qx2wk1_convert_to_buffer(o);
    CHECK(qx2wk1_result_status(r) == 0);
    CHECK(qx2wk1_result_warning_count(r) == 1);
    qx2wk1_error code = QX2WK1_OK;
    long count = 0;
    long long first = 0;
    CHECK(qx2wk1_result_warning(r, 0, &code, &count, &first) == 0);
    CHECK(code == QX2WK1_NOHANDLER && count == 2 && first > 0);
    CHECK(qx2wk1_result_warning(r, 1, &code, &count, &first) == -1);
    qx2wk1_result_free(r);

    qx2wk1_options_free(o);
    free(doc);
    free(profile);
    free(golden);
    if (failures != 0) {
        fprintf(stderr, "c_api_test: %d check(s) failed\n", failures);
        return 1;
    }
    printf("C interface: paths, memory, readers, cells, errors and warnings as the library has them\n");
    return 0;
}
