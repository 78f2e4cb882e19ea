// libFuzzer target: raw bytes as brindle.ini, through the whole load path in memory: the reader
// (UTF-16 decoding included), the table build with the lines it logs, the dump, and the preview's
// analysis of the same file.
#include "Config.h"
#include "ConfigText.h"
#include "IDebugLog.h"
#include "PointsTable.h"
#include "Preview.h"
#include "Utf16Text.h"
#include "Utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Stored texts are trimmed, so none starts with a line feed.
const std::string kAbsent = "\nabsent";
constexpr char kSection[] = "points";
// The name the file goes by in the plugin's lines and the preview's report.
constexpr char kInputName[] = "brindle.ini";
// Never a value of the last entry after a build, which must leave it alone.
constexpr uint8_t kPoison = 0xA5;

std::string UpperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A broken invariant says which one before the fuzzer keeps the input.
#define Check(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition);                     \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

ConfigFile FileOf(const std::string& bytes) {
    ConfigFile file;
    file.opened = true;
    file.bytes = bytes;
    return file;
}

// The lines the plugin logs, as its echo hears them.
void HearLine(void* lines, const char* line) {
    static_cast<std::vector<std::string>*>(lines)->push_back(line);
}

// Section names worth asking for: the fixed ones and whatever follows a "[" at a line start.
std::vector<std::string> SectionsToAsk(const uint8_t* data, size_t size) {
    std::vector<std::string> sections = {"", kSection};
    for (size_t i = 0; i < size && sections.size() < 8; ++i) {
        if (data[i] != '[' || (i > 0 && data[i - 1] != '\n')) continue;
        size_t end = i + 1;
        while (end < size && data[end] != ']' && data[end] != '\n' && end - i <= 60) ++end;
        sections.emplace_back(reinterpret_cast<const char*>(data) + i + 1, end - i - 1);
    }
    return sections;
}

void CheckReader(const ConfigReader& reader, const uint8_t* data, size_t size) {
    // Every line holds at least one byte, so no bad line lies past the input's size.
    const int parseError = reader.ParseError();
    Check(parseError >= 0 && static_cast<size_t>(parseError) <= size);
    for (const std::string& section : SectionsToAsk(data, size)) {
        const std::set<std::string> keys = reader.KeysOf(section);
        Check(reader.KeysOf(UpperCased(section)) == keys);
        for (const std::string& key : keys) {
            // Every listed name has a stored text, found without regard to case.
            const std::string text = reader.Get(section, key, kAbsent);
            Check(text != kAbsent && reader.Get(UpperCased(section), UpperCased(key), kAbsent) == text);
            (void)reader.GetReal(section, key, -1.0);
        }
        (void)reader.GetReal(section, "2", -1.0);
    }
}

// The UTF-16 form of valid UTF-8 text; false for anything else. Text that text mode would change
// (CR, CTRL+Z) or that a narrow file cannot hold in the middle of a line (NUL) is left out too, as
// are texts no longer than a byte-order mark.
bool Utf16Form(const uint8_t* data, size_t size, std::u16string* out) {
    if (size < 2) return false;
    for (size_t i = 0; i < size;) {
        const uint8_t lead = data[i];
        if (lead == 0 || lead == '\r' || lead == 0x1A) return false;
        size_t length = lead < 0x80                   ? 1
                        : lead >= 0xC2 && lead < 0xE0 ? 2
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xF0 && lead < 0xF5 ? 4
                                                      : 0;
        if (length == 0 || i + length > size) return false;
        uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80) return false;
            c = c << 6 | (data[i + k] & 0x3F);
        }
        const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            *out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return true;
}

// The same text saved as UTF-16, in either byte order and with CR LF, reads exactly as it reads as
// UTF-8 with LF.
void CheckUtf16Twins(const ConfigReader& reader, const uint8_t* data, size_t size) {
    std::u16string text;
    if (!Utf16Form(data, size, &text)) return;
    const struct { bool bigEndian, crlf; } forms[] = {{false, false}, {true, false}, {false, true}};
    for (const auto form : forms) {
        const std::string bytes = Utf16Bytes(form.crlf ? WithCarriageReturns(text) : text, form.bigEndian);
        const ConfigReader twin(FileOf(bytes));
        Check(twin.ParseError() == reader.ParseError());
        for (const std::string& section : SectionsToAsk(data, size)) {
            const std::set<std::string> keys = reader.KeysOf(section);
            Check(twin.KeysOf(section) == keys);
            for (const std::string& key : keys)
                Check(twin.Get(section, key, kAbsent) == reader.Get(section, key, kAbsent));
        }
    }
}

// What the build must make of the reader's keys, worked out from their meaning: one message for
// each rejected key, in key order, and the rate each valid key spelt as the fill looks it up sets
// from its level (2 to 10000) on.
struct Expected {
    std::vector<std::string> messages;
    std::map<int, double> plainRates;
};

