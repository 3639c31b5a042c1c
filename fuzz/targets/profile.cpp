// The profile parser: any bytes read as a profile give a model whose lists
// hold together, and only the model's defined reports, never a fatal one.
#include <unistd.h>

#include <string>

#include "api/conversion.h"
#include "base/errors.h"
#include "model/lookup.h"
#include "model/profile.h"
#include "targets/support.h"
#include "targets/targets.h"

namespace fuzz {

using namespace qx2wk1::detail;

namespace {

// A C string that ends within the line it came from.
bool bounded(const char* s, size_t max) {
    for (size_t i = 0; i <= max; ++i)
        if (s[i] == '\0') return true;
    return false;
}

void check_model(Conversion& cv, size_t input_size) {
    const model_state& model = cv.model;
    const doc_state_rec* ds = &model.doc;
    size_t ppds = 0;
    for (ppd_rec* p = ds->ppd_list; p != nullptr; p = p->next) {
        FUZZ_CHECK(++ppds <= model.ppd_store.size(), "the PPD list is longer than the PPDs made");
        int16_t tabs = 0;
        for (tab_stop* t = p->tabs; t != nullptr; t = t->next) {
            FUZZ_CHECK(static_cast<size_t>(++tabs) <= model.tab_store.size(), "a tab list runs on");
            FUZZ_CHECK(t->kind == TAB_LEFT || t->kind == TAB_RIGHT || t->kind == TAB_DECIMAL ||
                           t->kind == TAB_S || t->kind == TAB_CENTER,
                       "tab stop of kind " + std::to_string(t->kind));
        }
        FUZZ_CHECK(tabs == p->tab_count, "PPD " + std::to_string(p->id) + " counts " +
                                             std::to_string(p->tab_count) + " tabs of " +
                                             std::to_string(tabs));
        FUZZ_CHECK(p->id < 0 || p->id <= ds->max_ppd_id, "PPD id above the largest one");
        FUZZ_CHECK(p->name == nullptr || bounded(p->name, PROFILE_LINE_SIZE),
                   "a PPD name longer than a line");
        FUZZ_CHECK(p->type == PPD_TYPE_NONE || p->type == PPD_TYPE_C || p->type == PPD_TYPE_N ||
                       p->type == PPD_TYPE_TABLE,
                   "PPD type " + std::to_string(p->type));
        // The lookup finds the first PPD of an id, from the list head.
        ppd_rec* found = find_ppd(model, p->id);
        FUZZ_CHECK(found != nullptr && found->id == p->id,
                   "PPD " + std::to_string(p->id) + " not found by its id");
        for (ppd_rec* q = ds->ppd_list; q != found; q = q->next)
            FUZZ_CHECK(q->id != p->id, "the lookup passed over an earlier PPD of the same id");
    }
    FUZZ_CHECK(ppds == model.ppd_store.size(), "a PPD made is missing from the list");
    size_t fonts = 0;
    for (font_rec* f = ds->font_list; f != nullptr; f = f->next) {
        FUZZ_CHECK(++fonts <= model.font_store.size(), "the font list is longer than the fonts made");
        FUZZ_CHECK(f->name == nullptr || bounded(f->name, PROFILE_LINE_SIZE),
                   "a font name longer than a line");
        font_rec* found = find_font(model, f->id);
        FUZZ_CHECK(found != nullptr && found->id == f->id,
                   "font " + std::to_string(f->id) + " not found by its id");
    }
    // Every block starts on a line of its own; a line holds at least its newline.
    FUZZ_CHECK(ppds + fonts <= input_size, "more blocks than lines");
    font_rec* prevalent = prevalent_font(cv.model, cv.run);
    FUZZ_CHECK(prevalent != nullptr, "no prevalent font");
}

}  // namespace

int profile_one(const uint8_t* data, size_t size) {
    const std::string& dir = scratch_folder();
    const std::string path = dir + "/profile.@qx";
    write_file(path, std::string(reinterpret_cast<const char*>(data), size));
    int16_t code = 0;
    {
        Conversion cv;
        cv.run.out_name = dir + "/out.wk1";
        try {
            read_profile(cv.model, cv.run, path);
        } catch (const fatal_exit& e) {
            code = e.code;
        }
        FUZZ_CHECK(code == 0, "the profile ended the run with code " + std::to_string(code));
        FUZZ_CHECK(cv.model.profile.stream == nullptr, "the profile was left open");
        check_model(cv, size);
    }
    ::unlink(path.c_str());
    return 0;
}

}  // namespace fuzz
