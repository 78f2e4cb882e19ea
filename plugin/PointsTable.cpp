#include "PointsTable.h"

#include "Config.h"
#include "IDebugLog.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

uint8_t PointsTable[kPointsTableSize];

namespace {

constexpr const char* kSection = kPointsSection;
constexpr double kMissingValue = -1.0;
constexpr double kMaxPoints = 255.0;
constexpr double kRateWithoutFile = 2.0;

// The spelling the fill looks a level up by (LevelKeyName's): digits only, no sign, no leading zero.
// ReadLevelKey has already read it, so it is plain when it starts with a non-zero digit and the
// digits are all of it.
bool IsPlainDecimal(const std::string& name, int32_t level) {
    if (name.empty() || name[0] < '1' || name[0] > '9') return false;
    std::size_t digits = 1;
    for (int32_t rest = level / 10; rest != 0; rest /= 10) ++digits;
    return digits == name.size();
}

// 255 plus a carry within half an ulp of 1 rounds up to 256, which the byte cannot hold: the entry
// saturates and the point stays in the carry, to be granted once the rate drops.
void FillEntry(int level, double x, double* carry) {
    double whole = std::trunc(x);
    if (whole > kMaxPoints) whole = kMaxPoints;
    PointsTable[level - kMinLevel] = static_cast<uint8_t>(whole);
    *carry = x - whole;
}

} // namespace

// strtol's reading in base 10, by hand: the C runtime's own follows the process's locale for white
// space, and its code is a sizeable part of this small DLL. A number beyond the 32-bit range fails
// whatever its sign, so the digits can stop there.
bool ReadLevelKey(const std::string& name, int32_t* level) {
    const char* p = name.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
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
    int32_t maxLevel = kMinLevel;
    double rate = 1.0;
    double carry = 0.0;
    // The value of each level's plainly spelt key, as the validation pass read it; a level without
    // one keeps the default that its lookup would have returned.
    std::vector<double> plainValues(kMaxLevel + 1, kMissingValue);

    const bool fileRead = reader.ParseError() >= 0;
    if (!fileRead) {
        LogMessage("Could not read/parse config file %s", path);
    } else {
        // The reader's own set, not a copy of it; an empty set allocates nothing.
        const ConfigReader::KeySet noKeys{ConfigReader::KeySet::allocator_type(nullptr)};
        const ConfigReader::KeySet* const names = reader.FindKeys(kSection);
        for (const auto& key : names ? *names : noKeys) {
            const std::string& name = key.first;
            int32_t level = 0;
            double value = kMissingValue;
            bool levelRead = false;
            try {
                levelRead = ReadLevelKey(name, &level);
                if (levelRead) value = ReadReal(*key.second, kMissingValue);
            } catch (const std::exception&) {
                // Only running out of memory throws here; the key is dropped like an unreadable one.
                levelRead = false;
            }
            if (!levelRead) {
                LogMessage("Invalid level key: %s", name.c_str());
                continue;
            }
            if (level < kMinLevel || level > kMaxLevel) {
                LogMessage("Invalid level key %d", level);
                continue;
            }
            if (IsPlainDecimal(name, level)) plainValues[level] = value;
            if (IsValidPoints(value)) {
                if (level > maxLevel) maxLevel = level;
            } else {
                LogMessage("Invalid points value %.f for level %d", value, level);
            }
        }
    }

    // Only the plain spelling of a level sets its rate; 05, +5 or 5abc raise maxLevel alone.
    for (int level = kMinLevel; level <= maxLevel; ++level) {
        if (fileRead) {
            const double value = plainValues[level];
            if (IsValidPoints(value)) rate = value;
        } else {
            rate = kRateWithoutFile;
        }
        FillEntry(level, rate + carry, &carry);
        if (rates) rates[level - kMinLevel] = rate;
    }
    for (int level = maxLevel + 1; level <= kMaxLevel; ++level) {
        FillEntry(level, carry + rate, &carry);
        if (rates) rates[level - kMinLevel] = rate;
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
