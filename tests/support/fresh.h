// Test support shared by every layer's tests: scratch folders and files,
// environment variables for the life of a test, and the code of a fatal
// error a call raised.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"

namespace qx2wk1::detail {}
using namespace qx2wk1::detail;  // NOLINT: the tests read as the code they check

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

// The count of warnings of a code a run recorded.
inline long warnings_of(const run_state& run, int16_t code) {
    for (const warning_record& w : run.warnings)
        if (w.code == code) return w.count;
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

// The whole content of a stream written so far, read from its start.
std::string contents_of(FILE* f);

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
