#include "PointsTable.h"

#include "Config.h"

#include "FailingReads.h"
#include "LogCapture.h"
#include "SavedProcessState.h"
#include "TestFiles.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kPoison = 0xEE;

// Builds the table over a poisoned one, so that every entry the build leaves unwritten shows.
std::vector<std::string> BuildLogged(const std::string& path) {
    std::memset(PointsTable, kPoison, sizeof(PointsTable));
    LogCapture capture;
    BuildPointsTable(path.c_str());
    return capture.Lines();
}

using Points = int (*)(int level);

// Compares levels 2 to 10000 and checks that the entry past level 10000 was left alone.
void ExpectTable(Points points) {
    int mismatches = 0;
    for (int level = kMinLevel; level <= kMaxLevel && mismatches < 5; ++level) {
        const int actual = PointsTable[level - kMinLevel];
        if (actual != points(level)) {
            ++mismatches;
            ADD_FAILURE() << "level " << level << ": " << actual << ", expected " << points(level);
        }
    }
    EXPECT_EQ(PointsTable[kPointsTableSize - 1], kPoison) << "the last entry was written";
}

struct TableCase {
    const char* name;
    const char* config; // nullptr: no file at all
    std::vector<std::string> log;
    Points points;
};

std::ostream& operator<<(std::ostream& out, const TableCase& c) {
    return out << c.name;
}

class PointsTableCases : public testing::TestWithParam<TableCase> {
protected:
    SavedProcessState m_saved;
};

TEST_P(PointsTableCases, FillsEveryLevelAndLogsBadKeys) {
    const TableCase& c = GetParam();
    std::string path = testing::TempDir() + "points_no_such_file.ini";
    std::vector<std::string> expectedLog = c.log;
    if (c.config) {
        path = WriteTempFile("points_" + std::string(c.name) + ".ini", c.config);
    } else {
        std::remove(path.c_str());
        expectedLog = {"Could not read/parse config file " + path};
    }
    EXPECT_EQ(BuildLogged(path), expectedLog);
    ExpectTable(c.points);
}

int One(int) {
    return 1;
}
int FromFive(int level, int points) {
    return level < 5 ? 1 : points;
}

