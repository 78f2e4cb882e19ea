#pragma once

#include "IniParser.h"

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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
double ReadReal(const char* text, double defaultValue, std::size_t* used = nullptr);

// A file's bytes as read in binary, or none when it could not be opened.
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

    // 0: every line good; N > 0: the first bad line; -1: the file could not be opened.
    int ParseError() const;
    // Key names of a section (matched without regard to the case of A to Z) as written, in byte-wise
    // order; empty when there is no such section.
    std::set<std::string> KeysOf(const std::string& section) const;
    // Calls visit(name, text) for each of those names, in that order, with the text stored for it:
    // KeysOf and Find in one walk.
    template <class Visit> void ForEachKey(const std::string& section, Visit visit) const {
        for (const NamedText& key : SortedKeys(section)) visit(*key.first, *key.second);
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
    // Names hash and compare with A to Z folded, so a key is stored under its first spelling. Hashed,
    // not ordered: under Wine an ordered map of ten thousand names fills in two to three times the
    // time, its comparisons calling the C runtime's memcmp at every step; only a walk needs the
    // names in order, and sorts them then.
    struct FoldedHash {
        std::size_t operator()(const std::string& name) const;
    };
    struct FoldedEqual {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    template <class T> using FoldedMap = std::unordered_map<std::string, T, FoldedHash, FoldedEqual>;
    struct Section {
        FoldedMap<std::string> texts;           // by the name as first written: the values, one a line
        std::unordered_set<std::string> others; // the other spellings, rare: "Five" after "five"
    };
    using NamedText = std::pair<const std::string*, const std::string*>;
    const Section* FindSection(const std::string& section) const;
    std::vector<NamedText> SortedKeys(const std::string& section) const;

    int m_parseResult = 0;
    FoldedMap<Section> m_sections;
};
