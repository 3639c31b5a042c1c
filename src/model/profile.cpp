#include "model/profile.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/errors.h"
#include "base/services.h"
#include "model/line_scan.h"
#include "model/model.h"

namespace qx2wk1::detail {

namespace {

constexpr int LINE_SIZE = PROFILE_LINE_SIZE;

// What the parser works on: the model it fills and the run it reports to.
struct profile_parser {
    model_state& model;
    run_state& run;
};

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

// The longest word a line's value is read as.
constexpr size_t WORD_MAX = 99;

// The first word after the keyword and its "=" (empty when there is none).
void read_word(const char* line, const char* key, char* word) {
    word[0] = '\0';
    line_scanner scan(line);
    scan.literal(key);
    scan.word(word, WORD_MAX);
}

// The number after the keyword and its "=", when there is one.
void read_number(const char* line, const char* key, int16_t* value) {
    line_scanner scan(line);
    scan.literal(key);
    scan.number(value);
}

// NAME= followed by the name between one delimiter character on each side.
// Too short a value gives an empty name.
char* extract_name(profile_parser& cv) {
    const char* line = cv.model.profile.line;
    size_t end = std::strlen(line);
    if (end > 0 && line[end - 1] == '\n') --end;
    const size_t prefix = 5;  // "NAME="
    size_t len = end >= prefix + 2 ? end - prefix - 2 : 0;
    // A second NAME= line replaces the first; both stay with the model.
    return keep_name(cv.model, line + prefix + 1, len);
}

// The two numbers after the keyword and its "=", as many as there are.
void read_pair(const char* line, const char* key, int16_t* pair) {
    line_scanner scan(line);
    scan.literal(key);
    scan.number(&pair[0]);
    scan.number(&pair[1]);
}

// "TABSTOP=" and the numbers and the word of a tab stop, in this order, as
// many as there are.
void read_tab_stop(const char* line, char* word, std::initializer_list<int16_t*> before,
                   std::initializer_list<int16_t*> after) {
    line_scanner scan(line);
    scan.literal("TABSTOP=");
    for (int16_t* v : before) scan.number(v);
    scan.word(word, WORD_MAX);
    for (int16_t* v : after) scan.number(v);
}

void parse_tabstop(profile_parser& cv, ppd_rec* ppd) {
    const char* line = cv.model.profile.line;
    char word[LINE_SIZE];
    word[0] = '\0';
    tab_spec& s = cv.model.profile.staging;
    read_tab_stop(line, word, {&s.pos[0], &s.pos[1]}, {&s.extra[0], &s.extra[1]});
    switch (word[0]) {
        case 'L': s.kind = TAB_LEFT; break;
        case 'R': s.kind = TAB_RIGHT; break;
        case 'S': s.kind = TAB_S; break;
        case 'D':
            s.kind = TAB_DECIMAL;
            s.decimal[0] = -1;
            s.decimal[1] = -1;
            read_tab_stop(line, word, {&s.pos[0], &s.pos[1]},
                          {&s.align[0], &s.align[1], &s.extra[0], &s.extra[1], &s.decimal[0], &s.decimal[1]});
            break;
        case 'C':
            s.kind = TAB_CENTER;
            read_tab_stop(line, word, {&s.pos[0], &s.pos[1]},
                          {&s.extra[0], &s.extra[1], &s.align[0], &s.align[1]});
            break;
        default:
            s.kind = TAB_LEFT;
            warn(cv.run, ERR_QXCPPARS);
            break;
    }
    new_tab_stop(cv.model, s);
    ppd->tab_count = static_cast<int16_t>(ppd->tab_count + 1);
}

void parse_ppd_line(profile_parser& cv, ppd_rec* p) {
    const char* line = cv.model.profile.line;
    char word[LINE_SIZE];
    if (starts_with(line, "ALIAS")) {
        read_number(line, "ALIAS=", &p->alias);
    } else if (starts_with(line, "NAME")) {
        p->name = extract_name(cv);
    } else if (starts_with(line, "TYPE")) {
        read_word(line, "TYPE=", word);
        switch (word[0]) {
            case 'C': p->type = PPD_TYPE_C; break;
            case 'N': p->type = PPD_TYPE_N; break;
            case 'T': p->type = PPD_TYPE_TABLE; break;
            default:
                p->type = PPD_TYPE_N;
                warn(cv.run, ERR_QXCPPARS);
                break;
        }
    } else if (starts_with(line, "FONT")) {
        read_number(line, "FONT=", &p->font_id);
    } else if (starts_with(line, "JUST")) {
        read_word(line, "JUST=", word);
        if (word[0] == 'F') {
            p->just = 1;
        } else {
            p->just = 2;
            if (word[0] != 'R') warn(cv.run, ERR_QXCPPARS);
        }
    } else if (starts_with(line, "COUNT")) {
        read_number(line, "COUNT=", &p->count);
    } else if (starts_with(line, "LINESP")) {
        read_pair(line, "LINESP=", p->line_spacing);
    } else if (starts_with(line, "LMARG")) {
        read_pair(line, "LMARG=", p->left_margin);
    } else if (starts_with(line, "L1MARG")) {
        read_pair(line, "L1MARG=", p->first_line_margin);
    } else if (starts_with(line, "ALIGN")) {
        read_pair(line, "ALIGN=", p->first_line_margin);
    } else if (starts_with(line, "RMARG")) {
        read_pair(line, "RMARG=", p->right_margin);
    } else if (starts_with(line, "TABSTOP")) {
        parse_tabstop(cv, p);
    } else if (starts_with(line, "VMABOVE")) {
        read_pair(line, "VMABOVE=", p->space_above);
    } else if (starts_with(line, "VMBELOW")) {
        read_pair(line, "VMBELOW=", p->space_below);
    } else if (is_exactly(line, "TOPZONE")) {
        p->flags |= PPD_TOPZONE;
    } else if (is_exactly(line, "UNDERLINED")) {
        p->flags |= PPD_UNDERLINED;
    } else if (is_exactly(line, "1SUPER")) {
        p->flags |= PPD_1SUPER;
    } else if (is_exactly(line, "BULLET")) {
        p->flags |= PPD_BULLET;
    } else {
        warn(cv.run, ERR_QXCPPARS);
    }
}

void parse_font_line(profile_parser& cv, font_rec* f) {
    const char* line = cv.model.profile.line;
    char word[LINE_SIZE];
    if (starts_with(line, "NAME")) {
        f->name = extract_name(cv);
    } else if (starts_with(line, "STYLE")) {
        read_word(line, "STYLE=", word);
        if (starts_with(word, "ITALIC"))
            f->style = 0x10;
        else if (starts_with(word, "BOLD/ITALIC"))
            f->style = 0x30;
        else if (starts_with(word, "BOLD"))
            f->style = 0x20;
        else
            f->style = 0x40;
    } else if (starts_with(line, "COLW")) {
        read_number(line, "COLW=", &f->col_width);
    } else if (starts_with(line, "LINEH")) {
        read_number(line, "LINEH=", &f->line_height);
    } else if (starts_with(line, "PITCH")) {
        if (std::strlen(line) > 6 && line[6] == 'V')
            f->pitch = -2;
        else
            read_number(line, "PITCH=", &f->pitch);
    } else if (starts_with(line, "PTSIZE")) {
        read_number(line, "PTSIZE=", &f->point_size);
    } else {
        warn(cv.run, ERR_QXCPPARS);
    }
}

// A profile larger than any profile is refused, naming it.
[[noreturn]] void too_large(profile_parser& cv) {
    cv.run.error_detail = cv.model.profile.profile_path + ": larger than " +
                          std::to_string(PROFILE_MAX_BYTES >> 20) + " MiB, more than a profile holds";
    fail(cv.run, ERR_BADFIL);
}

// Reads the next line; at the end of the file the buffer holds an empty line
// and the profile is marked as ended. A read error names the line it met;
// each line looks at the stop flag.
void next_line(profile_parser& cv) {
    profile_parse_state& ps = cv.model.profile;
    check_stop(cv.run);
    const bool rest_of_line = ps.cut;
    if (!rest_of_line) ps.line_number++;
    bool error = false;
    size_t length = 0;
    size_t taken = 0;
    const bool got = text_fgets(ps.line, LINE_SIZE, ps.stream.get(), &error, &length, &taken);
    ps.bytes += static_cast<long long>(taken);
    if (ps.bytes > PROFILE_MAX_BYTES) too_large(cv);
    if (!got) {
        // A reader of the caller's has said what failed already.
        if (error && !cv.run.error_detail.empty()) fail(cv.run, ERR_SYSTEM);
        if (error) fail_at_line(cv.run, ERR_SYSTEM, ps.profile_path, ps.line_number, system_reason(errno));
        ps.line[0] = '\0';
        ps.at_end = true;
        ps.cut = false;
        return;
    }
    // The rest of a line too long for the buffer is read as a line of its
    // own, as it always was; the user is told of the line once.
    if (rest_of_line && !ps.cut_told) {
        warn_at_line(cv.run, ERR_LONGLINE, ps.profile_path, ps.line_number);
        ps.cut_told = true;
    }
    ps.cut = length == static_cast<size_t>(LINE_SIZE - 1) && ps.line[length - 1] != '\n';
    if (!ps.cut) ps.cut_told = false;
}

// The next line of a block: true when the block goes on with it, false when
// the profile ended or the line begins another block (or ends the profile).
bool next_block_line(profile_parser& cv) {
    next_line(cv);
    return !cv.model.profile.at_end && !ends_block(cv.model.profile.line);
}

}  // namespace

namespace {

// The worksheet would replace the profile: refused before anything is
// written.
void refuse_profile_as_output(run_state& run, const std::string& path) {
    if (same_file(path.c_str(), run.out_name.c_str())) {
        run.error_detail = run.out_name + ": the worksheet would replace the profile";
        fail(run, ERR_BADFIL);
    }
}

}  // namespace

void read_profile(model_state& model, run_state& run, const std::string& path) {
    refuse_profile_as_output(run, path);
    read_profile_stream(model, run, open_file(run, path.c_str()), path);
}

void read_profile_beside(model_state& model, run_state& run, const std::string& base_name) {
    for (const char* ext : {".@qx", ".@tf"}) {
        std::string name = base_name + ext;
        refuse_profile_as_output(run, name);
        // Opened as it is looked for: one lookup of the path.
        FILE* stream = open_for_reading(run, name.c_str());
        if (stream != nullptr) {
            read_profile_stream(model, run, stream, name);
            return;
        }
        const int err = errno;
        if (err == ENOENT) continue;
        // A profile that cannot be opened: a lookup of its own tells one that
        // cannot be looked up (SYSTEM) from one that cannot be read (BADFIL).
        struct stat st;
        if (err != EISDIR && ::stat(name.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            fail_file(run, ERR_SYSTEM, name, errno);
        }
        fail_file(run, ERR_BADFIL, name, err);
    }
    fail_file(run, ERR_NOQXCP, base_name + ".@qx (or .@tf)", ENOENT);
}

void read_profile_stream(model_state& model, run_state& run, FILE* stream, const std::string& name) {
    profile_parser cv{model, run};
    profile_parse_state& ps = model.profile;
    doc_state_rec* doc_state = &model.doc;
    ps.stream.reset(stream);
    ps.profile_path = name;
    ps.at_end = false;
    ps.line_number = 0;
    ps.cut = false;
    ps.cut_told = false;
    ps.bytes = 0;
    struct stat st;
    if (::fstat(stream_descriptor(run, ps.stream.get()), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > PROFILE_MAX_BYTES)
        too_large(cv);
    const char* line = ps.line;

    next_line(cv);
    while (!ps.at_end) {
        if (starts_with(line, "END")) break;
        if (starts_with(line, "PPDID")) {
            ppd_rec* p = new_ppd(model);
            read_number(line, "PPDID=", &p->id);
            if (p->id > doc_state->max_ppd_id) doc_state->max_ppd_id = p->id;
            while (next_block_line(cv)) parse_ppd_line(cv, p);
            continue;  // the line that ended the block is handled next
        }
        if (starts_with(line, "FONTID")) {
            font_rec* f = new_font(model);
            read_number(line, "FONTID=", &f->id);
            while (next_block_line(cv)) parse_font_line(cv, f);
            continue;
        }
        if (!starts_with(line, "VERSION") && line[0] != '\n' && line[0] != '#') warn(run, ERR_QXCPPARS);
        next_line(cv);
    }
    close_file(run, ps.stream.release());
}

}  // namespace qx2wk1::detail
