// The fuzz targets' bodies: each takes one input and checks what the code it
// drives promises about it. The libFuzzer entry points (fuzz/entry.cpp) and
// the replay test (tests/fuzz/replay_test.cpp) both call them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The whole conversion. The input is split by FuzzedDataProvider: its last
// byte chooses the settings that are given and where the profile lies; then
// come the profile, the insert text and the protect switch (each as
// ConsumeRandomLengthString reads it: a backslash doubled, a backslash and
// any other byte ending it), and the rest is the document.
int convert_one(const uint8_t* data, size_t size);
// The profile parser on the bytes as a profile file.
int profile_one(const uint8_t* data, size_t size);
// The message catalog loader on the bytes as catalog text.
int catalog_one(const uint8_t* data, size_t size);
// The batch planner and a batch run on fuzzed file names (see batch.cpp).
int batch_one(const uint8_t* data, size_t size);
// wk1dump's record reader and its listing, grid and JSON views on the bytes
// as a worksheet file.
int wk1dump_one(const uint8_t* data, size_t size);

// A broken expectation. The handler is told what broke and where; the
// default one prints that and aborts, so that the fuzzer keeps the input.
using failure_handler = void (*)(const std::string& message);
void set_failure_handler(failure_handler handler);
[[noreturn]] void fail(const std::string& what, const char* file, int line);

}  // namespace fuzz

#define FUZZ_CHECK(condition, what)                                 \
    do {                                                            \
        if (!(condition)) ::fuzz::fail((what), __FILE__, __LINE__); \
    } while (0)
