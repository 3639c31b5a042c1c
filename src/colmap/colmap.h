// The column map: the layout of the table PPDs' tab stops into worksheet
// columns, the lookups from a document position to a column, and the column
// widths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/model.h"

namespace qx2wk1::detail {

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

// The column map of one conversion.
struct column_map {
    // The width of a character in position units (from the base font), and
    // half of it: positions round to the nearest character column.
    int16_t char_width = 0;
    int16_t char_half = 0;

    // Columns 0 to 64, plus element 65 whose `first` is the boundary after
    // column 64 (its other fields are unused).
    sheet_column columns[SHEET_COLUMNS + 1] = {};
    // label_spans[a][b]: the longest label that started in column a while the
    // next cell of its row went to column b.
    int16_t label_spans[SHEET_COLUMNS][SHEET_COLUMNS] = {};

    // The entries of the last build: one per tab stop of a table PPD, in
    // collection order, then the end marker.
    std::vector<tab_map_entry> tab_map;
    size_t tab_map_count = 0;  // entries before the end marker
    // Group bookkeeping of one build: one element per table PPD with tab
    // stops, plus the end element.
    std::vector<size_t> group_next;    // index of the group's next unplaced entry
    std::vector<int16_t> group_state;  // GROUP_ACTIVE, GROUP_FINISHED, GROUP_END
};

// Construction.
void init_sheet_columns(column_map& map);
int16_t pos_to_char(const column_map& map, int16_t x);
// Gives every PPD the margins it lacks (a missing first-line margin is 0, a
// missing left margin that of the first line).
void fill_default_margins(model_state& model);
// Lays out every tab stop of every table PPD into the columns and stores
// each tab stop's column in it. With an entry setting, the second values of
// a tab stop describe its text.
void build_column_map(column_map& map, model_state& model, bool entry_setting);
// The steps of a build, exposed for tests.
size_t collect_table_tabs(column_map& map, model_state& model, bool entry_setting);
int16_t assign_column(column_map& map, int16_t c);
bool entry_fits(const column_map& map, size_t i, int16_t c);
int16_t column_overlap(const column_map& map, size_t i, int16_t c);
// Result bits of adjust_column_bound.
constexpr int BOUND_MOVED = 0x1;
constexpr int ENTRY_DEFERRED = 0x2;
int adjust_column_bound(column_map& map, size_t i, int16_t c, bool defer_allowed);
// Orderings of the map entries (strict weak "less than").
bool by_align(const tab_map_entry& a, const tab_map_entry& b);
bool by_seq(const tab_map_entry& a, const tab_map_entry& b);
void store_tab_columns(column_map& map, model_state& model);

// Positions and widths.
int16_t column_at_or_after(column_map& map, int16_t x);
int16_t nearest_column(column_map& map, int16_t x);
// Column c is at least w characters wide.
void widen_column(column_map& map, int16_t c, int16_t w);
// A label of len characters started in column a while the next cell of its
// row went to column c.
void record_label_span(column_map& map, int16_t a, int16_t c, int16_t len);
// Widens the columns so that every recorded label fits the room up to the
// next cell of its row (columns 1 to max_col).
void fit_label_spans(column_map& map, int16_t max_col);
int16_t column_room(const column_map& map, int16_t a, int16_t b);
void add_column_width(column_map& map, int16_t c, int16_t d);
// The width of a column in characters, as the sheet gets it: the text width
// plus 2, at most 255; columns without an extent keep the start width.
int column_width(const column_map& map, int c);

}  // namespace qx2wk1::detail
