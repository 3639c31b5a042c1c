// The document model: PPDs, tab stops, fonts and the document state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "base/errors.h"
#include "base/services.h"

namespace qx2wk1::detail {

// A setting taken from the environment: up to 30 value bytes, its length and
// its kind.
constexpr int16_t SETTING_GIVEN = 1;  // a value was given
constexpr int16_t SETTING_UNSET = 4;  // not set, or empty
constexpr int SETTING_TEXT_SIZE = 30;
struct env_setting {
    char text[SETTING_TEXT_SIZE];
    int16_t length;
    int16_t kind;
};

// Tab stop kinds.
constexpr uint8_t TAB_LEFT = 0x01;
constexpr uint8_t TAB_RIGHT = 0x02;
constexpr uint8_t TAB_DECIMAL = 0x04;
constexpr uint8_t TAB_S = 0x08;
constexpr uint8_t TAB_CENTER = 0x10;

// PPD types.
constexpr int16_t PPD_TYPE_NONE = 0;
constexpr int16_t PPD_TYPE_C = 2;
constexpr int16_t PPD_TYPE_N = 3;
constexpr int16_t PPD_TYPE_TABLE = 4;

// PPD flags.
constexpr uint16_t PPD_TOPZONE = 0x01;
constexpr uint16_t PPD_UNDERLINED = 0x02;
constexpr uint16_t PPD_1SUPER = 0x04;
constexpr uint16_t PPD_BULLET = 0x08;

struct tab_stop {
    uint8_t kind;
    int16_t pos[2];       // [1]: position in position units
    int16_t extra[2];     // [0]: width in characters of the text at the tab
    int16_t decimal[2];   // kind D: [0] characters after the point, -1 if not given
    int16_t align[2];     // kind D: [0] characters before the point
    int16_t work_pos[2];  // [1]: worksheet column given by the column map
    tab_stop* next;
};

// The scratch copy of one TABSTOP= line, handed to new_tab_stop.
struct tab_spec {
    uint8_t kind;
    int16_t pos[2];
    int16_t extra[2];
    int16_t decimal[2];
    int16_t align[2];
};

struct ppd_rec {
    char* name;
    tab_stop* tabs;
    int16_t tab_count;
    ppd_rec* next;
    int16_t id;
    int16_t alias;
    int16_t count;
    int16_t font_id;
    int16_t just;
    int16_t line_spacing[2];
    int16_t left_margin[2];
    int16_t first_line_margin[2];
    int16_t right_margin[2];
    int16_t space_below[2];
    int16_t space_above[2];
    int16_t type;
    uint16_t flags;
};

struct font_rec {
    char* name;
    font_rec* next;
    int16_t style;
    int16_t col_width;
    int16_t line_height;
    int16_t pitch;
    int16_t point_size;
    int16_t id;
};

// Bits of doc_state->state_flags.
constexpr uint8_t PAGE_OPEN = 0x01;
constexpr uint8_t PARA_OPEN = 0x02;
constexpr uint8_t PAGE_FRESH = 0x08;
constexpr uint8_t ZONE_FRESH = 0x20;

struct doc_state_rec {
    ppd_rec* current_ppd;
    int16_t line_end_code;
    int16_t line_advance;
    ppd_rec* last_para_ppd;
    uint8_t state_flags;
    font_rec* base_font;
    env_setting insert_text;
    font_rec* font_list;
    ppd_rec* ppd_list;
    int16_t max_ppd_id;
};

// The profile parser's working state.
constexpr int PROFILE_LINE_SIZE = 100;  // one line: at most 99 characters, its newline included
// The most a profile may hold: hundreds of times what the largest one needs,
// and a bound on the time a file that never ends (a device, a pipe) is read.
constexpr long long PROFILE_MAX_BYTES = 64LL << 20;
struct profile_parse_state {
    std::string profile_path;  // the profile read last (empty before)
    char line[PROFILE_LINE_SIZE] = {};
    unique_file stream;
    // Set once no further line could be read: the profile ends there.
    bool at_end = false;
    // The line of the file the text in line comes from, from 1. A line longer
    // than the buffer is read in pieces, each taken as a line of its own;
    // cut is set while the piece read last is not the end of its line.
    long long line_number = 0;
    bool cut = false;
    bool cut_told = false;  // the line in pieces was warned of
    long long bytes = 0;    // read so far
    // The scratch copy of the last TABSTOP= line. It is not cleared between
    // lines, so a shorter line leaves the fields it does not give as they were.
    tab_spec staging = {};
};

// The document model of one conversion: the document state and the records
// built from the profile, which it owns.
struct model_state {
    doc_state_rec doc = {};  // the one document state, all zero at start

    // Storage of the model's records; the lists in doc link into it. Deques
    // keep every record where it was made while more are added.
    std::deque<ppd_rec> ppd_store;
    std::deque<font_rec> font_store;
    std::deque<tab_stop> tab_store;
    std::deque<std::string> name_store;

    // The tail of the head PPD's tab list, so that appending stays constant-time.
    tab_stop* last_tab_made = nullptr;
    ppd_rec* last_tab_owner = nullptr;

    profile_parse_state profile;

    model_state() = default;
    model_state(const model_state&) = delete;
    model_state& operator=(const model_state&) = delete;
};

// Record constructors used by the profile parser: each new record goes to
// the head of its list.
ppd_rec* new_ppd(model_state& model);
font_rec* new_font(model_state& model);
// A tab stop from the staged TABSTOP= values, appended to the head PPD's list.
tab_stop* new_tab_stop(model_state& model, const tab_spec& staged);
// A name kept as long as the model: a copy of the bytes, terminated.
char* keep_name(model_state& model, const char* bytes, size_t len);

}  // namespace qx2wk1::detail
