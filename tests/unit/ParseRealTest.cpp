#include "Platform.h"
#include "RealText.h"

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Locales whose decimal point is ",", as a game, an overlay or another plugin may set them.
#ifdef _WIN32
const std::vector<std::string> kCommaLocales = {"German_Germany.1252", "French_France.1252"};
#else
const std::vector<std::string> kCommaLocales = {"de_DE.UTF-8", "fr_FR.UTF-8"};

// Debian ships only C and C.UTF-8 ready to use: build the others from the locales package's sources
// into a folder, which setlocale searches through LOCPATH. The build tree's tests share one
// (BRINDLE_LOCALE_DIR), built by the first case that needs it while the others wait on its lock; a
// test program run by hand builds them in its own test folder. glibc remembers a name it did not
// find, so the files are made before the first attempt.
std::string LocaleFolder() {
    const char* const shared = std::getenv("BRINDLE_LOCALE_DIR");
    return shared && *shared ? shared : testing::TempDir() + "brindle_locales";
}

const char* SetCommaLocale(const std::string& name) {
    setenv("LOCPATH", LocaleFolder().c_str(), 1);
    // The folder comes to the shell through LOCPATH, never inside the command. localedef reports
    // warnings about Debian's sources through its exit status: only setlocale tells. A half-built
    // locale is never taken for one: it gets its name once localedef is done.
    const std::string command =
        "mkdir -p \"$LOCPATH\" && flock \"$LOCPATH/.lock\" sh -c 'test -d \"$LOCPATH/$0\" || "
        "{ rm -rf \"$LOCPATH/$0.part\"; localedef -c -i \"${0%%.*}\" -f UTF-8 \"$LOCPATH/$0.part\"; "
        "mv \"$LOCPATH/$0.part\" \"$LOCPATH/$0\"; }' " +
        name + " >/dev/null 2>&1";
    static_cast<void>(std::system(command.c_str()));
    return std::setlocale(LC_ALL, name.c_str());
}
#endif

// Sets the whole process locale for the life of the object and back to "C" after.
class LocaleScope {
public:
    explicit LocaleScope(const std::string& name) {
#ifdef _WIN32
        m_set = std::setlocale(LC_ALL, name.c_str()) != nullptr;
#else
        m_set = SetCommaLocale(name) != nullptr;
#endif
    }
    ~LocaleScope() {
        std::setlocale(LC_ALL, "C");
    }
    bool Set() const {
        return m_set;
    }

private:
    bool m_set = false;
};

// Refuses to pass silently in the "C" locale when a comma locale cannot be set.
void ExpectCommaLocale(const LocaleScope& scope, const std::string& name) {
#ifdef _WIN32
    ASSERT_TRUE(scope.Set()) << "setlocale refused " << name;
#else
    if (!scope.Set()) GTEST_SKIP() << name << " cannot be set: localedef and the locales package are needed";
#endif
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << name;
}

struct RealCase {
    const char* name;
    const char* text;
    size_t consumed; // 0: no number, the result is 0 and end is text
    double expected;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Expected values are the compiler's own reading of the literals, correctly rounded.
const RealCase kRealCases[] = {
    {"OneAndAHalf", "1.5", 3, 1.5},
    {"Half", "0.5", 3, 0.5},
    {"Tenth", "0.1", 3, 0.1},
    {"CommaStopsTheNumber", "0,5", 1, 0},
    {"CommaAfterDigits", "1,5e3", 1, 1},
    {"Exponent", "1e1", 3, 10},
    {"SpaceSignFractionExponent", " \t+2.5e+2x", 9, 250},
    {"TrailingPointThenExponent", "1.e2", 4, 100},
    {"LeadingPointNegativeExponent", ".5e-1", 5, 0.05},
    {"ExponentWithoutDigits", "1e", 1, 1},
    {"ExponentSignWithoutDigits", "1.5E+", 3, 1.5},
    {"QuarterPastThree", "3.25", 4, 3.25},
    {"FifteenDigits", "123456789012345", 15, 123456789012345.0},
    {"FifteenDigitsAfterZeros", "0.000123456789012345", 20, 0.000123456789012345},
    {"SixteenDigitsPastTwoToThe53", "9007199254740993", 16, 9007199254740992.0},
    {"LargestExactPowerOfTen", "1e22", 4, 1e22},
    {"FirstInexactPowerOfTen", "1e23", 4, 1e23},
    {"SmallestDividingPowerOfTen", "7e-22", 5, 7e-22},
    {"BeyondDividingPowersOfTen", "7e-23", 5, 7e-23},
    {"BeyondMultiplyingPowersOfTen", "9e23", 4, 9e23},
    {"FifteenDigitsOverPowerOfTen", "9.99999999999999e-8", 19, 9.99999999999999e-8},
    {"SeventeenDigits", "0.30000000000000004", 19, 0.30000000000000004},
    {"LongMantissa", "123456789012345678901234567890", 30, 123456789012345678901234567890.0},
    {"LongFraction", "0.000000000000000000000000000001e31", 35, 10},
    {"SmallestNormalRoundsUp", "2.2250738585072011e-308", 23, 2.2250738585072011e-308},
    {"SmallestSubnormal", "4.9e-324", 8, 4.9e-324},
    {"Underflow", "1e-400", 6, 0},
    {"Overflow", "1e400", 5, kInf},
    {"HugeExponent", "1.5e999999999999999999999", 25, kInf},
    {"HugeNegativeExponent", "7e-999999999999999999999", 24, 0},
    {"NegativeZero", "-0.0", 4, -0.0},
    {"Hexadecimal", "0x1p1", 5, 2},
    {"HexadecimalFraction", "0x1.8p1", 7, 3},
    {"HexadecimalPointFirst", "0x.8", 4, 0.5},
    {"HexadecimalUpperCase", "0X1P-2", 6, 0.25},
    {"HexadecimalLongFraction", "0x1.0000000000001p0", 19, 1.0000000000000002},
    {"HexadecimalExponentWithoutDigits", "0x1p", 3, 1},
    {"HexadecimalPrefixAlone", "0x", 1, 0},
    {"HexadecimalPrefixThenWord", "0xg", 1, 0},
    {"HexadecimalPointWithoutDigits", "0x.p1", 1, 0},
    {"NegativeHexadecimalPrefixAlone", "-0x", 2, -0.0},
    {"Infinity", "inf", 3, kInf},
    {"InfinityLong", "-Infinity", 9, -kInf},
    {"InfinityCutShort", "infinit", 3, kInf},
    {"InfinityUpperCase", "INFx", 3, kInf},
    {"NotANumber", "nan", 3, kNan},
    {"NotANumberPayload", "NaN(12_ab)", 10, kNan},
    {"NotANumberOpenPayload", "nan(", 3, kNan},
    {"NotANumberPayloadWithSpace", "nan(1 2)", 3, kNan},
    {"NegativeNotANumber", "-nan", 4, -kNan},
    {"Empty", "", 0, 0},
    {"SpaceOnly", "  ", 0, 0},
    {"PointAlone", ".", 0, 0},
    {"SignAlone", "-", 0, 0},
    {"ExponentAlone", "e5", 0, 0},
    {"Word", "x1", 0, 0},
    {"CommaFirst", ",5", 0, 0},
    // Neither is white space or a digit in the "C" locale, though code page 1252 locales say so.
    {"NoBreakSpace",
     "\xA0"
     "1",
     0, 0},
    {"SuperscriptTwo", "\xB2", 0, 0},
};

void PrintTo(const RealCase& c, std::ostream* out) {
    *out << c.name;
}

uint64_t Bits(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void ExpectReads(const RealCase& c) {
    char* end = nullptr;
    const double value = ParseReal(c.text, &end);
    EXPECT_EQ(end - c.text, static_cast<std::ptrdiff_t>(c.consumed));
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(value)) << value;
        EXPECT_EQ(std::signbit(value), std::signbit(c.expected));
    } else {
        // Bit for bit: the sign of zero and the last place count.
        EXPECT_EQ(Bits(value), Bits(c.expected)) << value << " instead of " << c.expected;
    }
}

