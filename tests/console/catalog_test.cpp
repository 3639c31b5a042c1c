#include <gtest/gtest.h>

#include <string>

#include "console/catalog.h"
#include "console/console_support.h"

namespace {

class Catalog : public ConsoleTest {
protected:
    TempDir dir;
    int16_t load(const std::string& text) {
        return catalog_load(con.own_catalog, dir.write("a.msg", text).c_str());
    }
};

TEST_F(Catalog, AcceptedLines) {
    struct {
        const char* line;
        const char* key;
        const char* text;
    } const cases[] = {
        {"KEY \"text\"\n", "KEY", "text"},
        {"   KEY\t\"tab and blanks\"\n", "KEY", "tab and blanks"},
        {"KEY \"\"\n", "KEY", ""},
        {"KEY \"text\" anything after\n", "KEY", "text"},
        {"KEY \"crlf line\"\r\n", "KEY", "crlf line"},
        {"KEY \"no newline at the end\"", "KEY", "no newline at the end"},
        {"NINECHARS \"nine\"\n", "NINECHARS", "nine"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(load(c.line), 0) << c.line;
        EXPECT_STREQ(catalog_lookup(con.own_catalog, c.key), c.text) << c.line;
    }
}

TEST_F(Catalog, MalformedLinesStopTheLoad) {
    const char* cases[] = {
        "TENCHARSXX \"ten\"\n",       // key too long
        "KEY \"no closing quote\n",   // text runs into the newline
        "KEY text without quotes\n",  // no opening quote
        "KEY \"lone\rreturn\"\n",     // a carriage return inside the text
        "KEY\n",                      // a key alone
    };
    for (const char* line : cases) {
        std::string text = std::string("GOOD \"kept\"\n") + line + "LATER \"never read\"\n";
        EXPECT_EQ(load(text), -1) << line;
        EXPECT_STREQ(catalog_lookup(con.own_catalog, "GOOD"), "kept") << line;
        EXPECT_EQ(catalog_lookup(con.own_catalog, "LATER"), nullptr) << line;
    }
}

TEST_F(Catalog, TextsAreCutAfterEightyOneCharacters) {
    std::string t81(81, 'a');
    ASSERT_EQ(load("A \"" + t81 + "\"\n"), 0);
    EXPECT_EQ(std::string(catalog_lookup(con.own_catalog, "A")), t81);
    ASSERT_EQ(load("B \"" + t81 + "b\"\n"), 0);
    EXPECT_EQ(std::string(catalog_lookup(con.own_catalog, "B")), t81);
}

TEST_F(Catalog, BlankAndWhiteLinesAreSkipped) {
    ASSERT_EQ(load("\nA \"1\"\n   \t \n\r\nB \"2\"\n"), 0);
    EXPECT_STREQ(catalog_lookup(con.own_catalog, "A"), "1");
    EXPECT_STREQ(catalog_lookup(con.own_catalog, "B"), "2");
}

TEST_F(Catalog, FirstDefinitionWinsAcrossFiles) {
    std::string home = dir.write("bmenus.msg", "K \"home\"\nK this line is skipped whatever its form\n");
    std::string conv = dir.write("udf.msg", "K \"converter\"\nOTHER \"only here\"\n");
    ASSERT_EQ(catalog_load(con.own_catalog, home.c_str()), 0);
    ASSERT_EQ(catalog_append(con.own_catalog, conv.c_str()), 0);
    EXPECT_STREQ(catalog_lookup(con.own_catalog, "K"), "home");
    EXPECT_STREQ(catalog_lookup(con.own_catalog, "OTHER"), "only here");
    EXPECT_EQ(catalog_lookup(con.own_catalog, "k"), nullptr);  // keys are case-sensitive
    // Loading starts a new catalog.
    ASSERT_EQ(catalog_load(con.own_catalog, conv.c_str()), 0);
    EXPECT_STREQ(catalog_lookup(con.own_catalog, "K"), "converter");
}

TEST_F(Catalog, MissingFileOrDirectoryFails) {
    EXPECT_EQ(catalog_load(con.own_catalog, dir.file("absent.msg").c_str()), -1);
    EXPECT_EQ(catalog_append(con.own_catalog, dir.path().c_str()), -1);
}

TEST_F(Catalog, ShippedCatalogsHaveEveryKey) {
    std::string src = QX2WK1_SOURCE_DIR;
    ASSERT_EQ(catalog_load(con.own_catalog, (src + "/catalog/bmenus.msg").c_str()), 0);
    ASSERT_EQ(catalog_append(con.own_catalog, (src + "/catalog/udf.msg").c_str()), 0);
    for (const char* key : {"SOURCE", "STATUS", "CONVERT", "PERCENT", "CONTINUE", "ROWLIMIT", "COLLIMIT"})
        EXPECT_NE(catalog_lookup(con.own_catalog, key), nullptr) << key;
    for (int code = -1; code >= -26; code--)
        EXPECT_NE(catalog_lookup(con.own_catalog, error_mnemonic(static_cast<int16_t>(code))), nullptr)
            << code;
}

}  // namespace