Expected Expect(const ConfigReader& reader) {
    Expected expected;
    for (const std::string& key : reader.KeysOf(kSection)) {
        char* end = nullptr;
        errno = 0;
        const long long level = std::strtoll(key.c_str(), &end, 10);
        if (end == key.c_str() || errno == ERANGE || level < INT32_MIN || level > INT32_MAX) {
            expected.messages.push_back("Invalid level key: " + key);
            continue;
        }
        if (level < kMinLevel || level > kMaxLevel) {
            expected.messages.push_back("Invalid level key " + std::to_string(level));
            continue;
        }
        const double value = reader.GetReal(kSection, key, -1.0);
        if (!(value >= 0.0 && value <= 255.0)) {
            char line[1024]; // %.f of the largest double has 309 digits
            std::snprintf(line, sizeof(line), "Invalid points value %.f for level %d", value,
                          static_cast<int>(level));
            expected.messages.push_back(line);
        } else if (std::to_string(level) == key) {
            expected.plainRates[static_cast<int>(level)] = value;
        }
    }
    return expected;
}

unsigned Entry(int level) {
    return PointsTable[level - kMinLevel];
}

std::vector<std::string> DumpLines() {
    std::vector<std::string> lines = {"Brindle (first 100 lvl), table len 10000:"};
    for (int first = kMinLevel; first < kMinLevel + 100; first += 5) {
        std::string line;
        for (int level = first; level < first + 5; ++level) {
            if (level != first) line += ", ";
            line += std::to_string(level) + ": " + std::to_string(Entry(level));
        }
        lines.push_back(line);
    }
    return lines;
}

// One walk over the levels, the rate in force worked out as it goes. Each entry of the table the
// plugin built is that rate, truncated, or one more from the carried fraction, and never more than a
// byte's 255; over the whole table the carry loses less than one point. The preview, which builds
// the table again, shows the same entries, rates and running totals.
void CheckLevels(const Expected& expected, const std::vector<uint8_t>& table, const Preview::Result& result) {
    double rate = 1.0;
    double rates = 0.0;
    int64_t points = 0;
    auto set = expected.plainRates.begin();
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
        if (set != expected.plainRates.end() && set->first == level) rate = (set++)->second;
        const unsigned entry = table[level - kMinLevel];
        const double whole = std::floor(rate);
        Check(entry >= whole && entry <= whole + 1 && entry <= 255);
        rates += rate;
        points += entry;
        Check(result.points[level] == entry);
        Check(result.rates[level] == rate);
        Check(result.totals[level] == points);
    }
    Check(static_cast<double>(points) <= rates + 1e-6 && static_cast<double>(points) >= rates - 1 - 1e-6);
}