const TableCase kTableCases[] = {
    // Worked examples.
    {"FileMissing", nullptr, {}, [](int) { return 2; }},
    {"EmptyFile", "", {}, One},
    {"SectionAbsent", "[other]\n2 = 5\n", {}, One},
    {"SectionEmpty", "[points]\n; nothing yet\n", {}, One},
    {"NoValidKey",
     "[points]\nabc = 3\n5 = 300\n",
     {"Invalid points value 300 for level 5", "Invalid level key: abc"},
     One},
    {"Half", "[points]\n2 = 0.5\n", {}, [](int level) { return level % 2; }},
    {"OneAndAHalf", "[points]\n2 = 1.5\n", {}, [](int level) { return 1 + level % 2; }},
    {"ThreeFromFive", "[points]\n5 = 3\n", {}, [](int level) { return FromFive(level, 3); }},
    {"ThreeRanges",
     "[points]\n10 = 2\n20 = 0.5\n30 = 3\n",
     {},
     [](int level) {
         return level < 10 ? 1 : level < 20 ? 2 : level < 30 ? level % 2 : 3;
     }},
    // Ten additions of 0.1 stay just below 1, so the first point comes at level 12: 999 in all.
    {"Tenth", "[points]\n2 = 0.1\n", {}, [](int level) { return level >= 12 && level % 10 == 2 ? 1 : 0; }},
    // The half point of level 2 stays in the carry for good.
    {"CarryNeverReset", "[points]\n2 = 0.5\n3 = 2\n", {}, [](int level) { return level == 2 ? 0 : 2; }},

    // Keys and values that are logged and ignored.
    {"LevelOne", "[points]\n1 = 5\n", {"Invalid level key 1"}, One},
    {"LevelZeroAndNegative",
     "[points]\n0 = 5\n-3 = 5\n",
     {"Invalid level key -3", "Invalid level key 0"},
     One},
    {"LevelAboveTable", "[points]\n10001 = 1\n", {"Invalid level key 10001"}, One},
    {"LevelNotANumber", "[points]\nabc = 1\n", {"Invalid level key: abc"}, One},
    {"LevelEmptyName", "[points]\n= 4\n", {"Invalid level key: "}, One},
    {"LevelBeyondLong", "[points]\n99999999999 = 1\n", {"Invalid level key: 99999999999"}, One},
    {"LevelInt32Bounds",
     "[points]\n2147483647 = 1\n2147483648 = 1\n-2147483648 = 1\n-2147483649 = 1\n",
     {"Invalid level key -2147483648", "Invalid level key: -2147483649", "Invalid level key 2147483647",
      "Invalid level key: 2147483648"},
     One},
    // base 10: the key reads as 0.
    {"LevelHex", "[points]\n0x10 = 1\n", {"Invalid level key 0"}, One},
    {"BadLevelAndBadValue", "[points]\n1 = x\n", {"Invalid level key 1"}, One},
    {"ValueAbove255", "[points]\n5 = 256\n", {"Invalid points value 256 for level 5"}, One},
    {"ValueNotANumber", "[points]\n5 = x\n", {"Invalid points value -1 for level 5"}, One},
    {"ValueEmpty", "[points]\n5 =\n", {"Invalid points value -1 for level 5"}, One},
    {"ValueNegative", "[points]\n5 = -0.25\n", {"Invalid points value -0 for level 5"}, One},
    // %.f rounds halves to even.
    {"ValueHalvesRoundToEven",
     "[points]\n5 = 256.5\n6 = 257.5\n",
     {"Invalid points value 256 for level 5", "Invalid points value 258 for level 6"},
     One},
    {"ValueNan", "[points]\n5 = nan\n", {"Invalid points value nan for level 5"}, One},
    {"ValueInf", "[points]\n5 = inf\n", {"Invalid points value inf for level 5"}, One},
    {"ValueNegativeInfinity", "[points]\n5 = -infinity\n", {"Invalid points value -inf for level 5"}, One},
    {"ValueOverflows", "[points]\n5 = 1e999\n", {"Invalid points value inf for level 5"}, One},
    // The bad value leaves the rate of level 3 in force.
    {"BadValueKeepsRate",
     "[points]\n3 = 4\n5 = 300\n7 = 2\n",
     {"Invalid points value 300 for level 5"},
     [](int level) { return level < 3   ? 1
                            : level < 7 ? 4
                                        : 2; }},

    // Valid edges.
    {"Value255", "[points]\n5 = 255\n", {}, [](int level) { return FromFive(level, 255); }},
    {"ValueZeroUntilNextKey",
     "[points]\n5 = 0\n8 = 2\n",
     {},
     [](int level) { return level < 5   ? 1
                            : level < 8 ? 0
                                        : 2; }},
    // 10 comes before 9 in the key names' order; the highest level still bounds the lookups.
    {"HighestLevelNotLastName",
     "[points]\n9 = 3\n10 = 2\n",
     {},
     [](int level) { return level < 9    ? 1
                            : level == 9 ? 3
                                         : 2; }},
    {"LastLevelOnly", "[points]\n10000 = 3\n", {}, [](int level) { return level == 10000 ? 3 : 1; }},
    {"FirstLevelOnly", "[points]\n2 = 7\n", {}, [](int) { return 7; }},
    {"ValueHex", "[points]\n5 = 0x10\n", {}, [](int level) { return FromFive(level, 16); }},
    {"ValueHexFraction",
     "[points]\n3 = 0x1p-1\n",
     {},
     [](int level) { return level < 3 ? 1 : 1 - level % 2; }},
    {"ValueTrailingText", "[points]\n5 = 4 points\n", {}, [](int level) { return FromFive(level, 4); }},

    // Spellings that read as a level but are not its plain form: validated, never used.
    {"LeadingZero", "[points]\n05 = 3\n", {}, One},
    {"PlusSign", "[points]\n+5 = 3\n", {}, One},
    {"TrailingText", "[points]\n5abc = 3\n5.5 = 3\n", {}, One},
    {"PlainAndLeadingZero",
     "[points]\n05 = 300\n5 = 3\n",
     {"Invalid points value 300 for level 5"},
     [](int level) { return FromFive(level, 3); }},
    // Both spellings are validated, each in its own line.
    {"PlainAndLeadingZeroBothBad",
     "[points]\n05 = 300\n5 = 999\n",
     {"Invalid points value 300 for level 5", "Invalid points value 999 for level 5"},
     One},
    {"LevelWithSpacesInName", "[points]\n5 x = 3\n", {}, One},

    // Bad lines still leave the file read: no message, the good lines count.
    {"BadLines", "[points]\nnot a key line\n2 = 3\n", {}, [](int) { return 3; }},
    {"SectionCase", "[POINTS]\n2 = 3\n", {}, [](int) { return 3; }},

    // A carry within an ulp of 1 meets 255: the byte saturates and the point waits in the carry
    // until the rate drops, rather than the entry wrapping to 0.
    {"SaturatesAt255",
     "[points]\n2 = 0.99999999999999989\n3 = 255\n6 = 0\n",
     {},
     [](int level) {
         return level == 2 ? 0 : level < 6 ? 255 : level == 6 ? 1 : 0;
     }},
};

