// The libFuzzer entry point of one target: QX2WK1_FUZZ_BODY names its body.
#include <cstddef>
#include <cstdint>

#include "targets/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return QX2WK1_FUZZ_BODY(data, size);
}
