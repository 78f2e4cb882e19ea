#pragma once

#include "IniParser.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>

// Where the configuration file lies below the game's directory.
constexpr char kConfigRelativePath[] = "Data\\Ombrix\\Plugins\\brindle.ini";

// The configuration file's full path: the game's directory followed by
// "Data\Ombrix\Plugins\brindle.ini".
std::string ConfigFilePath();

// Section and key names compare with only the letters A to Z folded: a locale's idea of case must
// not merge or split players' names.
std::string LowerCaseAscii(const std::string& text);

// The number that GetReal reads from the start of text, or the default unless at least one
// character was consumed; used, when given, receives the count of bytes consumed.
double ReadReal(const std::string& text, double defaultValue, std::size_t* used = nullptr);

// Reads brindle.ini once, at construction, and answers questions about it afterwards.
class ConfigReader {
public:
    explicit ConfigReader(const std::string& path);
    // Also tells the observer of every line right after the line is stored, for tools that explain
    // the file: it may already ask this reader what the line left behind.
    ConfigReader(const std::string& path, IniParser::LineObserver observer, void* observerUser);

    // 0: every line good; N > 0: the first bad line; -1: the file could not be opened.
    int ParseError() const;
    // Key names of a section (matched without regard to the case of A to Z), in byte-wise order.
    std::set<std::string> KeysOf(const std::string& section) const;
    std::string Get(const std::string& section, const std::string& name,
                    const std::string& defaultValue) const;
    // The stored text itself, without a copy; null when there is none.
    const std::string* Find(const std::string& section, const std::string& name) const;
    // The text the last StoreValue call left: for the observer of a key line or continuation, what
    // Find gives for that line's section and name, without the lookup. Null before any value.
    const std::string* LastStored() const;
    // strtod of the stored text; the default unless it consumed at least one character.
    double GetReal(const std::string& section, const std::string& name, double defaultValue) const;

    // The parser's value callback.
    bool StoreValue(const char* section, const char* name, const char* value);

private:
    int m_parseResult = 0;
    std::map<std::string, std::string> m_values;
    // std::string compares as unsigned bytes, so each set is in the byte-wise order KeysOf promises.
    std::map<std::string, std::set<std::string>> m_keyNames;
    const std::string* m_lastStored = nullptr; // into m_values, whose entries stay where they are
};