INSTANTIATE_TEST_SUITE_P(Config, PointsTableCases, testing::ValuesIn(kTableCases),
                         [](const testing::TestParamInfo<TableCase>& info) { return info.param.name; });

// A file whose read fails after its first lines is told and replaced as a missing one is, not
// taken for a file of those lines.
TEST(PointsTableTest, AFileWhoseReadFailsGivesTwoPointsAndSaysSo) {
    const SavedProcessState saved;
    const std::string path =
        WriteTempFile("points_read_fails.ini", "[points]\n2 = 5\n" + std::string(30000, '\n'));
    const FailingReads reads(20000);
    EXPECT_EQ(BuildLogged(path), std::vector<std::string>{"Could not read/parse config file " + path});
    ExpectTable([](int) { return 2; });
}

// strtod negates a NaN after a minus sign; glibc's printf shows that sign, MinGW's C99 formatter,
// which the DLL logs with, does not.
TEST(PointsTableTest, NegativeNanLogsAsTheRuntimePrintsIt) {
    const SavedProcessState saved;
#ifdef _WIN32
    const std::string shown = "nan";
#else
    const std::string shown = "-nan";
#endif
    const std::string path = WriteTempFile("points_negative_nan.ini", "[points]\n5 = -nan\n");
    EXPECT_EQ(BuildLogged(path), std::vector<std::string>{"Invalid points value " + shown + " for level 5"});
    ExpectTable(One);
}

// Exact sums: a rate as a decimal text, in units of which kPoint make one point.
using Units = __int128;
constexpr int kDecimals = 21;
constexpr Units Power(int digits) {
    return digits == 0 ? 1 : 10 * Power(digits - 1);
}
constexpr Units kPoint = Power(kDecimals);

Units ExactUnits(const std::string& decimal) {
    const std::size_t dot = decimal.find('.');
    const std::string whole = decimal.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : decimal.substr(dot + 1);
    fraction.resize(kDecimals, '0');
    Units units = 0;
    for (const char c : whole + fraction) units = units * 10 + (c - '0');
    return units;
}

double InPoints(Units units) {
    return static_cast<double>(units) / static_cast<double>(kPoint);
}

// The table against the exact sum of the rates in force (rates[L] in units for level L): the entries
// hand out the sum's whole points and carry the fraction, so every running total is the sum less
// under one point. The doubles' rounding may move a sum near a whole number across it: ten additions
// of 0.1 give just below 1.
void ExpectRunningTotals(const std::vector<Units>& rates) {
    constexpr Units kRounding = kPoint / 1000000000;
    Units sum = 0;
    int64_t total = 0;
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
        sum += rates[level];
        total += PointsTable[level - kMinLevel];
        const Units handedOut = total * kPoint;
        if (handedOut > sum + kRounding || handedOut < sum - kPoint - kRounding) {
            ADD_FAILURE() << "level " << level << ": " << total << " points in all, for rates adding up to "
                          << InPoints(sum);
            return;
        }
    }
}

// The rate in force at each level, from the levels that set one.
std::vector<Units> RatesFrom(const std::map<int, Units>& setAt) {
    std::vector<Units> rates(kMaxLevel + 1, 0);
    Units rate = kPoint;
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
        const auto found = setAt.find(level);
        if (found != setAt.end()) rate = found->second;
        rates[level] = rate;
    }
    return rates;
}

