// The reader and the profile parser on arbitrary bytes: every input ends
// normally or with a defined fatal code, and nothing is touched out of bounds
// (the sanitizer build checks the latter).
#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>

#include "base/errors.h"
#include "model/profile.h"
#include "reader/recorder.h"

namespace fs = std::filesystem;

namespace {

// Codes a document may legitimately end with: a byte that is no command
// letter, and a paragraph whose PPD has no fallback.
const std::set<int16_t> document_codes = {0, ERR_QXPARSE, ERR_NOPPD};

// The states of a pass of their own for each input.
std::unique_ptr<reader_states> fresh() { return std::make_unique<reader_states>(); }

// PPD 1 (type N, heads the list), 2 (table, unordered tabs), 3 (type C).
void test_model(model_state& model) {
    add_font(model, 1, 12);
    add_font(model, 2, 0);
    add_ppd(model, 3, PPD_TYPE_C, 2, 5);
    add_ppd(model, 2, PPD_TYPE_TABLE, 2, 7);
    for (int16_t x : {30, 10, 10, -5, 200}) add_tab(model, x);
    add_ppd(model, 1, PPD_TYPE_N, 1, 9);
}

int16_t read_bytes(reader_states& one, const std::string& bytes) { return one.read_code(bytes); }

// Bytes that mean something to the reader come up often.
std::string random_document(std::mt19937& rng, size_t max_len) {
    static const std::string letters = "xaZdnsm012345zgNpcevTbRfHEQUBSKLAY";
    static const std::string special = "[[[[;;;]]]\"\"\"0123456789-+ \n\r\t";
    std::uniform_int_distribution<size_t> len_of(0, max_len);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> byte(0, 255);
    size_t len = len_of(rng);
    std::string s;
    while (s.size() < len) {
        switch (kind(rng)) {
            case 0:
            case 1:
                s += '[';
                s += letters[static_cast<size_t>(byte(rng)) % letters.size()];
                break;
            case 2:
            case 3:
            case 4: s += special[static_cast<size_t>(byte(rng)) % special.size()]; break;
            case 5: s += '\0'; break;
            case 6: s += '\xff'; break;
            default: s += static_cast<char>(byte(rng)); break;
        }
    }
    return s;
}

std::string random_profile(std::mt19937& rng) {
    static const char* const words[] = {
        "PPDID=", "FONTID=",  "END",      "VERSION",  "#",       "",           "ALIAS=",  "NAME=",
        "TYPE=",  "FONT=",    "JUST=",    "COUNT=",   "LINESP=", "LMARG=",     "L1MARG=", "ALIGN=",
        "RMARG=", "TABSTOP=", "VMABOVE=", "VMBELOW=", "TOPZONE", "UNDERLINED", "1SUPER",  "BULLET",
        "STYLE=", "COLW=",    "LINEH=",   "PITCH=",   "PTSIZE=", "PPD",        "ENDX",    "NAME"};
    static const char* const values[] = {"1",     "-1", "32767", "-32768", "99999",      "T", "N",
                                         "C",     "L",  "R",     "D",      "S",          "X", "V",
                                         "\"n\"", "\"", "",      " ",      "BOLD/ITALIC"};
    std::uniform_int_distribution<int> count(0, 60);
    std::uniform_int_distribution<size_t> word(0, std::size(words) - 1);
    std::uniform_int_distribution<size_t> value(0, std::size(values) - 1);
    std::uniform_int_distribution<int> fields(0, 10);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> end(0, 5);
    std::string s;
    int lines = count(rng);
    for (int i = 0; i < lines; ++i) {
        s += words[word(rng)];
        int n = fields(rng);
        for (int f = 0; f < n; ++f) {
            if (f > 0) s += ' ';
            s += values[value(rng)];
        }
        if (byte(rng) < 20) s += static_cast<char>(byte(rng));
        if (byte(rng) < 8) s += std::string(static_cast<size_t>(byte(rng)), 'z');  // long lines
        switch (end(rng)) {
            case 0: s += "\r\n"; break;
            case 1: s += '\r'; break;
            default: s += '\n'; break;
        }
    }
    return s;
}

// The model's own invariants after a profile was read.
void check_model(const model_state& model) {
    for (ppd_rec* p = model.doc.ppd_list; p != nullptr; p = p->next) {
        int16_t n = 0;
        for (tab_stop* t = p->tabs; t != nullptr; t = t->next) ++n;
        EXPECT_EQ(n, p->tab_count);
        if (p->id >= 0) {
            EXPECT_GE(model.doc.max_ppd_id, p->id);
        }
    }
}

// Reads a profile of these bytes beside the document; gives the fatal code.
int16_t load_profile(reader_states& one, const TempDir& dir, const std::string& text) {
    dir.write("doc.@qx", text);
    one.run.out_name = dir.file("out.wk1");
    return fatal_code_of([&] { read_profile_beside(one.model, one.run, dir.file("doc")); });
}

// A document that uses every command once.
const std::string rich_document =
    "[a\"title\";\"author\"][s1][z1;2;3;4;5;6;7;8;9;10;11;12;13;14][g\"zone\";1;2;3;4]"
    "[p1]Some [[text] here[T[R[e2]1.5[b1;\"\";0;0]2[b2;\"x\";1;1][N[c3;2]centre[N"
    "[x1;2;3;4][f1][v1;2][0A;\"m\"][1\"n\"][d1;2][m1;2;3;4][H[E[Q[U[B[S[K[L[nO][s2][p9]"
    "after[nX][ZR]";

}  // namespace

