#include "model/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "driver/driver.h"
#include "driver/errors.h"
#include "model/model.h"
#include "model/services.h"

std::string profile_path;

namespace {

// One line of the profile: at most 99 characters, its newline included.
constexpr int LINE_SIZE = 100;
char line[LINE_SIZE];

FILE* profile_stream = nullptr;
// Set once tr_fgets found no further line: the profile ends there.
bool profile_at_end = false;

// The scratch copy of the last TABSTOP= line. It is not cleared between
// lines, so a shorter line leaves the fields it does not give as they were.
tab_spec staging;

bool starts_with(const char* text, const char* key) {
    return std::strncmp(text, key, std::strlen(key)) == 0;
}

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
void read_word(const char* format, char* word) {
    word[0] = '\0';
    std::sscanf(line, format, word);
}

// NAME= followed by the name between one delimiter character on each side.
// Too short a value gives an empty name.
char* extract_name() {
    size_t end = std::strlen(line);
    if (end > 0 && line[end - 1] == '\n') --end;
    const size_t prefix = 5;  // "NAME="
    size_t len = end >= prefix + 2 ? end - prefix - 2 : 0;
    auto* name = static_cast<char*>(tr_malloc(len + 1));
    if (len > 0) std::memcpy(name, line + prefix + 1, len);
    name[len] = '\0';
    return name;
}

void read_pair(const char* format, int16_t* pair) { std::sscanf(line, format, &pair[0], &pair[1]); }

void parse_tabstop(ppd_rec* ppd) {
    char word[LINE_SIZE];
    word[0] = '\0';
    tab_spec& s = staging;
    std::sscanf(line, "TABSTOP=%hd %hd %99s %hd %hd", &s.pos[0], &s.pos[1], word, &s.extra[0],
                &s.extra[1]);
    switch (word[0]) {
        case 'L': s.kind = TAB_LEFT; break;
        case 'R': s.kind = TAB_RIGHT; break;
        case 'S': s.kind = TAB_S; break;
        case 'D':
            s.kind = TAB_DECIMAL;
            s.decimal[0] = -1;
            s.decimal[1] = -1;
            std::sscanf(line, "TABSTOP=%hd %hd %99s %hd %hd %hd %hd %hd %hd", &s.pos[0], &s.pos[1],
                        word, &s.align[0], &s.align[1], &s.extra[0], &s.extra[1], &s.decimal[0],
                        &s.decimal[1]);
            break;
        case 'C':
            s.kind = TAB_CENTER;
            std::sscanf(line, "TABSTOP=%hd %hd %99s %hd %hd %hd %hd", &s.pos[0], &s.pos[1], word,
                        &s.extra[0], &s.extra[1], &s.align[0], &s.align[1]);
            break;
        default:
            s.kind = TAB_LEFT;
            report_error(SEV_INPUT, "parse_ppd", ERR_QXCPPARS);
            break;
    }
    new_tab_stop(&s);
    ppd->tab_count = static_cast<int16_t>(ppd->tab_count + 1);
}

void parse_ppd_line(ppd_rec* p) {
    char word[LINE_SIZE];
    if (starts_with(line, "ALIAS")) {
        std::sscanf(line, "ALIAS=%hd", &p->alias);
    } else if (starts_with(line, "NAME")) {
        p->name = extract_name();
    } else if (starts_with(line, "TYPE")) {
        read_word("TYPE=%99s", word);
        switch (word[0]) {
            case 'C': p->type = PPD_TYPE_C; break;
            case 'N': p->type = PPD_TYPE_N; break;
            case 'T': p->type = PPD_TYPE_TABLE; break;
            default:
                p->type = PPD_TYPE_N;
                report_error(SEV_INPUT, "parse_ppd", ERR_QXCPPARS);
                break;
        }
    } else if (starts_with(line, "FONT")) {
        std::sscanf(line, "FONT=%hd", &p->font_id);
    } else if (starts_with(line, "JUST")) {
        read_word("JUST=%99s", word);
        if (word[0] == 'F') {
            p->just = 1;
        } else {
            p->just = 2;
            if (word[0] != 'R') report_error(SEV_INPUT, "parse_ppd", ERR_QXCPPARS);
        }
    } else if (starts_with(line, "COUNT")) {
        std::sscanf(line, "COUNT=%hd", &p->count);
    } else if (starts_with(line, "LINESP")) {
        read_pair("LINESP=%hd %hd", p->line_spacing);
    } else if (starts_with(line, "LMARG")) {
        read_pair("LMARG=%hd %hd", p->left_margin);
    } else if (starts_with(line, "L1MARG")) {
        read_pair("L1MARG=%hd %hd", p->first_line_margin);
    } else if (starts_with(line, "ALIGN")) {
        read_pair("ALIGN=%hd %hd", p->first_line_margin);
    } else if (starts_with(line, "RMARG")) {
        read_pair("RMARG=%hd %hd", p->right_margin);
    } else if (starts_with(line, "TABSTOP")) {
        parse_tabstop(p);
    } else if (starts_with(line, "VMABOVE")) {
        read_pair("VMABOVE=%hd %hd", p->space_above);
    } else if (starts_with(line, "VMBELOW")) {
        read_pair("VMBELOW=%hd %hd", p->space_below);
    } else if (is_exactly(line, "TOPZONE")) {
        p->flags |= PPD_TOPZONE;
    } else if (is_exactly(line, "UNDERLINED")) {
        p->flags |= PPD_UNDERLINED;
    } else if (is_exactly(line, "1SUPER")) {
        p->flags |= PPD_1SUPER;
    } else if (is_exactly(line, "BULLET")) {
        p->flags |= PPD_BULLET;
    } else {
        report_error(SEV_INPUT, "parse_ppd", ERR_QXCPPARS);
    }
}

void parse_font_line(font_rec* f) {
    char word[LINE_SIZE];
    if (starts_with(line, "NAME")) {
        f->name = extract_name();
    } else if (starts_with(line, "STYLE")) {
        read_word("STYLE=%99s", word);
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
        report_error(SEV_INPUT, "parse_fid", ERR_QXCPPARS);
    }
}

// Reads the next line; at the end of the file the buffer holds an empty line
// and the profile is marked as ended.
void next_line() {
    if (tr_fgets(line, LINE_SIZE, profile_stream) != 0) {
        line[0] = '\0';
        profile_at_end = true;
    }
}

// The profile's name: base name + ".@qx", else + ".@tf".
std::string find_profile(const std::string& base_name) {
    for (const char* ext : {".@qx", ".@tf"}) {
        std::string name = base_name + ext;
        struct stat st;
        if (tr_stat(name.c_str(), &st) == 0) return name;
        if (errno != ENOENT) report_error(SEV_FATAL, "parse_qxcp", ERR_SYSTEM);
    }
    report_error(SEV_FATAL, "parse_qxcp", ERR_NOQXCP);
    return {};
}

}  // namespace

