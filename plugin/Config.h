#pragma once

#include "IniParser.h"

#include <map>
#include <set>
#include <string>

// Where the configuration file lies below the game's directory.
constexpr char kConfigRelativePath[] = "Data\\Ombrix\\Plugins\\brindle.ini";

// The configuration file's full path: the game's directory followed by
// "Data\Ombrix\Plugins\brindle.ini".
std::string ConfigFilePath();

// Section and key names compare with only the letters A to Z folded (FoldCase).
std::string LowerCaseAscii(const std::string& text);

// The number that GetReal reads from the start of text, or the default unless at least one
// character was consumed; used, when given, receives the count of bytes consumed.
double ReadReal(const char* text, double defaultValue, std::size_t* used = nullptr);

// A file's bytes as read in binary, or none when it could not be opened or read to its end.
struct ConfigFile {
    bool opened = false;
    std::string bytes;
};
ConfigFile ReadConfigFile(const std::string& path);

// Reads brindle.ini once, at construction, and answers questions about it afterwards.
class ConfigReader {
public:
    explicit ConfigReader(const std::string& path);
    // From bytes already read, turned as the plugin turns the file's (text mode, UTF-16). The
    // observer, when given, hears of every line right after it is stored, for tools that explain the
    // file: it may already ask this reader what the line left behind.
    explicit ConfigReader(ConfigFile file, IniParser::LineObserver observer = nullptr,
                          void* observerUser = nullptr);
    ConfigReader(const ConfigReader&) = delete;
    ConfigReader& operator=(const ConfigReader&) = delete;

    // 0: every line good; N > 0: the first bad line; -1: the file could not be opened or read.
    int ParseError() const;
    // Key names of a section (matched without regard to the case of A to Z) as written, in byte-wise
    // order; empty when there is no such section.
    std::set<std::string> KeysOf(const std::string& section) const;
    // Calls visit(name, text) for each of those names, in that order, with the text stored for it:
    // KeysOf and Find in one walk.
    template <class Visit> void ForEachKey(const std::string& section, Visit visit) const {
        const auto names = m_names.find(LowerCaseAscii(section));
        if (names == m_names.end()) return;
        for (const std::string& name : names->second) visit(name.c_str(), Find(section, name));
    }
    std::string Get(const std::string& section, const std::string& name,
                    const std::string& defaultValue) const;
    // The stored text itself, without a copy; null when there is none.
    const char* Find(const std::string& section, const std::string& name) const;
    // strtod of the stored text; the default unless it consumed at least one character.
    double GetReal(const std::string& section, const std::string& name, double defaultValue) const;

    // A value as the parser hands it over; always true.
    bool StoreValue(const char* section, const char* name, const char* value);

private:
    int m_parseResult = 0;
    // Both keyed by lower-cased names: a value by its section and name joined with a NUL byte, which
    // neither can hold; a section's names as written, in byte-wise order, for the walk.
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::set<std::string>> m_names;
};
