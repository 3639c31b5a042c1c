// The command line as the parser reads it: getopt_long's forms of options,
// operands among them, and what it says of a wrong one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace {

// The parse in one line: the options given, then the operands, or the
// problem alone.
std::string summary(const command_line& cl) {
    if (!cl.problem.empty()) return "problem: " + cl.problem;
    std::ostringstream s;
    if (!cl.profile.empty()) s << "p=" << cl.profile << ' ';
    if (!cl.format.empty()) s << "f=" << cl.format << ' ';
    if (cl.batch) s << "d=" << cl.out_dir << ' ';
    if (cl.jobs != 0) s << "j=" << cl.jobs << ' ';
    if (!cl.report.empty()) s << "report=" << cl.report << ' ';
    if (cl.quiet) s << "quiet ";
    if (cl.pause) s << "pause ";
    if (cl.csv_safe) s << "csv-safe ";
    if (cl.help) s << "help ";
    if (cl.version) s << "version ";
    s << '[';
    for (size_t i = 0; i < cl.operands.size(); i++) s << (i > 0 ? "," : "") << cl.operands[i];
    s << ']';
    return s.str();
}

TEST(ParseArguments, GetoptLongForms) {
    struct {
        std::vector<std::string> args;
        const char* parsed;
    } const cases[] = {
        {{"in.qxt", "out.wk1"}, "[in.qxt,out.wk1]"},
        {{}, "[]"},
        // Short options, alone, bundled, with their values attached or not.
        {{"-q", "-f", "csv", "in", "out"}, "f=csv quiet [in,out]"},
        {{"-qf", "csv", "in", "out"}, "f=csv quiet [in,out]"},
        {{"-qfcsv", "in", "out"}, "f=csv quiet [in,out]"},
        {{"-fcsv", "in", "out"}, "f=csv [in,out]"},
        {{"-pdoc.@qx", "-q", "in", "out"}, "p=doc.@qx quiet [in,out]"},
        {{"-fq", "in", "out"}, "problem: unknown format 'q' (wk1, xlsx or csv)"},
        {{"-qh"}, "quiet help []"},
        {{"-d", "out", "-j", "3", "a.qxt", "b.qxt"}, "d=out j=3 [a.qxt,b.qxt]"},
        {{"-dout", "-j3", "a.qxt"}, "d=out j=3 [a.qxt]"},
        // Long options with "=" or the next word; names cut short.
        {{"--format=csv", "in", "out"}, "f=csv [in,out]"},
        {{"--format", "xlsx", "in", "out"}, "f=xlsx [in,out]"},
        {{"--form=csv", "in", "out"}, "f=csv [in,out]"},
        {{"--vers"}, "version []"},
        {{"--v"}, "version []"},
        {{"--prof", "x.@qx", "in", "out"}, "p=x.@qx [in,out]"},
        {{"--pa", "--csv", "in", "out"}, "pause csv-safe [in,out]"},
        {{"--pause", "--csv-safe", "in", "out"}, "pause csv-safe [in,out]"},
        {{"--out-dir=o", "--jobs=2", "--report=-", "a"}, "d=o j=2 report=- [a]"},
        {{"--re", "r.jsonl", "-do", "a"}, "d=o report=r.jsonl [a]"},
        {{"--profile=", "in", "out"}, "[in,out]"},
        {{"--quiet", "--help"}, "quiet help []"},
        // A value is the next word whatever it looks like.
        {{"-p", "-q", "in", "out"}, "p=-q [in,out]"},
        {{"--profile", "--", "in", "out"}, "p=-- [in,out]"},
        // Operands anywhere; "-" is one; "--" ends the options.
        {{"in", "-q", "out"}, "quiet [in,out]"},
        {{"-", "-"}, "[-,-]"},
        {{"--", "-q", "--help"}, "[-q,--help]"},
        {{"-q", "--", "--", "-"}, "quiet [--,-]"},
        {{"", "out"}, "[,out]"},
        // The last of a repeated option wins.
        {{"-f", "csv", "-f", "wk1", "in", "out"}, "f=wk1 [in,out]"},
        // Job counts too big for any machine are taken, to be capped.
        {{"-d", "o", "-j", "99999999999999999999", "a"}, "d=o j=4294967295 [a]"},
    };
    for (const auto& c : cases) {
        std::string words;
        for (const std::string& a : c.args) words += " '" + a + "'";
        EXPECT_EQ(summary(parse_arguments(c.args)), c.parsed) << words;
    }
}