// Whether a document is XML 1.0 that a browser parses: strict UTF-8, only the characters XML allows,
// references that are defined, attribute values quoted, elements closed in order, one root.
bool WellFormedXml(const std::string& xml) {
    if (!Preview::IsUtf8(xml)) return false;
    for (std::size_t i = 0; i < xml.size();) {
        const unsigned char c = static_cast<unsigned char>(xml[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (xml.compare(i, 3, "\xEF\xBF\xBE") == 0 || xml.compare(i, 3, "\xEF\xBF\xBF") == 0) return false;
        i += Preview::Utf8Length(xml.data(), i, xml.size());
    }
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == ':' || c == '.';
    };
    // A reference at i, "&...;": its length, or 0 when it is none XML defines.
    const auto reference = [&xml](std::size_t i) -> std::size_t {
        const std::size_t end = xml.find(';', i);
        if (end == std::string::npos) return 0;
        const std::string name = xml.substr(i + 1, end - i - 1);
        static const std::set<std::string> kNamed = {"amp", "lt", "gt", "quot", "apos"};
        if (kNamed.count(name)) return end - i + 1;
        if (name.size() < 2 || name[0] != '#') return 0;
        const bool hex = name[1] == 'x';
        if (name.size() == (hex ? 2u : 1u)) return 0;
        for (std::size_t k = hex ? 2 : 1; k < name.size(); ++k) {
            if (!(hex ? std::isxdigit(static_cast<unsigned char>(name[k]))
                      : std::isdigit(static_cast<unsigned char>(name[k]))))
                return 0;
        }
        return end - i + 1;
    };
    std::size_t i = 0;
    if (xml.compare(0, 5, "<?xml") == 0) {
        i = xml.find("?>");
        if (i == std::string::npos) return false;
        i += 2;
    }
    std::vector<std::string> open;
    int roots = 0;
    while (i < xml.size()) {
        if (xml[i] == '&') {
            const std::size_t length = reference(i);
            if (length == 0 || open.empty()) return false;
            i += length;
            continue;
        }
        if (xml[i] != '<') {
            if (open.empty() && xml[i] != '\n' && xml[i] != ' ' && xml[i] != '\t' && xml[i] != '\r')
                return false;
            ++i;
            continue;
        }
        const bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
        std::size_t at = i + (closing ? 2 : 1);
        const std::size_t nameStart = at;
        while (at < xml.size() && isNameChar(xml[at])) ++at;
        if (at == nameStart) return false;
        const std::string name = xml.substr(nameStart, at - nameStart);
        if (closing) {
            if (open.empty() || open.back() != name || at >= xml.size() || xml[at] != '>') return false;
            open.pop_back();
            i = at + 1;
            continue;
        }
        // Attributes: name="value", with no "<" and only defined references in the value.
        for (;;) {
            while (at < xml.size() && (xml[at] == ' ' || xml[at] == '\n' || xml[at] == '\t')) ++at;
            if (at >= xml.size()) return false;
            if (xml[at] == '>' || xml.compare(at, 2, "/>") == 0) break;
            const std::size_t attributeStart = at;
            while (at < xml.size() && isNameChar(xml[at])) ++at;
            if (at == attributeStart || at + 1 >= xml.size() || xml[at] != '=' ||
                (xml[at + 1] != '"' && xml[at + 1] != '\''))
                return false;
            const char quote = xml[at + 1];
            const std::size_t end = xml.find(quote, at + 2);
            if (end == std::string::npos) return false;
            for (std::size_t k = at + 2; k < end; ++k) {
                if (xml[k] == '<') return false;
                if (xml[k] == '&') {
                    const std::size_t length = reference(k);
                    if (length == 0 || k + length > end) return false;
                    k += length - 1;
                }
            }
            at = end + 1;
        }
        const bool empty = xml[at] == '/';
        if (open.empty() && ++roots > 1) return false;
        if (!empty) open.push_back(name);
        i = at + (empty ? 2 : 1);
    }
    return open.empty() && roots == 1;
}

// The preview reads the same file through the plugin's own code: it must tell the same messages,
// agree with the plugin's table, and list as configured exactly the levels whose valid keys the
// fill looks up.
// It keeps only the first messages, but counts them all.
void CheckPreview(const std::string& bytes, const Expected& expected, const std::vector<uint8_t>& table) {
    const Preview::Result result = Preview::AnalyseBytes(kInputName, bytes);
    Check(result.readable);
    Check(result.pluginLineCount == static_cast<int64_t>(expected.messages.size()));
    const std::size_t kept = std::min<std::size_t>(expected.messages.size(), Preview::kMaxMessagesPerKind);
    Check(result.pluginLines ==
          std::vector<std::string>(expected.messages.begin(), expected.messages.begin() + kept));
    // Every line the plugin logs is about a key of the file, and shown at that key's line.
    Check(result.otherLineCount == 0);
    Check(result.Count(Preview::ProblemKind::Logged) == result.pluginLineCount);
    CheckLevels(expected, table, result);
    Check(result.configured.size() == expected.plainRates.size());
    for (const auto& entry : result.configured) {
        Check(expected.plainRates.count(entry.first) == 1);
        Check(entry.second.compare(0, std::to_string(entry.first).size() + 3,
                                   std::to_string(entry.first) + " = ") == 0);
    }
    Check((result.ExitStatus() == 0) ==
          (result.pluginLines.empty() && result.problems.empty() && result.notConfig.empty()));
    Check(result.notConfig.empty() || result.ExitStatus() == 2);
    // Every chart a browser shows, of a bounded size.
    const std::string chart = Preview::Chart(result);
    Check(WellFormedXml(chart));
    Check(chart.size() <= 400 * 1024);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The plugin's lines come through the echo; anything else printed would only slow the run.
    Check(std::freopen("/dev/null", "w", stdout) != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t rawSize) {
    const std::string bytes(reinterpret_cast<const char*>(raw), rawSize);
    const uint8_t* const data = raw;
    const size_t size = rawSize;

    const ConfigReader reader(FileOf(bytes));
    CheckReader(reader, data, size);
    CheckUtf16Twins(reader, data, size);
    const Expected expected = Expect(reader);

    std::fill(PointsTable, PointsTable + kPointsTableSize, kPoison);
    std::vector<std::string> logged;
    IDebugLog::SetEcho(HearLine, &logged);
    BuildPointsTable(kInputName, reader);
    DumpPointsTable();
    IDebugLog::SetEcho(nullptr, nullptr);

    for (const std::string& line : logged) Check(line.find('\n') == std::string::npos); // one line each
    const std::vector<std::string> dump = DumpLines();
    Check(logged.size() == expected.messages.size() + dump.size());
    Check(std::equal(expected.messages.begin(), expected.messages.end(), logged.begin()));
    Check(std::equal(dump.begin(), dump.end(), logged.begin() + static_cast<long>(expected.messages.size())));

    const std::vector<uint8_t> table(PointsTable, PointsTable + kPointsTableSize);
    CheckPreview(bytes, expected, table);
    // Neither the plugin's build nor the preview's, which also hands back the rates, writes the last
    // entry: nothing puts the poison back, so one look after both sees either write.
    Check(PointsTable[kPointsTableSize - 1] == kPoison);
    return 0;
}