// Rates with long binary fractions, whose doubles drift from the decimals over thousands of levels.
TEST(PointsTableTest, DriftingRatesHandOutTheirSumLessAFraction) {
    const SavedProcessState saved;
    const std::map<int, std::string> texts = {
        {2, "0.3"}, {17, "0.7"}, {400, "0.35"}, {1234, "254.9"}, {5000, "0.333333333333333333333"}};
    std::string file = "[points]\n";
    std::map<int, Units> setAt;
    for (const auto& [level, text] : texts) {
        file += std::to_string(level) + " = " + text + "\n";
        setAt[level] = ExactUnits(text);
    }
    EXPECT_EQ(BuildLogged(WriteTempFile("points_drift.ini", file)), std::vector<std::string>{});
    ExpectRunningTotals(RatesFrom(setAt));
    // Worked out by hand: 15 levels of 0.3 give 4 (4.5), then the half point and 0.7 a level.
    EXPECT_EQ(PointsTable[17 - kMinLevel], 1); // 0.5 + 0.7
    EXPECT_EQ(PointsTable[18 - kMinLevel], 0); // 0.2 + 0.7
}

// Generated files against a model of their own: the generator knows which level each key name reads
// as and which number each value text holds, so the expected rates need no parsing of the file.
class GeneratedFile {
public:
    explicit GeneratedFile(uint32_t seed) : m_state(seed) {
        struct Value {
            const char* text;
            const char* number; // as a decimal; null: not a number of points
        };
        static const Value kValues[] = {{"0.5", "0.5"},   {"3", "3"},     {"255", "255"},   {"0", "0"},
                                        {"1.25", "1.25"}, {"0.1", "0.1"}, {"2.75", "2.75"}, {"7 points", "7"},
                                        {"256", nullptr}, {"x", nullptr}, {"-1", nullptr},  {"nan", nullptr}};
        m_text = "[points]\n";
        const int lines = 1 + Next(30);
        const int top = Next(2) ? 10001 : 40;
        for (int i = 0; i < lines; ++i) {
            const int level = Next(top + 1);
            const std::string plain = std::to_string(level);
            const Value& value = kValues[Next(sizeof(kValues) / sizeof(kValues[0]))];
            std::string name;
            switch (Next(5)) {
            case 0:
                name = "0" + plain;
                break;
            case 1:
                name = "+" + plain;
                break;
            case 2:
                name = plain + "abc";
                break;
            default:
                name = plain;
            }
            m_text += name + " = " + value.text + "\n";
            // A name given twice keeps its first value.
            if (m_seen.insert(name).second) {
                const bool valid = value.number && level >= kMinLevel && level <= kMaxLevel;
                if (valid && name == plain) m_plainRates[level] = value.number;
            }
        }
    }

    const std::string& Text() const { return m_text; }

    // The rate in force at each level, in units: from the plainly spelt keys, 1 below the first.
    std::vector<Units> ExpectedRates() const {
        std::map<int, Units> setAt;
        for (const auto& [level, decimal] : m_plainRates) setAt[level] = ExactUnits(decimal);
        return RatesFrom(setAt);
    }

private:
    int Next(int bound) {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<int>((m_state >> 8) % static_cast<uint32_t>(bound));
    }

    uint32_t m_state;
    std::string m_text;
    std::set<std::string> m_seen;
    std::map<int, std::string> m_plainRates;
};

// Each level's rate is the model's, and the entries hand out the rates' sum.
TEST(PointsTableTest, GeneratedFilesTakeEachRateFromThePlainKey) {
    const SavedProcessState saved;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const GeneratedFile file(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + file.Text());
        const std::string path = WriteTempFile("points_generated.ini", file.Text());
        std::memset(PointsTable, kPoison, sizeof(PointsTable));
        std::vector<double> rates(kPointsTableSize - 1, -1.0);
        {
            LogCapture quiet;
            const ConfigReader reader(path);
            BuildPointsTable(path.c_str(), reader, rates.data());
        }
        const std::vector<Units> expected = file.ExpectedRates();
        for (int level = kMinLevel; level <= kMaxLevel; ++level)
            ASSERT_EQ(rates[level - kMinLevel], InPoints(expected[level])) << "level " << level;
        ExpectRunningTotals(expected);
        if (HasFailure()) return;
        ASSERT_EQ(PointsTable[kPointsTableSize - 1], kPoison) << "the last entry was written";
    }
}

