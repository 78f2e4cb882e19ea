#include "Config.h"

#include "AbsentText.h"
#include "TestFiles.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals; // files may hold NUL bytes

struct RealCase {
    const char* name;
    std::optional<std::string> text; // nullopt: the key is absent
    double expected;                 // the default is -7
};

constexpr double kDefault = -7;
const double kInf = std::numeric_limits<double>::infinity();

// msvcrt's own strtod knows no infinity, not-a-number nor hexadecimal; the Windows build must read
// them the same as glibc does.
const RealCase kRealCases[] = {
    {"Integer", "2", 2},
    {"Fraction", "0.5", 0.5},
    {"LeadingDot", ".5", 0.5},
    {"TrailingDot", "5.", 5},
    {"Signs", "-1.5", -1.5},
    {"PlusSign", "+3", 3},
    {"Exponent", "1e2", 100},
    {"BareExponentIsNotConsumed", "1e", 1},
    {"Hexadecimal", "0x10", 16},
    {"HexadecimalExponent", "0x1p3", 8},
    {"HexPrefixWithoutDigitsReadsZero", "0x", 0},
    {"Infinity", "inf", kInf},
    {"InfinityLong", "-Infinity", -kInf},
    {"CommaIsNoDecimalSeparator", "1,5", 1},
    {"TrailingTextIgnored", "2;note", 2},
    {"FirstLineOnly", "2\n3", 2},
    {"Absent", std::nullopt, kDefault},
    {"Empty", "", kDefault},
    {"Word", "x", kDefault},
    {"WordThenNumber", "x\n3", kDefault},
    {"CommentText", "; note", kDefault},
    {"SignAlone", "-", kDefault},
    {"DotAlone", ".", kDefault},
    {"ExponentAlone", "e5", kDefault},
};

class ConfigGetRealTest : public testing::TestWithParam<RealCase> {};

TEST_P(ConfigGetRealTest, ReadsNumberOrDefault) {
    const RealCase& c = GetParam();
    ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    if (c.text) reader.StoreValue("Points", "5", c.text->c_str());
    EXPECT_EQ(reader.GetReal("points", "5", kDefault), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ConfigGetRealTest, testing::ValuesIn(kRealCases),
                         [](const testing::TestParamInfo<RealCase>& info) { return info.param.name; });

TEST(ConfigGetRealTest, NotANumberIsRead) {
    ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    reader.StoreValue("points", "5", "nan");
    EXPECT_TRUE(std::isnan(reader.GetReal("points", "5", kDefault)));
}

TEST(ConfigStoreValueTest, FillsValuesAndKeyNames) {
    ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    EXPECT_TRUE(reader.StoreValue("Points", "Five", "2"));
    EXPECT_TRUE(reader.StoreValue("POINTS", "five", ""));
    EXPECT_TRUE(reader.StoreValue("points", "FIVE", "3"));
    EXPECT_EQ(reader.Get("points", "five", kAbsent), "2\n\n3");
    const std::set<std::string> keys = reader.KeysOf("pOINTS");
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()),
              (std::vector<std::string>{"FIVE", "Five", "five"}));
}

// Runs of one section alternate: each name lands in its own section's set, wherever the last name of
// the other section stood.
TEST(ConfigStoreValueTest, NamesStayInTheirSections) {
    ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    const std::pair<const char*, const char*> stored[] = {{"a", "1"},  {"a", "3"}, {"a", "2"},
                                                          {"b", "25"}, {"a", "4"}, {"b", "1"}};
    for (const auto& [section, name] : stored) reader.StoreValue(section, name, "1");
    EXPECT_EQ(reader.KeysOf("a"), (std::set<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(reader.KeysOf("b"), (std::set<std::string>{"1", "25"}));
}

// Lookups match a section and name only as a whole: a prefix, a longer name or one byte apart is
// another key.
TEST(ConfigStoreValueTest, FindsOnlyTheWholeName) {
    ConfigReader reader(testing::TempDir() + "brindle_config_does_not_exist.ini");
    reader.StoreValue("points", "10", "a");
    reader.StoreValue("points", "100", "b");
    reader.StoreValue("point", "s=10", "c");
    reader.StoreValue("points", "\xC3\xA9", "d");
    reader.StoreValue("a=b", "c", "e");
    const struct {
        const char* section;
        std::string name;
        const char* text; // null: none
    } cases[] = {
        {"points", "10", "a"},
        {"POINTS", "100", "b"},
        {"points", "1", nullptr},
        {"points", "1000", nullptr},
        {"points", "11", nullptr},
        {"point", "s=10", "c"},
        {"points", "\xC3\xA9", "d"},
        {"points", "\xC3\x89", nullptr},
        // A section and a name are two things, wherever an "=" stands.
        {"a=b", "c", "e"},
        {"a", "b=c", nullptr},
        // No stored name holds a NUL byte.
        {"points", "10\0"s, nullptr},
        {"point", "s=10\0\0"s, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.name);
        const char* const text = reader.Find(c.section, c.name);
        EXPECT_EQ(text ? std::optional<std::string>(text) : std::nullopt,
                  c.text ? std::optional<std::string>(c.text) : std::nullopt);
    }
}

// A name looked up with NUL bytes after a stored one is not it, and the comparison stays within
// the file's text, whose last name ends where the text does.
TEST(ConfigStoreValueTest, NameWithNulBytesIsNoneAtTheTextsEnd) {
    const ConfigReader reader(WriteTempFile("config_nul_lookup.ini", "[s]\n; c\nab="));
    EXPECT_NE(reader.Find("s", "ab"), nullptr);
    EXPECT_EQ(reader.Find("s", "ab\0"s), nullptr);
    EXPECT_EQ(reader.Find("s", "ab\0\0"s), nullptr);
}

// Each section has its name found again among many, whatever the case of its letters.
TEST(ConfigStoreValueTest, ManySectionsKeepTheirKeys) {
    std::string file;
    for (int section = 0; section < 300; ++section)
        file += "[Sec" + std::to_string(section) + "]\nk = " + std::to_string(section) + "\n";
    file += "[SEC7]\nk = again\n";
    const ConfigReader reader(WriteTempFile("config_many_sections.ini", file));
    EXPECT_EQ(reader.ParseError(), 0);
    for (int section = 0; section < 300; ++section) {
        SCOPED_TRACE(section);
        const std::string expected = section == 7 ? "7\nagain" : std::to_string(section);
        EXPECT_EQ(reader.Get("sec" + std::to_string(section), "K", kAbsent), expected);
    }
    EXPECT_EQ(reader.Get("sec300", "k", kAbsent), kAbsent);
}

} // namespace