// Wrong options are refused in getopt_long's words, wrong values in ours;
// the first problem ends the parse.
TEST(ParseArguments, WrongOptionsAndValues) {
    struct {
        std::vector<std::string> args;
        const char* problem;
    } const cases[] = {
        {{"--frobnicate", "in", "out"}, "unrecognized option '--frobnicate'"},
        {{"--frob=1"}, "unrecognized option '--frob=1'"},
        {{"--profiles", "x"}, "unrecognized option '--profiles'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"-qx"}, "invalid option -- 'x'"},
        {{"-Q"}, "invalid option -- 'Q'"},
        {{"--p", "x"}, "option '--p' is ambiguous; possibilities: '--profile' '--pause'"},
        {{"--p=x"}, "option '--p' is ambiguous; possibilities: '--profile' '--pause'"},
        {{"in", "out", "-p"}, "option requires an argument -- 'p'"},
        {{"-qj"}, "option requires an argument -- 'j'"},
        {{"--profile"}, "option '--profile' requires an argument"},
        {{"--prof"}, "option '--profile' requires an argument"},
        {{"--quiet=yes"}, "option '--quiet' doesn't allow an argument"},
        {{"--vers=2"}, "option '--version' doesn't allow an argument"},
        {{"--pause="}, "option '--pause' doesn't allow an argument"},
        {{"-f", "ods", "in", "out"}, "unknown format 'ods' (wk1, xlsx or csv)"},
        {{"--format="}, "unknown format '' (wk1, xlsx or csv)"},
        {{"-d", ""}, "the folder of -d is empty"},
        {{"-j", "0"}, "'0' is no number of jobs (1 or more)"},
        {{"-j", "-2"}, "'-2' is no number of jobs (1 or more)"},
        {{"-j", "two"}, "'two' is no number of jobs (1 or more)"},
        {{"--report="}, "the file of --report is empty"},
        {{"-x", "--frob"}, "invalid option -- 'x'"},
    };
    for (const auto& c : cases) {
        std::string words;
        for (const std::string& a : c.args) words += " '" + a + "'";
        EXPECT_EQ(parse_arguments(c.args).problem, c.problem) << words;
    }
}

TEST(ParseArguments, TheProgramsArgumentVector) {
    std::vector<std::string> words = {"qx2wk1", "-qfcsv", "in", "out"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    EXPECT_EQ(summary(parse_arguments(static_cast<int>(words.size()), argv.data())), "f=csv quiet [in,out]");
}

// The help lists every option in its place and fits a terminal of 80
// columns.
TEST(HelpText, ListsTheOptionsWithinEightyColumns) {
    const std::string help = help_text();
    for (const char* line : {"  -p, --profile FILE  ", "  -f, --format FMT    ", "  -d, --out-dir DIR   ",
                             "  -j, --jobs N        ", "      --report FILE   ", "  -q, --quiet         ",
                             "      --pause         ", "      --csv-safe      ", "  -h, --help          ",
                             "      --version       "})
        EXPECT_NE(help.find(std::string("\n") + line), std::string::npos) << line;
    EXPECT_NE(help.find("at most 4 x the processors"), std::string::npos);
    std::istringstream lines(help);
    std::string l;
    while (std::getline(lines, l)) EXPECT_LE(l.size(), 79U) << l;
}

}  // namespace
