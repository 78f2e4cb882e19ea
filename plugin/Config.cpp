#include "Config.h"

#include "ConfigText.h"
#include "IniParser.h"
#include "Platform.h"
#include "Utilities.h"

#include <cstdio>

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

double ReadReal(const char* text, double defaultValue, std::size_t* used) {
    char* end = nullptr;
    const double value = Platform::ParseReal(text, &end);
    if (used) *used = static_cast<std::size_t>(end - text);
    return end != text ? value : defaultValue;
}

// In binary, whole: text mode's rules are the reader's to apply, and not to a UTF-16 file.
ConfigFile ReadConfigFile(const std::string& path) {
    ConfigFile file;
    std::FILE* const stream = Platform::OpenFile(path.c_str(), "rb");
    if (!stream) return file;
    file.opened = true;
    char chunk[16384];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof(chunk), stream)) > 0;) file.bytes.append(chunk, n);
    std::fclose(stream);
    return file;
}

ConfigReader::ConfigReader(const std::string& path) : ConfigReader(ReadConfigFile(path)) {}

ConfigReader::ConfigReader(const ConfigFile& file, IniParser::LineObserver observer, void* observerUser) {
    if (!file.opened) {
        m_parseResult = -1;
        return;
    }
    // An 8-bit file reads as text mode gives it (on Windows CR LF becomes LF and CTRL+Z ends the
    // file); behind a UTF-16 byte-order mark, where many characters hold a 0x1A byte, the decoder
    // applies text mode's rules to the characters instead.
    std::string text;
    if (DetectConfigEncoding(file.bytes.data(), file.bytes.size()) == ConfigEncoding::Bytes) {
        text = file.bytes;
        Platform::AsTextMode(&text);
    } else {
        text = DecodeUtf16(file.bytes);
    }
    const auto store = [](void* reader, const IniParser::Value& v) {
        return static_cast<ConfigReader*>(reader)->StoreValue(v.section, v.name, v.value);
    };
    m_parseResult = IniParser::ParseText(text.data(), text.size(), store, this, observer, observerUser);
}

int ConfigReader::ParseError() const {
    return m_parseResult;
}

// A further value of a key joins its text after a line feed, unless the text so far is empty.
bool ConfigReader::StoreValue(const char* section, const char* name, const char* value) {
    Section& stored = m_sections[LowerCaseAscii(section)];
    std::string& text = stored.texts[LowerCaseAscii(name)];
    if (!text.empty()) text += '\n';
    text += value;
    stored.names.emplace(name, &text);
    return true;
}

const ConfigReader::Section* ConfigReader::FindSection(const std::string& section) const {
    const auto found = m_sections.find(LowerCaseAscii(section));
    return found == m_sections.end() ? nullptr : &found->second;
}

std::set<std::string> ConfigReader::KeysOf(const std::string& section) const {
    const Section* const found = FindSection(section);
    std::set<std::string> names;
    if (found) {
        for (const auto& named : found->names) names.insert(names.end(), named.first);
    }
    return names;
}

const char* ConfigReader::Find(const std::string& section, const std::string& name) const {
    const Section* const found = FindSection(section);
    if (!found) return nullptr;
    const auto text = found->texts.find(LowerCaseAscii(name));
    return text == found->texts.end() ? nullptr : text->second.c_str();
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
