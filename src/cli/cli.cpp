#include "cli/cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void print_help() {
    std::printf(
        "Usage: qx2wk1 INPUT OUTPUT\n"
        "Converts the qx_text document INPUT, with its profile INPUT-without-extension.@qx\n"
        "(or .@tf), into the WK1 worksheet OUTPUT.\n"
        "\n"
        "Environment:\n"
        "  OKV       directory holding bmenus.msg, with its trailing '/' (default /OKV/)\n"
        "  CONVERT   directory holding udf.msg, with its trailing '/' (default /OKV/CONVERT/)\n"
        "  WK1ILCST  text inserted at every entry field (0xHH.. for bytes)\n"
        "  WK1ILHSW  OFF keeps every cell protected\n"
        "\n"
        "Exit status: 0 done, 1 done but cells past the worksheet's limits were left out,\n"
        "255 failed (the output is left as it was).\n");
}

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

}  // namespace

int run_cli(int argc, char** argv, qx2wk1::Display display) {
    if (argc == 2 && argv[1] != nullptr) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            print_help();
            return qx2wk1::EXIT_DONE;
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("qx2wk1 %s\n", QX2WK1_VERSION);
            return qx2wk1::EXIT_DONE;
        }
    }
    qx2wk1::Options options;
    if (argc >= 3 && argv[1] != nullptr && argv[2] != nullptr) {
        options.input = argv[1];
        options.output = argv[2];
    }
    options.home_dir = env_value("OKV").value_or("/OKV/");
    options.convert_dir = env_value("CONVERT").value_or("/OKV/CONVERT/");
    options.insert_text = env_value("WK1ILCST");
    options.protect_switch = env_value("WK1ILHSW");
    std::string tmp = env_value("TMPDIR").value_or("");
    options.temp_dir = tmp.empty() ? "/tmp" : tmp;
    options.display = display;
    return qx2wk1::convert(options).status;
}