class RobustTest : public ::testing::Test {};

TEST_F(RobustTest, RandomDocuments) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        std::string doc = random_document(rng, 2000);
        auto one = fresh();
        test_model(one->model);
        int16_t code = read_bytes(*one, doc);
        EXPECT_TRUE(document_codes.count(code)) << "seed " << seed << " code " << code;
        if (code == 0) {
            EXPECT_TRUE(one->state.document_ended) << "seed " << seed;
        }
    }
}

TEST_F(RobustTest, RandomDocumentsWithoutAnyModel) {
    for (uint32_t seed = 1000; seed < 1150; ++seed) {
        std::mt19937 rng(seed);
        auto one = fresh();
        int16_t code = read_bytes(*one, random_document(rng, 1000));
        EXPECT_TRUE(document_codes.count(code)) << "seed " << seed << " code " << code;
    }
}

TEST_F(RobustTest, RandomProfilesThenDocuments) {
    TempDir dir;
    for (uint32_t seed = 1; seed <= 250; ++seed) {
        std::mt19937 rng(seed);
        std::string profile = random_profile(rng);
        auto one = fresh();
        EXPECT_EQ(load_profile(*one, dir, profile), 0) << "seed " << seed;
        check_model(one->model);
        int16_t code = read_bytes(*one, random_document(rng, 800));
        EXPECT_TRUE(document_codes.count(code)) << "seed " << seed << " code " << code;
    }
}

TEST_F(RobustTest, RandomBytesAsProfile) {
    TempDir dir;
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> byte(0, 255);
        std::string bytes(static_cast<size_t>(byte(rng)) * 8, '\0');
        for (char& c : bytes) c = static_cast<char>(byte(rng));
        auto one = fresh();
        EXPECT_EQ(load_profile(*one, dir, bytes), 0) << "seed " << seed;
        check_model(one->model);
    }
}

TEST_F(RobustTest, EveryPrefixOfADocument) {
    for (size_t n = 0; n <= rich_document.size(); ++n) {
        auto one = fresh();
        test_model(one->model);
        int16_t code = read_bytes(*one, rich_document.substr(0, n));
        // Only a cut right after a '[' ends fatally.
        bool after_bracket = n > 0 && rich_document[n - 1] == '[' && (n < 2 || rich_document[n - 2] != '[');
        if (after_bracket)
            EXPECT_EQ(code, ERR_QXPARSE) << n;
        else
            EXPECT_EQ(code, 0) << n;
        EXPECT_TRUE(one->state.document_ended) << n;
    }
}

