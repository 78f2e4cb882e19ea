#include "Config.h"

#include "ConfigNames.h"
#include "ConfigText.h"
#include "IniParser.h"
#include "Platform.h"
#include "Utilities.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using namespace ConfigNames;

bool StoreValueOf(void* reader, const IniParser::Value& value) {
    return static_cast<ConfigReader*>(reader)->Store(value);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file, in one read when its size is known rather than in many small ones. The size is
// only a hint: natively a folder opens and tells a huge one, and a file may change meanwhile.
std::string ReadAll(std::FILE* file) {
    constexpr long kMostHinted = 1L << 30;
    std::string bytes;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::rewind(file);
    if (size > 0 && size <= kMostHinted) {
        bytes.resize(static_cast<std::size_t>(size));
        bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file));
    }
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) bytes.append(chunk, n);
    return bytes;
}

} // namespace

std::string LowerCaseAscii(const std::string& text) {
    std::string lowered = text;
    for (char& c : lowered) c = FoldCase(c);
    return lowered;
}

std::string ConfigFilePath() {
    return Utilities::RuntimeDirectory() + kConfigRelativePath;
}

double ReadReal(const char* text, double defaultValue, std::size_t* used) {
    char* end = nullptr;
    const double value = Platform::ParseReal(text, &end);
    if (used) *used = static_cast<std::size_t>(end - text);
    return end != text ? value : defaultValue;
}

bool ByteBefore(const char* a, std::size_t aSize, const char* b, std::size_t bSize) {
    const std::size_t size = aSize < bSize ? aSize : bSize;
    for (std::size_t i = 0; i < size; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    return aSize < bSize;
}

ConfigReader::ConfigReader(const std::string& path) : ConfigReader(path, nullptr, nullptr) {}

ConfigReader::ConfigReader(const std::string& path, IniParser::LineObserver observer, void* observerUser) {
    const std::unique_ptr<std::FILE, FileCloser> file(Platform::OpenFile(path.c_str(), "rb"));
    if (!file) {
        m_parseResult = -1;
        return;
    }
    // Read once, in binary. An 8-bit file then reads as text mode gives it (on Windows CR LF becomes
    // LF and CTRL+Z ends the file); behind a UTF-16 byte-order mark, where many characters hold a
    // 0x1A byte, the decoder applies text mode's rules to the characters instead.
    m_text = ReadAll(file.get());
    if (DetectConfigEncoding(m_text.data(), m_text.size() < 2 ? m_text.size() : 2) == ConfigEncoding::Bytes) {
        Platform::AsTextMode(&m_text);
    } else {
        m_text = DecodeUtf16(m_text);
    }
    // Names and values stay in the text, which the reader keeps: copying them touched more fresh
    // memory than the file itself, and under Wine each new page costs microseconds.
    m_inText = m_text.size() < kOwnChars;
    // The key table, when one is made, is zeroed, so it is sized for a key on every twelve bytes, about
    // a level's key line; the keys themselves get room for one on every eight, as reserved memory
    // costs nothing until written, while growing would copy them all into fresh pages. Both up to a
    // bound that keeps a huge file of comments from zeroing a huge table; more grow.
    constexpr std::size_t kMostKeysAtStart = std::size_t{1} << 16;
    const auto keysFor = [this](std::size_t bytesPerKey) {
        return m_text.size() / bytesPerKey < kMostKeysAtStart ? m_text.size() / bytesPerKey
                                                              : kMostKeysAtStart;
    };
    m_entries.reserve(keysFor(8));
    m_slotsHint = keysFor(12);
    m_parseResult =
        IniParser::ParseInPlace(&m_text[0], m_text.size(), StoreValueOf, this, observer, observerUser);
}

ConfigReader::~ConfigReader() = default;

int ConfigReader::ParseError() const {
    return m_parseResult;
}

// The sections have a table of their own, as the keys do: a file may have tens of thousands.
uint32_t ConfigReader::FindSection(const char* section, std::size_t size) const {
    if (m_sectionSlots.empty()) return kNone;
    const std::size_t mask = m_sectionSlots.size() - 1;
    for (std::size_t at = HashName(kNone, section, size) & mask; m_sectionSlots[at] != 0;
         at = (at + 1) & mask) {
        const uint32_t index = m_sectionSlots[at] - 1;
        if (SameFolded(m_sections[index].c_str(), section, size)) return index;
    }
    return kNone;
}

uint32_t ConfigReader::SectionIndex(const char* section) {
    uint32_t index = FindSection(section, std::strlen(section));
    if (index == kNone) {
        index = static_cast<uint32_t>(m_sections.size());
        m_sections.push_back(LowerCaseAscii(section));
        if (4 * m_sections.size() > 3 * m_sectionSlots.size()) {
            m_sectionSlots.assign(SlotsFor(m_sections.size()), 0);
            for (uint32_t known = 0; known < m_sections.size(); ++known) InsertSection(known);
        } else {
            InsertSection(index);
        }
    }
    m_lastSection = index;
    return index;
}

void ConfigReader::InsertSection(uint32_t index) {
    const std::string& name = m_sections[index];
    const std::size_t mask = m_sectionSlots.size() - 1;
    std::size_t at = HashName(kNone, name.data(), name.size()) & mask;
    while (m_sectionSlots[at] != 0) at = (at + 1) & mask;
    m_sectionSlots[at] = index + 1;
}

const char* ConfigReader::LastStored() const {
    return m_lastStored;
}
