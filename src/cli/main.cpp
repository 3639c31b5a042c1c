#include <cstdio>
#include <new>

#include "cli/cli.h"

int main(int argc, char** argv) {
    try {
        return run_cli(argc, argv);
    } catch (const std::bad_alloc&) {
        // Too little memory to do even that: one fixed line.
        std::fputs("qx2wk1: Out of memory\n", stderr);
        return 255;
    }
}