TEST_F(RobustTest, EveryPrefixOfAProfile) {
    TempDir dir;
    std::string profile = read_file(QX2WK1_SOURCE_DIR "/tests/fixtures/profile/sample.@qx");
    ASSERT_FALSE(profile.empty());
    for (size_t n = 0; n <= profile.size(); ++n) {
        auto one = fresh();
        EXPECT_EQ(load_profile(*one, dir, profile.substr(0, n)), 0) << n;
        check_model(one->model);
        EXPECT_FALSE(one->state.document_ended);
        EXPECT_TRUE(one->rec.calls.empty());
    }
}

TEST_F(RobustTest, HugeArguments) {
    const std::string digits(1 << 20, '7');
    const std::string body(1 << 20, 'q');
    std::string values = "[x";
    for (int i = 0; i < 100000; ++i) values += "12;";
    values += "1]";
    const std::string cases[] = {
        "[s" + digits + "][Z",
        "[a\"" + body + "\";\"" + body + "\"][Z",
        "[0A;\"" + body + "\"][Z",
        "[g\"" + body + "\";1;2;3;4][Z",
        "[e2][b1;\"" + body + "\";1;2][Z",
        values + "[Z",
        "[Aq" + body + "][Z",                 // skipped command
        "[z" + digits + ";" + digits + "[Z",  // argument runs into the next command
        std::string(1 << 16, '[') + "[Z",
        "[p1]" + std::string(1 << 20, '\0') + "[Z",
    };
    for (const auto& doc : cases) {
        SCOPED_TRACE(doc.substr(0, 12));
        auto one = fresh();
        test_model(one->model);
        EXPECT_EQ(read_bytes(*one, doc), 0);
        EXPECT_TRUE(one->state.document_ended);
    }
}

TEST_F(RobustTest, TenMegabytesOfTextWithoutACommand) {
    const std::string text(10u << 20, 'w');
    auto one = fresh();
    EXPECT_EQ(read_bytes(*one, text), 0);
    // Cut by the end of the file: the run is kept, handed on in pieces
    // straight from the input blocks.
    ASSERT_EQ(one->rec.letters(), "9Z");
    EXPECT_EQ(one->rec.calls[0].text0.size(), text.size());
    EXPECT_LE(one->rec.largest_piece, INPUT_BLOCK);

    auto second = fresh();
    EXPECT_EQ(read_bytes(*second, text + "[Z"), 0);
    ASSERT_EQ(second->rec.letters(), "9Z");
    EXPECT_EQ(second->rec.calls[0].text0.size(), text.size());
}

// Inputs that once broke the reader or the parser, kept as files. A ".@qx"
// file is read as a profile (then a document that starts), anything else as a
// document against the test model.
TEST_F(RobustTest, CrashCorpus) {
    const fs::path corpus = QX2WK1_SOURCE_DIR "/tests/fixtures/reader/crashes";
    ASSERT_TRUE(fs::is_directory(corpus));
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(corpus))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    TempDir dir;
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        std::string bytes = read_file(f.string());
        auto one = fresh();
        if (f.extension() == ".@qx") {
            EXPECT_EQ(load_profile(*one, dir, bytes), 0);
            check_model(one->model);
            // 's' starts the document, which chooses the base font.
            EXPECT_EQ(read_bytes(*one, "[s1]x[nR][Z"), 0);
            ASSERT_NE(one->model.doc.base_font, nullptr);
            EXPECT_NE(one->model.doc.base_font->col_width, 0);
        } else {
            test_model(one->model);
            int16_t code = read_bytes(*one, bytes);
            EXPECT_TRUE(document_codes.count(code)) << code;
        }
    }
}
