#include "Config.h"

#include "ConfigText.h"
#include "IniParser.h"
#include "Platform.h"
#include "Utilities.h"

#include <cstdio>
#include <memory>

namespace {

std::string LookupKey(const std::string& section, const std::string& name) {
    return LowerCaseAscii(section) + "=" + LowerCaseAscii(name);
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
    char start[2] = {};
    const std::size_t got = std::fread(start, 1, sizeof(start), file.get());
    if (DetectConfigEncoding(start, got) == ConfigEncoding::Bytes) {
        std::rewind(file.get());
        m_parseResult = IniParser::ParseFile(file.get(), StoreValueOf, this, observer, observerUser);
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

int ConfigReader::ParseError() const {
    return m_parseResult;
}

std::set<std::string> ConfigReader::KeysOf(const std::string& section) const {
    const auto found = m_keyNames.find(LowerCaseAscii(section));
    return found == m_keyNames.end() ? std::set<std::string>() : found->second;
}

std::string ConfigReader::Get(const std::string& section, const std::string& name,
                              const std::string& defaultValue) const {
    const auto found = m_values.find(LookupKey(section, name));
    return found == m_values.end() ? defaultValue : found->second;
}

const std::string* ConfigReader::Find(const std::string& section, const std::string& name) const {
    const auto found = m_values.find(LookupKey(section, name));
    return found == m_values.end() ? nullptr : &found->second;
}

const std::string* ConfigReader::LastStored() const {
    return m_lastStored;
}

double ConfigReader::GetReal(const std::string& section, const std::string& name, double defaultValue) const {
    return ReadReal(Get(section, name, ""), defaultValue);
}

bool ConfigReader::StoreValue(const char* section, const char* name, const char* value) {
    std::string& text = m_values[LookupKey(section, name)];
    if (!text.empty()) text += '\n';
    text += value;
    m_lastStored = &text;
    m_keyNames[LowerCaseAscii(section)].insert(name);
    return true;
}
