// The document model: PPDs, tab stops, fonts and the document state.
#pragma once
#include <cstdint>
#include <cstdio>

// A setting taken from the environment: up to 30 value bytes, its length and
// its kind.
constexpr int16_t SETTING_GIVEN = 1;    // a value was given
constexpr int16_t SETTING_UNSET = 4;    // not set, or empty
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
    FILE* out_file;
    int16_t max_ppd_id;
};

// The one document state of the run, all zero at start.
extern doc_state_rec* doc_state;

// Record constructors used by the profile parser.
int16_t new_ppd();
int16_t new_font();
tab_stop* new_tab_stop(const tab_spec* staged);

void model_reset();
