#include "model/profile.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/services.h"
#include "model/model.h"

namespace {

constexpr int LINE_SIZE = PROFILE_LINE_SIZE;

bool starts_with(const char* text, const char* key) { return std::strncmp(text, key, std::strlen(key)) == 0; }

// The whole line is the keyword followed by its newline.
bool is_exactly(const char* text, const char* key) {
    size_t n = std::strlen(key);
    return std::strncmp(text, key, n) == 0 && text[n] == '\n' && text[n + 1] == '\0';
}

bool ends_block(const char* text) {
    return starts_with(text, "PPD") || starts_with(text, "FONTID") || starts_with(text, "END") ||
           std::strcmp(text, "\n") == 0;
}

// The first word after the keyword's "=" (empty when there is none).
void read_word(const char* line, const char* format, char* word) {
    word[0] = '\0';
    std::sscanf(line, format, word);
}

// NAME= followed by the name between one delimiter character on each side.
// Too short a value gives an empty name.
char* extract_name(model_ctx& cv) {
    const char* line = cv.profile.line;
    size_t end = std::strlen(line);
    if (end > 0 && line[end - 1] == '\n') --end;
    const size_t prefix = 5;  // "NAME="
    size_t len = end >= prefix + 2 ? end - prefix - 2 : 0;
    // A second NAME= line replaces the first; both stay with the model.
    return keep_name(cv, line + prefix + 1, len);
}

void read_pair(const char* line, const char* format, int16_t* pair) {
    std::sscanf(line, format, &pair[0], &pair[1]);
}

void parse_tabstop(model_ctx& cv, ppd_rec* ppd) {
    const char* line = cv.profile.line;
    char word[LINE_SIZE];
    word[0] = '\0';
    tab_spec& s = cv.profile.staging;
    std::sscanf(line, "TABSTOP=%hd %hd %99s %hd %hd", &s.pos[0], &s.pos[1], word, &s.extra[0], &s.extra[1]);
    switch (word[0]) {
        case 'L': s.kind = TAB_LEFT; break;
        case 'R': s.kind = TAB_RIGHT; break;
        case 'S': s.kind = TAB_S; break;
        case 'D':
            s.kind = TAB_DECIMAL;
            s.decimal[0] = -1;
            s.decimal[1] = -1;
            std::sscanf(line, "TABSTOP=%hd %hd %99s %hd %hd %hd %hd %hd %hd", &s.pos[0], &s.pos[1], word,
                        &s.align[0], &s.align[1], &s.extra[0], &s.extra[1], &s.decimal[0], &s.decimal[1]);
            break;
        case 'C':
            s.kind = TAB_CENTER;
            std::sscanf(line, "TABSTOP=%hd %hd %99s %hd %hd %hd %hd", &s.pos[0], &s.pos[1], word, &s.extra[0],
                        &s.extra[1], &s.align[0], &s.align[1]);
            break;
        default:
            s.kind = TAB_LEFT;
            report_error(cv, SEV_INPUT, "parse_ppd", ERR_QXCPPARS);
            break;
    }
    new_tab_stop(cv, &s);
    ppd->tab_count = static_cast<int16_t>(ppd->tab_count + 1);
}

void parse_ppd_line(model_ctx& cv, ppd_rec* p) {
    const char* line = cv.profile.line;
    char word[LINE_SIZE];
    if (starts_with(line, "ALIAS")) {
        std::sscanf(line, "ALIAS=%hd", &p->alias);
    } else if (starts_with(line, "NAME")) {
        p->name = extract_name(cv);
    } else if (starts_with(line, "TYPE")) {
        read_word(line, "TYPE=%99s", word);
        switch (word[0]) {
            case 'C': p->type = PPD_TYPE_C; break;
            case 'N': p->type = PPD_TYPE_N; break;
            case 'T': p->type = PPD_TYPE_TABLE; break;
            default:
                p->type = PPD_TYPE_N;
                report_error(cv, SEV_INPUT, "parse_ppd", ERR_QXCPPARS);
                break;
        }
    } else if (starts_with(line, "FONT")) {
        std::sscanf(line, "FONT=%hd", &p->font_id);
    } else if (starts_with(line, "JUST")) {
        read_word(line, "JUST=%99s", word);
        if (word[0] == 'F') {
            p->just = 1;
        } else {
            p->just = 2;
            if (word[0] != 'R') report_error(cv, SEV_INPUT, "parse_ppd", ERR_QXCPPARS);
        }
    } else if (starts_with(line, "COUNT")) {
        std::sscanf(line, "COUNT=%hd", &p->count);
    } else if (starts_with(line, "LINESP")) {
        read_pair(line, "LINESP=%hd %hd", p->line_spacing);
    } else if (starts_with(line, "LMARG")) {
        read_pair(line, "LMARG=%hd %hd", p->left_margin);
    } else if (starts_with(line, "L1MARG")) {
        read_pair(line, "L1MARG=%hd %hd", p->first_line_margin);
    } else if (starts_with(line, "ALIGN")) {
        read_pair(line, "ALIGN=%hd %hd", p->first_line_margin);
    } else if (starts_with(line, "RMARG")) {
        read_pair(line, "RMARG=%hd %hd", p->right_margin);
    } else if (starts_with(line, "TABSTOP")) {
        parse_tabstop(cv, p);
    } else if (starts_with(line, "VMABOVE")) {
        read_pair(line, "VMABOVE=%hd %hd", p->space_above);
    } else if (starts_with(line, "VMBELOW")) {
        read_pair(line, "VMBELOW=%hd %hd", p->space_below);
    } else if (is_exactly(line, "TOPZONE")) {
        p->flags |= PPD_TOPZONE;
    } else if (is_exactly(line, "UNDERLINED")) {
        p->flags |= PPD_UNDERLINED;
    } else if (is_exactly(line, "1SUPER")) {
        p->flags |= PPD_1SUPER;
    } else if (is_exactly(line, "BULLET")) {
        p->flags |= PPD_BULLET;
    } else {
        report_error(cv, SEV_INPUT, "parse_ppd", ERR_QXCPPARS);
    }
}

void parse_font_line(model_ctx& cv, font_rec* f) {
    const char* line = cv.profile.line;
    char word[LINE_SIZE];
    if (starts_with(line, "NAME")) {
        f->name = extract_name(cv);
    } else if (starts_with(line, "STYLE")) {
        read_word(line, "STYLE=%99s", word);
        if (starts_with(word, "ITALIC"))
            f->style = 0x10;
        else if (starts_with(word, "BOLD/ITALIC"))
            f->style = 0x30;
        else if (starts_with(word, "BOLD"))
            f->style = 0x20;
        else
            f->style = 0x40;
    } else if (starts_with(line, "COLW")) {
        std::sscanf(line, "COLW=%hd", &f->col_width);
    } else if (starts_with(line, "LINEH")) {
        std::sscanf(line, "LINEH=%hd", &f->line_height);
    } else if (starts_with(line, "PITCH")) {
        if (std::strlen(line) > 6 && line[6] == 'V')
            f->pitch = -2;
        else
            std::sscanf(line, "PITCH=%hd", &f->pitch);
    } else if (starts_with(line, "PTSIZE")) {
        std::sscanf(line, "PTSIZE=%hd", &f->point_size);
    } else {
        report_error(cv, SEV_INPUT, "parse_fid", ERR_QXCPPARS);
    }
}

// Reads the next line; at the end of the file the buffer holds an empty line
// and the profile is marked as ended.
void next_line(model_ctx& cv) {
    profile_parse_state& ps = cv.profile;
    if (tr_fgets(cv, ps.line, LINE_SIZE, ps.profile_stream) != 0) {
        ps.line[0] = '\0';
        ps.profile_at_end = true;
    }
}

// The profile's name: base name + ".@qx", else + ".@tf".
std::string find_profile(model_ctx& cv, const std::string& base_name) {
    for (const char* ext : {".@qx", ".@tf"}) {
        std::string name = base_name + ext;
        struct stat st;
        if (tr_stat(cv, name.c_str(), &st) == 0) return name;
        if (errno != ENOENT) report_file_error(cv, "parse_qxcp", ERR_SYSTEM, name, errno);
    }
    report_file_error(cv, "parse_qxcp", ERR_NOQXCP, base_name + ".@qx (or .@tf)", ENOENT);
    return {};
}

}  // namespace