TEST(PointsTableTest, MessagesFollowByteOrderOfKeyNames) {
    const SavedProcessState saved;
    const std::string path =
        WriteTempFile("points_order.ini", "[points]\nabc = 1\n2 = 300\n10 = 999\n1 = 5\n20 = x\n");
    EXPECT_EQ(BuildLogged(path), (std::vector<std::string>{
                                     "Invalid level key 1",
                                     "Invalid points value 999 for level 10",
                                     "Invalid points value 300 for level 2",
                                     "Invalid points value -1 for level 20",
                                     "Invalid level key: abc",
                                 }));
    ExpectTable(One);
}

// Whatever order the file gives them in, the messages follow the names' byte-wise order of unsigned
// bytes, a prefix first.
struct MessageOrderCase {
    const char* name;
    std::vector<std::string> keys; // in file order, none of them a level
    std::vector<std::string> logged;
};

const MessageOrderCase kMessageOrderCases[] = {
    {"HighBytesAfterAscii",
     {"\xC3\xA9", "z", "\x7F", "a"},
     {"Invalid level key: a", "Invalid level key: z", "Invalid level key: \x7F",
      "Invalid level key: \xC3\xA9"}},
    {"UpperCaseBeforeLower",
     {"b", "B", "a", "A"},
     {"Invalid level key: A", "Invalid level key: B", "Invalid level key: a", "Invalid level key: b"}},
    {"SharedLongPrefix",
     {"level_long_name_2", "level_long_name_10", "level_long_name_1"},
     {"Invalid level key: level_long_name_1", "Invalid level key: level_long_name_10",
      "Invalid level key: level_long_name_2"}},
};

class PointsMessageOrderTest : public testing::TestWithParam<MessageOrderCase> {};

TEST_P(PointsMessageOrderTest, MessagesFollowByteOrder) {
    const SavedProcessState saved;
    std::string config = "[points]\n";
    for (const std::string& key : GetParam().keys) config += key + " = 1\n";
    EXPECT_EQ(BuildLogged(WriteTempFile("points_message_order.ini", config)), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(Names, PointsMessageOrderTest, testing::ValuesIn(kMessageOrderCases),
                         [](const testing::TestParamInfo<MessageOrderCase>& info) {
                             return std::string(info.param.name);
                         });

// Every line of the dump, with entries above 127 to show they print unsigned.
TEST(PointsTableTest, DumpLogsHeaderAndFirstHundredLevels) {
    const SavedProcessState saved;
    std::string config = "[points]\n";
    for (int level = 2; level <= 101; ++level)
        config += std::to_string(level) + " = " + std::to_string(level + 150) + "\n";
    BuildLogged(WriteTempFile("points_dump.ini", config));

    LogCapture capture;
    DumpPointsTable();
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "Brindle (first 100 lvl), table len 10000:");
    EXPECT_EQ(lines[1], "2: 152, 3: 153, 4: 154, 5: 155, 6: 156");
    EXPECT_EQ(lines[2], "7: 157, 8: 158, 9: 159, 10: 160, 11: 161");
    EXPECT_EQ(lines[20], "97: 247, 98: 248, 99: 249, 100: 250, 101: 251");
    for (int k = 0; k < 20; ++k) {
        std::string expected;
        for (int level = 5 * k + 2; level <= 5 * k + 6; ++level)
            expected +=
                (expected.empty() ? "" : ", ") + std::to_string(level) + ": " + std::to_string(level + 150);
        EXPECT_EQ(lines[k + 1], expected);
    }
}

TEST(PointsTableTest, DumpAfterMissingFileShowsTwoEverywhere) {
    const SavedProcessState saved;
    const std::string path = testing::TempDir() + "points_no_such_file.ini";
    std::remove(path.c_str());
    BuildLogged(path);

    LogCapture capture;
    DumpPointsTable();
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[1], "2: 2, 3: 2, 4: 2, 5: 2, 6: 2");
    EXPECT_EQ(lines[20], "97: 2, 98: 2, 99: 2, 100: 2, 101: 2");
}

} // namespace
