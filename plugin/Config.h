#pragma once

#include "IniParser.h"

#include <memory_resource>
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
        for (const NamedText& key : SortedKeys(section)) visit(key.first->c_str(), key.second->c_str());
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
    // names in order, and sorts them then. Every name, text and node comes from one arena, given back
    // at once with the reader: under Wine a heap call for each cost more than the rest of the store.
    using String = std::pmr::string;
    struct FoldedHash {
        std::size_t operator()(const String& name) const;
    };
    struct FoldedEqual {
        bool operator()(const String& a, const String& b) const;
    };
    template <class T> using FoldedMap = std::pmr::unordered_map<String, T, FoldedHash, FoldedEqual>;
    struct Section {
        using allocator_type = std::pmr::polymorphic_allocator<char>;
        explicit Section(const allocator_type& memory) : texts(memory), others(memory) {}
        Section(Section&& other, const allocator_type& memory)
            : texts(std::move(other.texts), memory), others(std::move(other.others), memory) {}
        FoldedMap<String> texts;                // by the name as first written: the values, one a line
        std::pmr::unordered_set<String> others; // the other spellings, rare: "Five" after "five"
    };
    using NamedText = std::pair<const String*, const String*>;
    const Section* FindSection(const std::string& section) const;
    std::vector<NamedText> SortedKeys(const std::string& section) const;

    int m_parseResult = 0;
    std::pmr::monotonic_buffer_resource m_memory;
    FoldedMap<Section> m_sections{&m_memory};
    Section* m_lastSection = nullptr;
    String m_lastSectionName{&m_memory};
};
