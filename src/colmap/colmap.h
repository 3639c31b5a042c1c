// The column map: the layout of the table PPDs' tab stops into worksheet
// columns, the lookups from a document position to a column, and the column
// widths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "reader/reader.h"

constexpr int SHEET_COLUMNS = 65;  // worksheet columns 0 to 64 have extents

struct sheet_column {
    int16_t first;  // first character column, -1 = not defined
    int16_t last;   // last character column, -1 = not defined
    int16_t width;  // text width in characters
};

struct tab_map_entry {
    int16_t left;
    int16_t align;
    int16_t right;
    int32_t seq;  // collection index; wider than 16 bits so that very
                  // large profiles still sort back into collection order
    int16_t ppd_id;
    int16_t column;  // -1 none yet, -8 deferred
};
constexpr int16_t COLUMN_NONE = -1;
constexpr int16_t COLUMN_DEFERRED = -8;

constexpr int WK_LINE_MAX = 230;

// The writer state: the cursor (row and column), the line buffer, the pending
// single-character cell, the label bookkeeping and the protection switch.
// The column lookups move its cursor and read its character width, so it is
// defined with the column map; the writer owns everything else in it.
struct wk_state_rec {
    env_setting unprot_switch;
    int32_t row;  // wider than 16 bits: the XLSX and CSV sheets go past 32767 rows
    int16_t col;
    int16_t char_width;
    int16_t char_half;
    unsigned char line[WK_LINE_MAX + 1];
    int16_t unprot;
    int16_t line_len;
    int16_t last_col;
    int16_t max_col;
    int16_t para_col;
    int16_t para_indent;
    unsigned char pend_char;
    int16_t pend_col;
    int16_t pend_unprot;
    int16_t indent;
    int16_t label_col;
    int16_t label_len;
    size_t tab_map_cap;
    tab_map_entry* tab_map;
    int16_t map_pending;
};

// The column map's part of a conversion, with the writer state.
struct colmap_ctx : reader_ctx {
    wk_state_rec wk_state_record = {};
    wk_state_rec* const wk_state = &wk_state_record;

    // Columns 0 to 64, plus element 65 whose `first` is the boundary after
    // column 64 (its other fields are unused).
    sheet_column sheet_columns[SHEET_COLUMNS + 1] = {};
    // label_spans[a][b]: the longest label that started in column a while the
    // next cell of its row went to column b.
    int16_t label_spans[SHEET_COLUMNS][SHEET_COLUMNS] = {};

    std::vector<tab_map_entry> tab_map_store;  // behind wk_state->tab_map
    size_t tab_map_count = 0;                  // entries collected by the last build
    // Group bookkeeping of one build: one element per table PPD with tab
    // stops, plus the end element.
    std::vector<size_t> group_next;    // index of the group's next unplaced entry
    std::vector<int16_t> group_state;  // GROUP_ACTIVE, GROUP_FINISHED, GROUP_END
};

// Column map construction.
void init_sheet_columns(colmap_ctx& cv);
int16_t pos_to_char(colmap_ctx& cv, int16_t x);
void fill_default_margins(colmap_ctx& cv);
void build_column_map(colmap_ctx& cv);
// Internal steps, exposed for tests.
size_t collect_table_tabs(colmap_ctx& cv);
int16_t assign_column(colmap_ctx& cv, int16_t c);
bool entry_fits(colmap_ctx& cv, size_t i, int16_t c);
int16_t column_overlap(colmap_ctx& cv, size_t i, int16_t c);
// Result bits of adjust_column_bound.
constexpr int BOUND_MOVED = 0x1;
constexpr int ENTRY_DEFERRED = 0x2;
int adjust_column_bound(colmap_ctx& cv, size_t i, int16_t c, bool defer_allowed);
// Orderings of the map entries (strict weak "less than").
bool by_align(const tab_map_entry& a, const tab_map_entry& b);
bool by_seq(const tab_map_entry& a, const tab_map_entry& b);
void store_tab_columns(colmap_ctx& cv);

// Column positions and widths.
int16_t column_at_or_after(colmap_ctx& cv, int16_t x);
int16_t nearest_column(colmap_ctx& cv, int16_t x);
void advance_col(colmap_ctx& cv);
int16_t widen_column(colmap_ctx& cv, int16_t w);
void record_label_span(colmap_ctx& cv, int16_t c);
void fit_label_spans(colmap_ctx& cv);
int16_t column_room(colmap_ctx& cv, int16_t a, int16_t b);
void add_column_width(colmap_ctx& cv, int16_t c, int16_t d);
