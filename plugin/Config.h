#pragma once

#include <map>
#include <set>
#include <string>

// The configuration file's full path: the game's directory followed by
// "Data\Ombrix\Plugins\brindle.ini".
std::string ConfigFilePath();

// Section and key names compare with only the letters A to Z folded: a locale's idea of case must
// not merge or split players' names.
std::string LowerCaseAscii(const std::string& text);

// Reads brindle.ini once, at construction, and answers questions about it afterwards.
class ConfigReader {
public:
    explicit ConfigReader(const std::string& path);

    // 0: every line good; N > 0: the first bad line; -1: the file could not be opened.
    int ParseError() const;
    // Key names of a section (matched without regard to the case of A to Z), in byte-wise order.
    std::set<std::string> KeysOf(const std::string& section) const;
    std::string Get(const std::string& section, const std::string& name,
                    const std::string& defaultValue) const;
    // strtod of the stored text; the default unless it consumed at least one character.
    double GetReal(const std::string& section, const std::string& name, double defaultValue) const;

    // The parser's value callback.
    bool StoreValue(const char* section, const char* name, const char* value);

private:
    int m_parseResult = 0;
    std::map<std::string, std::string> m_values;
    // std::string compares as unsigned bytes, so each set is in the byte-wise order KeysOf promises.
    std::map<std::string, std::set<std::string>> m_keyNames;
};