class ParseRealTest : public testing::TestWithParam<RealCase> {};

TEST_P(ParseRealTest, ReadsAsTheCLocale) {
    ExpectReads(GetParam());
}

TEST_P(ParseRealTest, ReadsTheSameInCommaLocales) {
    for (const std::string& name : kCommaLocales) {
        SCOPED_TRACE(name);
        const LocaleScope scope(name);
        ExpectCommaLocale(scope, name);
        if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) return;
        ExpectReads(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseRealTest, testing::ValuesIn(kRealCases),
                         [](const testing::TestParamInfo<RealCase>& info) { return info.param.name; });

// The C runtime's own conversion, which ParseReal hands every number it does not read itself.
double PlatformStrtod(const char* text) {
    return Platform::Strtod(text, nullptr);
}

// Decimal numbers of 1 to 18 digits, the point anywhere or nowhere, exponents that keep, leave or
// pass the exact powers of ten.
std::vector<std::string> GeneratedNumbers() {
    std::mt19937_64 random(20261230);
    std::vector<std::string> texts;
    for (int i = 0; i < 40000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 18);
        const int point = static_cast<int>(random() % (digits + 2)) - 1; // -1: no point
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        if (random() % 2 == 0) text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        texts.push_back(text);
    }
    return texts;
}

void ExpectSameAsPlatform(const std::vector<std::string>& texts, const std::vector<double>& expected) {
    int failures = 0;
    for (std::size_t i = 0; i < texts.size() && failures < 10; ++i) {
        char* end = nullptr;
        const double value = ParseReal(texts[i].c_str(), &end);
        if (Bits(value) != Bits(expected[i]) || *end != '\0') {
            ++failures;
            ADD_FAILURE() << texts[i] << " reads as " << value << " instead of " << expected[i];
        }
    }
}

TEST(ParseRealGeneratedTest, ReadsAsThePlatformConversion) {
    const std::vector<std::string> texts = GeneratedNumbers();
    std::vector<double> expected;
    for (const std::string& text : texts) expected.push_back(PlatformStrtod(text.c_str()));
    ExpectSameAsPlatform(texts, expected);
    for (const std::string& name : kCommaLocales) {
        SCOPED_TRACE(name);
        const LocaleScope scope(name);
        ExpectCommaLocale(scope, name);
        if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) return;
        ExpectSameAsPlatform(texts, expected);
    }
}

std::string Format(const char* format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    Platform::FormatV(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// The log's numbers: the points message's %.f and the dump's %d take nothing from the locale.
TEST(FormatVTest, NumbersIgnoreTheLocale) {
    for (const std::string& name : kCommaLocales) {
        SCOPED_TRACE(name);
        const LocaleScope scope(name);
        ExpectCommaLocale(scope, name);
        if (HasFatalFailure() || IsSkipped()) return;
        EXPECT_EQ(Format("%.f|%.f|%.f", 1234567.0, 999.75, -1.0), "1234567|1000|-1");
        EXPECT_EQ(Format("%.f|%.f|%.f", kInf, kNan, -kInf), "inf|nan|-inf");
        EXPECT_EQ(Format("%d: %d|%I64d|%016I64X", 10000, 255, static_cast<int64_t>(-1234567),
                         static_cast<uint64_t>(0x140000000ull)),
                  "10000: 255|-1234567|0000000140000000");
    }
}

} // namespace
