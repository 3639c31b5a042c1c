// Test support: every test starts from the program's start state.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <memory>

#include "api/conversion.h"
#include "base/errors.h"
#include "console/console.h"

// Every test starts from a conversion of its own, as a run does. The members
// named like the conversion's records are views of that conversion, so that a
// test reads as the code it checks does.
class FreshState : public ::testing::Test {
protected:
    std::unique_ptr<Conversion> conversion = std::make_unique<Conversion>();
    Conversion& cv = *conversion;

    doc_state_rec* const doc_state = cv.doc_state;
    wk_state_rec* const wk_state = cv.wk_state;
    command_args_rec& command_args = cv.command_args;
    error_log_state& error_log = cv.error_log;
    std::string& in_name = cv.in_name;
    std::string& out_name = cv.out_name;
    FILE*& in_file = cv.in_file;
    int16_t& stdoc_done = cv.stdoc_done;
    int16_t& doc_ended = cv.doc_ended;
    int16_t& zone_pending = cv.zone_pending;
    sheet_column (&sheet_columns)[SHEET_COLUMNS + 1] = cv.sheet_columns;
    int16_t (&label_spans)[SHEET_COLUMNS][SHEET_COLUMNS] = cv.label_spans;
    size_t& tab_map_count = cv.tab_map_count;
    int16_t& skip_para_space = cv.skip_para_space;
    long& wk_rows_dropped = cv.wk_rows_dropped;
    long& wk_cols_dropped = cv.wk_cols_dropped;
    int32_t& wk_top_row = cv.wk_top_row;
    int16_t& wk_top_col = cv.wk_top_col;
    FILE*& wk_temp_file = cv.wk_temp_file;
    video_state& video = cv.video;
    uint16_t& con_attr = cv.con_attr;
    std::string& profile_path = cv.profile.profile_path;

    void SetUp() override { presenter_set_mode(cv, PRESENT_SILENT); }
};

// Runs f and returns the code of the fatal error it raised, or 0 when it
// returned normally.
inline int16_t fatal_code_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const fatal_exit& e) {
        return e.code;
    }
    return 0;
}

// A scratch directory removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes a file under the directory and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

// A stream holding the bytes, positioned at its start (a real file, so that
// fstat works on it).
FILE* stream_of(const std::string& bytes);

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const char* value);
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_;
};

// The catalogs that ship with the program, as a directory value for OKV/CONVERT.
std::string shipped_catalog_dir();

// Runs the program in-process with these arguments (the program name is put
// in front), showing nothing, and returns its exit status.
int run_program(const std::vector<std::string>& args);

// One row of the virtual screen as text, trailing blanks removed.
std::string screen_row(const console_ctx& cv, int row);
