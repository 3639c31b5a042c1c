// The column map: the layout of the table PPDs' tab stops into worksheet
// columns, the lookups from a document position to a column, and the column
// widths.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SHEET_COLUMNS = 65;  // worksheet columns 0 to 64 have extents

struct sheet_column {
    int16_t first;  // first character column, -1 = not defined
    int16_t last;   // last character column, -1 = not defined
    int16_t width;  // text width in characters
};
// Columns 0 to 64, plus element 65 whose `first` is the boundary after column
// 64 (its other fields are unused).
extern sheet_column sheet_columns[SHEET_COLUMNS + 1];

// label_spans[a][b]: the longest label that started in column a while the next
// cell of its row went to column b.
extern int16_t label_spans[SHEET_COLUMNS][SHEET_COLUMNS];

struct tab_map_entry {
    int16_t left;
    int16_t align;
    int16_t right;
    int32_t seq;     // collection index; wider than 16 bits so that very
                     // large profiles still sort back into collection order
    int16_t ppd_id;
    int16_t column;  // -1 none yet, -8 deferred
};
constexpr int16_t COLUMN_NONE = -1;
constexpr int16_t COLUMN_DEFERRED = -8;

// Column map construction.
void init_sheet_columns();
int16_t pos_to_char(int16_t x);
void fill_default_margins();
void build_column_map();
// Internal steps, exposed for tests.
size_t collect_table_tabs();
int16_t assign_column(int16_t c);
bool entry_fits(size_t i, int16_t c);
int16_t column_overlap(size_t i, int16_t c);
// Result bits of adjust_column_bound.
constexpr int BOUND_MOVED = 0x1;
constexpr int ENTRY_DEFERRED = 0x2;
int adjust_column_bound(size_t i, int16_t c, bool defer_allowed);
// Orderings of the map entries (strict weak "less than").
bool by_align(const tab_map_entry& a, const tab_map_entry& b);
bool by_seq(const tab_map_entry& a, const tab_map_entry& b);
void store_tab_columns();
extern size_t tab_map_count;  // entries collected by the last build

// Column positions and widths.
int16_t column_at_or_after(int16_t x);
int16_t nearest_column(int16_t x);
void advance_col();
int16_t widen_column(int16_t w);
void record_label_span(int16_t c);
void fit_label_spans();
int16_t column_room(int16_t a, int16_t b);
void add_column_width(int16_t c, int16_t d);

void colmap_reset();
