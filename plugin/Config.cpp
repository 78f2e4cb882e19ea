#include "Config.h"

#include "ConfigText.h"
#include "IniParser.h"
#include "Platform.h"
#include "Utilities.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

namespace {

// Copied whole and lowered in place: a call per byte to grow the string cost more than the rest.
void AppendLowered(std::string& out, const char* text, std::size_t size) {
    const std::size_t from = out.size();
    out.append(text, size);
    for (std::size_t i = from; i < out.size(); ++i) {
        const char c = out[i];
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
}

// Built in one string: every lookup and every stored value forms one.
std::string LookupKey(const char* section, std::size_t sectionSize, const char* name, std::size_t nameSize) {
    std::string key;
    key.reserve(sectionSize + 1 + nameSize);
    AppendLowered(key, section, sectionSize);
    key += '=';
    AppendLowered(key, name, nameSize);
    return key;
}

// strlen and strcmp without the import; the parser's names and values are short.
std::size_t TextLength(const char* text) {
    const char* end = text;
    while (*end) ++end;
    return static_cast<std::size_t>(end - text);
}

bool SameText(const std::string& a, const char* b) {
    for (const char c : a) {
        if (*b++ != c) return false;
    }
    return *b == '\0';
}

bool StoreValueOf(void* reader, const char* section, const char* name, const char* value) {
    return static_cast<ConfigReader*>(reader)->StoreValue(section, name, value);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string ReadAll(std::FILE* file) {
    std::string bytes;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) bytes.append(chunk, n);
    return bytes;
}

} // namespace

std::string LowerCaseAscii(const std::string& text) {
    std::string lowered = text;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::string ConfigFilePath() {
    return Utilities::RuntimeDirectory() + kConfigRelativePath;
}

double ReadReal(const std::string& text, double defaultValue, std::size_t* used) {
    char* end = nullptr;
    const double value = Platform::ParseReal(text.c_str(), &end);
    if (used) *used = static_cast<std::size_t>(end - text.c_str());
    return end != text.c_str() ? value : defaultValue;
}

ConfigReader::ConfigReader(const std::string& path) : ConfigReader(path, nullptr, nullptr) {}

ConfigReader::ConfigReader(const std::string& path, IniParser::LineObserver observer, void* observerUser) {
    // Text mode: the Windows C runtime drops the CR of CR LF and ends the file at a CTRL+Z byte.
    const std::unique_ptr<std::FILE, FileCloser> file(Platform::OpenFile(path.c_str(), "r"));
    if (!file) {
        m_parseResult = -1;
        return;
    }
    // One read and a parse from memory: the C runtime's text mode gives fread the bytes it gives fgets.
    const std::string bytes = ReadAll(file.get());
    if (DetectConfigEncoding(bytes.data(), bytes.size() < 2 ? bytes.size() : 2) == ConfigEncoding::Bytes) {
        m_parseResult =
            IniParser::ParseText(bytes.data(), bytes.size(), StoreValueOf, this, observer, observerUser);
        return;
    }
    // Many characters hold a 0x1A byte in UTF-16, where text mode would end the file: the bytes are
    // read as they are, and the decoder applies text mode's rules to the characters instead.
    const std::unique_ptr<std::FILE, FileCloser> raw(Platform::OpenFile(path.c_str(), "rb"));
    if (!raw) {
        m_parseResult = -1;
        return;
    }
    const std::string text = DecodeUtf16(ReadAll(raw.get()));
    m_parseResult =
        IniParser::ParseText(text.data(), text.size(), StoreValueOf, this, observer, observerUser);
}

std::size_t ByteHash::operator()(const std::string& text) const {
    // FNV-1a: the keys are a section and a level's digits, a few bytes each.
    std::size_t hash = 14695981039346656037ull;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

bool ByteEqual::operator()(const std::string& a, const std::string& b) const noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

int ConfigReader::ParseError() const {
    return m_parseResult;
}

const ConfigReader::KeySet* ConfigReader::FindKeys(const std::string& section) const {
    const auto found = m_keyNames.find(LowerCaseAscii(section));
    return found == m_keyNames.end() ? nullptr : &found->second;
}

const std::string* ConfigReader::Find(const std::string& section, const std::string& name) const {
    const auto found = m_values.find(LookupKey(section.data(), section.size(), name.data(), name.size()));
    return found == m_values.end() ? nullptr : &found->second;
}

const std::string* ConfigReader::LastStored() const {
    return m_lastStored;
}

bool ConfigReader::StoreValue(const char* section, const char* name, const char* value) {
    const std::size_t nameSize = TextLength(name);
    std::string& text = m_values[LookupKey(section, TextLength(section), name, nameSize)];
    if (!text.empty()) text += '\n';
    text.append(value, TextLength(value));
    m_lastStored = &text;
    if (!m_lastKeys || !SameText(m_lastSection, section)) {
        std::string lowered = LowerCaseAscii(section);
        auto keys = m_keyNames.find(lowered);
        if (keys == m_keyNames.end())
            keys = m_keyNames.emplace(std::move(lowered), KeySet(KeySet::allocator_type(&m_arena))).first;
        m_lastSection = section;
        m_lastKeys = &keys->second;
        m_nextName = m_lastKeys->end();
    }
    // Files list levels in rising order, and the next level's name mostly sorts right after the
    // last one stored ("1234", "1235"): the hint spares the walk down the tree, and a wrong one
    // only costs the walk.
    m_nextName = std::next(m_lastKeys->emplace_hint(m_nextName, std::string(name, nameSize), &text));
    return true;
}
