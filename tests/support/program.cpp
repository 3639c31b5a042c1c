#include "support/program.h"

#include "cli/cli.h"

int run_program(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"qx2wk1"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return run_cli(static_cast<int>(words.size()), argv.data(), qx2wk1::Display::silent);
}