int16_t read_block_line() {
    next_line();
    if (profile_at_end) return 1;
    return ends_block(line) ? 1 : 0;
}

int16_t parse_ppd() {
    while (read_block_line() == 0) parse_ppd_line(doc_state->ppd_list);
    return 0;
}

int16_t parse_fid() {
    while (read_block_line() == 0) parse_font_line(doc_state->font_list);
    return 0;
}

int16_t parse_qxcp(const std::string& base_name) {
    profile_path = find_profile(base_name);
    // The worksheet would replace the profile: refuse before anything is
    // written.
    if (same_file(profile_path.c_str(), out_name.c_str()))
        report_error(SEV_FATAL, "parse_qxcp", ERR_BADFIL);
    profile_stream = tr_fopen(profile_path.c_str(), "r");
    profile_at_end = false;

    next_line();
    while (!profile_at_end) {
        if (starts_with(line, "END")) break;
        if (starts_with(line, "PPDID")) {
            new_ppd();
            ppd_rec* p = doc_state->ppd_list;
            std::sscanf(line, "PPDID=%hd", &p->id);
            if (p->id > doc_state->max_ppd_id) doc_state->max_ppd_id = p->id;
            parse_ppd();
            continue;  // the line that ended the block is handled next
        }
        if (starts_with(line, "FONTID")) {
            new_font();
            std::sscanf(line, "FONTID=%hd", &doc_state->font_list->id);
            parse_fid();
            continue;
        }
        if (!starts_with(line, "VERSION") && line[0] != '\n' && line[0] != '#')
            report_error(SEV_INPUT, "tr_parse_qxcp", ERR_QXCPPARS);
        next_line();
    }
    FILE* f = profile_stream;
    profile_stream = nullptr;
    tr_fclose(f);
    return 0;
}

void profile_reset() {
    profile_path.clear();
    std::memset(&staging, 0, sizeof staging);
    std::memset(line, 0, sizeof line);
    // A stream left open by a run that ended inside the parser.
    if (profile_stream != nullptr) std::fclose(profile_stream);
    profile_stream = nullptr;
    profile_at_end = false;
}
