#include "PointsTable.h"

#include "Config.h"
#include "IDebugLog.h"
#include "RealText.h"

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

// 255 plus a carry within half an ulp of 1 rounds up to 256, which the byte cannot hold: the entry
// saturates and the point stays in the carry, to be granted once the rate drops. x is a rate of 0 to
// 255 plus a carry of at most about 1, so the conversion to int truncates it as trunc would, without
// the C runtime's call for each of the ten thousand levels.
void FillEntry(int level, double x, double* carry) {
    double whole = static_cast<double>(static_cast<int>(x));
    if (whole > kMaxPoints) whole = kMaxPoints;
    PointsTable[level - kMinLevel] = static_cast<uint8_t>(whole);
    *carry = x - whole;
}

} // namespace

// strtol's reading in base 10, by hand: the C runtime's own follows the process's locale for white
// space, and its code is a sizeable part of this small DLL. A number beyond the 32-bit range fails
// whatever its sign, so the digits can stop there.
bool ReadLevelKey(const char* name, int32_t* level) {
    const char* p = name;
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

namespace {

// What a key of section "points" stands for, and whether the table takes it.
struct KeyReading {
    enum Kind { Taken, UnreadLevel, LevelOutOfRange, BadPoints };
    Kind kind;
    int32_t level;
    double value;
    bool plain; // spelt as LevelKeyName spells its level: only then does it set that level's rate
};

// A key the table does not take, kept until the walk is over: its message goes out in the byte-wise
// order of the names, as players find them listed, though the walk goes in file order.
struct Rejected {
    KeyName key;
    KeyReading reading;
};

// The walk lists each spelling once, so no two names are the same bytes and the order is total. The
// C runtime's sort rather than std::sort, whose instance for these entries took 2 KB of the DLL.
int CompareRejected(const void* a, const void* b) {
    const KeyName& x = static_cast<const Rejected*>(a)->key;
    const KeyName& y = static_cast<const Rejected*>(b)->key;
    const std::size_t xSize = x.size();
    const std::size_t ySize = y.size();
    return ByteBefore(x.name, xSize, y.name, ySize) ? -1 : ByteBefore(y.name, ySize, x.name, xSize) ? 1 : 0;
}

void LogRejected(const Rejected& rejected) {
    const KeyReading& reading = rejected.reading;
    switch (reading.kind) {
    case KeyReading::UnreadLevel:
        LogMessage("Invalid level key: %s", rejected.key.name);
        break;
    case KeyReading::LevelOutOfRange:
        LogMessage("Invalid level key %d", reading.level);
        break;
    case KeyReading::BadPoints:
        LogMessage("Invalid points value %.f for level %d", reading.value, reading.level);
        break;
    case KeyReading::Taken:
        break;
    }
}

// The spelling the fill looks a level up by (LevelKeyName's): one to nine digits, no sign, no leading
// zero. Any other name that reads as a level in range is longer or starts otherwise.
bool ReadPlainLevel(const char* name, int32_t* level) {
    if (name[0] < '1' || name[0] > '9') return false;
    int32_t value = name[0] - '0';
    std::size_t n = 1;
    for (; name[n] >= '0' && name[n] <= '9'; ++n) {
        if (n == 9) return false;
        value = value * 10 + (name[n] - '0');
    }
    if (name[n] != '\0') return false;
    *level = value;
    return true;
}

KeyReading ReadKey(const KeyName& key) {
    int32_t level = 0;
    double value = kMissingValue;
    bool plain = ReadPlainLevel(key.name, &level);
    try {
        if (!plain && !ReadLevelKey(key.name, &level)) return {KeyReading::UnreadLevel, 0, 0.0, false};
        // The quick reading first, as ReadReal would try it: a call for each level's value saved.
        if (ReadShortDecimal(key.text, &value) == 0) value = ReadReal(key.text, kMissingValue);
    } catch (const std::exception&) {
        // Only running out of memory throws here; the key is dropped like an unreadable one.
        return {KeyReading::UnreadLevel, 0, 0.0, false};
    }
    if (level < kMinLevel || level > kMaxLevel) return {KeyReading::LevelOutOfRange, level, 0.0, false};
    if (!IsValidPoints(value)) return {KeyReading::BadPoints, level, value, plain};
    return {KeyReading::Taken, level, value, plain};
}

// Fills the table in rising order of levels; each level takes the rate in force there.
class TableFill {
public:
    TableFill(double rate, double* rates) : m_rate(rate), m_rates(rates) {}

    int NextLevel() const { return m_next; }
    // The levels up to last at the rate in force.
    void To(int last) {
        for (; m_next <= last; ++m_next) {
            FillEntry(m_next, m_rate + m_carry, &m_carry);
            if (m_rates) m_rates[m_next - kMinLevel] = m_rate;
        }
    }
    // A new rate from level on (not below the next level to fill).
    void RateFrom(int level, double rate) {
        To(level - 1);
        m_rate = rate;
    }

private:
    double m_rate;
    double m_carry = 0.0;
    int m_next = kMinLevel;
    double* m_rates;
};

} // namespace

void BuildPointsTable(const char* path, const ConfigReader& reader, double* rates) {
    if (reader.ParseError() < 0) {
        LogMessage("Could not read/parse config file %s", path);
        TableFill(kRateWithoutFile, rates).To(kMaxLevel);
        return;
    }

    // Files list their levels in rising order, so the table fills as the keys are read, without
    // keeping their values: a level below one already filled makes the fill start over.
    TableFill fill(1.0, rates);
    bool rising = true;
    std::vector<Rejected> rejected;
    reader.ForEachName(kSection, [&](const KeyName& key) {
        const KeyReading reading = ReadKey(key);
        if (reading.kind != KeyReading::Taken) {
            rejected.push_back({key, reading});
        } else if (reading.plain && rising) {
            if (reading.level >= fill.NextLevel()) {
                fill.RateFrom(reading.level, reading.value);
            } else {
                rising = false;
            }
        }
    });
    if (!rejected.empty()) std::qsort(rejected.data(), rejected.size(), sizeof(Rejected), CompareRejected);
    for (const Rejected& r : rejected) LogRejected(r);

    if (rising) {
        fill.To(kMaxLevel);
        return;
    }
    // The value of each level's plainly spelt key; a level without one keeps the rate before it.
    std::vector<double> plainValues(kMaxLevel + 1, kMissingValue);
    reader.ForEachName(kSection, [&](const KeyName& key) {
        const KeyReading reading = ReadKey(key);
        if (reading.kind == KeyReading::Taken && reading.plain) plainValues[reading.level] = reading.value;
    });
    TableFill again(1.0, rates);
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
        if (plainValues[level] != kMissingValue) again.RateFrom(level, plainValues[level]);
    }
    again.To(kMaxLevel);
}

void DumpPointsTable() {
    LogMessage("Brindle (first 100 lvl), table len %d:", static_cast<int>(kPointsTableSize));
    for (int first = kMinLevel; first < kMinLevel + 100; first += 5) {
        const auto entry = [](int level) { return static_cast<unsigned>(PointsTable[level - kMinLevel]); };
        LogMessage("%d: %d, %d: %d, %d: %d, %d: %d, %d: %d", first, entry(first), first + 1, entry(first + 1),
                   first + 2, entry(first + 2), first + 3, entry(first + 3), first + 4, entry(first + 4));
    }
}
