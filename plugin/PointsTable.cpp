#include "PointsTable.h"

#include "Config.h"
#include "ConfigText.h"
#include "IDebugLog.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

uint8_t PointsTable[kPointsTableSize];

namespace {

constexpr const char* kSection = kPointsSection;
constexpr double kMissingValue = -1.0;
constexpr double kMaxPoints = 255.0;
constexpr double kRateWithoutFile = 2.0;

// The entries of levels from up to end (not included) at rate, the fraction left over carried from
// level to level; rates, when given, receives the rate at each. 255 plus a carry within half an ulp of 1
// rounds up to 256, which the byte cannot hold: the entry saturates and the point stays in the carry, to be
// granted once the rate drops.
void FillLevels(int from, int end, double rate, double* carry, double* rates) {
    double left = *carry;
    for (int level = from; level < end; ++level) {
        if (rates) rates[level - kMinLevel] = rate;
        const double x = rate + left;
        // x lies in [0, 257): the conversion truncates as std::trunc would, without MinGW's library
        // switching the x87 rounding mode twice for every level.
        double whole = static_cast<double>(static_cast<int>(x));
        if (whole > kMaxPoints) whole = kMaxPoints;
        PointsTable[level - kMinLevel] = static_cast<uint8_t>(whole);
        left = x - whole;
    }
    *carry = left;
}

} // namespace

// strtol's reading in base 10, by hand: the C runtime's own follows the process's locale for white
// space. A number beyond the 32-bit range fails whatever its sign, so the digits can stop there.
bool ReadLevelKey(const char* name, int32_t* level) {
    const char* p = name;
    while (IsWhiteSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return false;
    *level = static_cast<int32_t>(value);
    return true;
}

std::string LevelKeyName(int level) {
    return std::to_string(level);
}

// A NaN fails both comparisons.
bool IsValidPoints(double value) {
    return value >= 0.0 && value <= kMaxPoints;
}

void BuildPointsTable(const char* path) {
    const ConfigReader reader(path);
    BuildPointsTable(path, reader);
}

void BuildPointsTable(const char* path, const ConfigReader& reader, double* rates) {
    const bool read = reader.ParseError() >= 0;
    if (!read) LogMessage("Could not read/parse config file %s", path);

    // The levels whose rate the file sets, with that rate: only a key spelt as LevelKeyName spells
    // its level counts, as the fill looks levels up by that spelling. Running out of memory here
    // throws through, before any entry is written: a table that ignored part of the file must not
    // look like the file's.
    std::vector<std::pair<int, double>> rateFrom;
    reader.ForEachKey(kSection, [&rateFrom](const char* name, const char* text) {
        int32_t level = 0;
        if (!ReadLevelKey(name, &level)) {
            LogMessage("Invalid level key: %s", name);
            return;
        }
        const double value = ReadReal(text, kMissingValue);
        if (level < kMinLevel || level > kMaxLevel) {
            LogMessage("Invalid level key %d", level);
        } else if (!IsValidPoints(value)) {
            LogMessage("Invalid points value %.f for level %d", value, level);
        } else if (name == LevelKeyName(level)) {
            rateFrom.emplace_back(level, value);
        }
    });
    std::sort(rateFrom.begin(), rateFrom.end());

    // Each rate holds from its level up to the next rate's.
    double rate = read ? 1.0 : kRateWithoutFile;
    double carry = 0.0;
    int level = kMinLevel;
    for (auto next = rateFrom.begin();; ++next) {
        const int end = next == rateFrom.end() ? kMaxLevel + 1 : next->first;
        FillLevels(level, end, rate, &carry, rates);
        level = end;
        if (next == rateFrom.end()) break;
        rate = next->second;
    }
}

void DumpPointsTable() {
    LogMessage("Brindle (first 100 lvl), table len %d:", static_cast<int>(kPointsTableSize));
    for (int first = kMinLevel; first < kMinLevel + 100; first += 5) {
        const auto entry = [](int level) { return static_cast<unsigned>(PointsTable[level - kMinLevel]); };
        LogMessage("%d: %d, %d: %d, %d: %d, %d: %d, %d: %d", first, entry(first), first + 1, entry(first + 1),
                   first + 2, entry(first + 2), first + 3, entry(first + 3), first + 4, entry(first + 4));
    }
}
