#include "Config.h"

#include "ConfigText.h"
#include "IniParser.h"
#include "Platform.h"
#include "RealText.h"
#include "Utilities.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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
    const double value = ParseReal(text, &end);
    if (used) *used = static_cast<std::size_t>(end - text);
    return end != text ? value : defaultValue;
}

// In binary, whole: text mode's rules are the reader's to apply, and not to a UTF-16 file. A read
// that fails part-way leaves the file cut at a place nobody chose: it counts as not read at all.
ConfigFile ReadConfigFile(const std::string& path) {
    ConfigFile file;
    std::FILE* const stream = Platform::OpenFile(path.c_str(), "rb");
    if (!stream) return file;
    char chunk[16384];
    bool failed = false;
    for (std::size_t n;
         (n = Platform::System().readStream(stream, chunk, sizeof(chunk), &failed)) > 0 && !failed;)
        file.bytes.append(chunk, n);
    std::fclose(stream);
    if (failed) return ConfigFile();
    file.opened = true;
    return file;
}

ConfigReader::ConfigReader(const std::string& path) : ConfigReader(ReadConfigFile(path)) {}

ConfigReader::ConfigReader(ConfigFile file, IniParser::LineObserver observer, void* observerUser) {
    if (!file.opened) {
        m_parseResult = -1;
        return;
    }
    // An 8-bit file reads as the Windows C runtime's text mode gives it (CR LF becomes LF and CTRL+Z
    // ends the file), on every platform; behind a UTF-16 byte-order mark, where many characters hold
    // a 0x1A byte, the decoder applies text mode's rules to the characters instead.
    std::string& text = file.bytes;
    if (DetectConfigEncoding(text.data(), text.size()) == ConfigEncoding::Bytes) {
        ApplyTextMode(&text);
    } else {
        text = DecodeUtf16(text);
    }
    const auto store = [](void* reader, const IniParser::Value& v) {
        return static_cast<ConfigReader*>(reader)->StoreValue(v.section, v.name, v.value);
    };
    m_parseResult = IniParser::ParseText(text.data(), text.size(), store, this, observer, observerUser);
}

int ConfigReader::ParseError() const {
    return m_parseResult;
}

// FNV-1a over every byte of the name, folded.
std::size_t ConfigReader::FoldedHash::operator()(const String& name) const {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(FoldCase(c))) * 0x100000001B3ull;
    return static_cast<std::size_t>(hash);
}

bool ConfigReader::FoldedEqual::operator()(const String& a, const String& b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

// A further value of a key joins its text after a line feed, unless the text so far is empty.
bool ConfigReader::StoreValue(const char* section, const char* name, const char* value) {
    // Values come in runs under one header: the section of the last serves while it is spelt the same.
    if (!m_lastSection || m_lastSectionName != section) {
        m_lastSection = &m_sections.try_emplace(String(section, &m_memory)).first->second;
        m_lastSectionName = section;
    }
    Section& stored = *m_lastSection;
    const auto [key, added] = stored.texts.try_emplace(String(name, &m_memory));
    if (!added && key->first != name) stored.others.emplace(name);
    String& text = key->second;
    if (!text.empty()) text += '\n';
    text += value;
    return true;
}

const ConfigReader::Section* ConfigReader::FindSection(const std::string& section) const {
    const auto found = m_sections.find(String(section.data(), section.size()));
    return found == m_sections.end() ? nullptr : &found->second;
}

std::vector<ConfigReader::NamedText> ConfigReader::SortedKeys(const std::string& section) const {
    std::vector<NamedText> keys;
    if (const Section* const found = FindSection(section)) {
        keys.reserve(found->texts.size() + found->others.size());
        for (const auto& [name, text] : found->texts) keys.emplace_back(&name, &text);
        for (const String& other : found->others)
            keys.emplace_back(&other, &found->texts.find(other)->second);
        // std::string's order is byte-wise, of unsigned bytes, a prefix first.
        std::sort(keys.begin(), keys.end(),
                  [](const NamedText& a, const NamedText& b) { return *a.first < *b.first; });
    }
    return keys;
}

std::set<std::string> ConfigReader::KeysOf(const std::string& section) const {
    std::set<std::string> names;
    for (const NamedText& key : SortedKeys(section))
        names.emplace_hint(names.end(), key.first->data(), key.first->size());
    return names;
}

const char* ConfigReader::Find(const std::string& section, const std::string& name) const {
    const Section* const found = FindSection(section);
    if (!found) return nullptr;
    const auto key = found->texts.find(String(name.data(), name.size()));
    return key == found->texts.end() ? nullptr : key->second.c_str();
}

std::string ConfigReader::Get(const std::string& section, const std::string& name,
                              const std::string& defaultValue) const {
    const char* const text = Find(section, name);
    return text ? text : defaultValue;
}

double ConfigReader::GetReal(const std::string& section, const std::string& name, double defaultValue) const {
    const char* const text = Find(section, name);
    return ReadReal(text ? text : "", defaultValue);
}
