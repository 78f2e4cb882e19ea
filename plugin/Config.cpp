#include "Config.h"

#include "ConfigText.h"
#include "IniParser.h"
#include "Platform.h"
#include "RealText.h"
#include "Utilities.h"

#include <cstdio>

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
    // Out of memory goes on to the load, which may try again: the file is closed first.
    try {
        for (std::size_t n;
             (n = Platform::System().readStream(stream, chunk, sizeof(chunk), &failed)) > 0 && !failed;)
            file.bytes.append(chunk, n);
    } catch (...) {
        std::fclose(stream);
        throw;
    }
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

namespace {

std::string LookupKey(const std::string& section, const std::string& name) {
    return LowerCaseAscii(section + '\0' + name);
}

} // namespace

// A further value of a key joins its text after a line feed, unless the text so far is empty.
bool ConfigReader::StoreValue(const char* section, const char* name, const char* value) {
    std::string& text = m_values[LookupKey(section, name)];
    if (!text.empty()) text += '\n';
    text += value;
    m_names[LowerCaseAscii(section)].insert(name);
    return true;
}

std::set<std::string> ConfigReader::KeysOf(const std::string& section) const {
    const auto names = m_names.find(LowerCaseAscii(section));
    return names == m_names.end() ? std::set<std::string>() : names->second;
}

const char* ConfigReader::Find(const std::string& section, const std::string& name) const {
    const auto value = m_values.find(LookupKey(section, name));
    return value == m_values.end() ? nullptr : value->second.c_str();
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