int16_t read_block_line(model_ctx& cv) {
    next_line(cv);
    if (cv.profile.profile_at_end) return 1;
    return ends_block(cv.profile.line) ? 1 : 0;
}

int16_t parse_ppd(model_ctx& cv) {
    while (read_block_line(cv) == 0) parse_ppd_line(cv, cv.doc_state->ppd_list);
    return 0;
}

int16_t parse_fid(model_ctx& cv) {
    while (read_block_line(cv) == 0) parse_font_line(cv, cv.doc_state->font_list);
    return 0;
}

int16_t parse_qxcp(model_ctx& cv, const std::string& base_name) {
    return parse_qxcp_file(cv, find_profile(cv, base_name));
}

int16_t parse_qxcp_file(model_ctx& cv, const std::string& path) {
    profile_parse_state& ps = cv.profile;
    doc_state_rec* doc_state = cv.doc_state;
    ps.profile_path = path;
    // The worksheet would replace the profile: refuse before anything is
    // written.
    if (same_file(ps.profile_path.c_str(), cv.out_name.c_str())) {
        cv.error_detail = cv.out_name + ": the worksheet would replace the profile";
        report_error(cv, SEV_FATAL, "parse_qxcp", ERR_BADFIL);
    }
    ps.profile_stream = tr_fopen(cv, ps.profile_path.c_str(), "r");
    ps.profile_at_end = false;
    const char* line = ps.line;

    next_line(cv);
    while (!ps.profile_at_end) {
        if (starts_with(line, "END")) break;
        if (starts_with(line, "PPDID")) {
            new_ppd(cv);
            ppd_rec* p = doc_state->ppd_list;
            std::sscanf(line, "PPDID=%hd", &p->id);
            if (p->id > doc_state->max_ppd_id) doc_state->max_ppd_id = p->id;
            parse_ppd(cv);
            continue;  // the line that ended the block is handled next
        }
        if (starts_with(line, "FONTID")) {
            new_font(cv);
            std::sscanf(line, "FONTID=%hd", &doc_state->font_list->id);
            parse_fid(cv);
            continue;
        }
        if (!starts_with(line, "VERSION") && line[0] != '\n' && line[0] != '#')
            report_error(cv, SEV_INPUT, "tr_parse_qxcp", ERR_QXCPPARS);
        next_line(cv);
    }
    FILE* f = ps.profile_stream;
    ps.profile_stream = nullptr;
    tr_fclose(cv, f);
    return 0;
}
