#pragma once

#include "IniParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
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

// Byte-wise order of unsigned bytes, a prefix first ("10" < "100" < "2"), as std::string's own; a
// loop rather than memcmp, whose import costs more under Wine than comparing names this short.
bool ByteBefore(const char* a, std::size_t aSize, const char* b, std::size_t bSize);

// A key name as written, with the text stored for it (shared by the names that differ only in the
// case of A to Z); both are the reader's, and stay put until its next StoreValue. The name's length
// is measured only when asked: the table build reads most names without it.
struct KeyName {
    const char* name;
    const char* text;
    std::size_t size() const { return std::strlen(name); }
};

// Reads brindle.ini once, at construction, and answers questions about it afterwards. Texts come back
// as C strings (a value never holds a NUL byte), null when there is none.
class ConfigReader {
public:
    explicit ConfigReader(const std::string& path);
    // Also tells the observer of every line right after the line is stored, for tools that explain
    // the file: it may already ask this reader what the line left behind.
    ConfigReader(const std::string& path, IniParser::LineObserver observer, void* observerUser);
    ~ConfigReader();
    ConfigReader(const ConfigReader&) = delete;
    ConfigReader& operator=(const ConfigReader&) = delete;

    // 0: every line good; N > 0: the first bad line; -1: the file could not be opened.
    int ParseError() const;
    // Key names of a section (matched without regard to the case of A to Z), in byte-wise order.
    // Only tools and tests copy: defined here, so that the plugin, which does not, carries no code for it.
    std::set<std::string> KeysOf(const std::string& section) const {
        std::set<std::string> names;
        ForEachName(section, [&names](const KeyName& key) { names.emplace(key.name); });
        return names;
    }
    // Calls visit(const KeyName&) once for each name of a section as written: keys in the order the
    // file first gives them, each followed by its other spellings. No order is kept up while storing.
    template <class Visit> void ForEachName(const std::string& section, Visit visit) const {
        const uint32_t index = FindSection(section);
        if (index == kNone) return;
        for (std::size_t key = 0; key < m_entries.size(); ++key) {
            if (SectionOf(key) != index) continue;
            const Entry& entry = m_entries[key];
            const char* const text = TextOf(entry);
            visit(KeyName{Chars(entry.name), text});
            for (uint32_t other = SpellingsOf(key); other != kNone; other = m_spellings[other].next)
                visit(KeyName{Chars(m_spellings[other].name), text});
        }
    }
    std::string Get(const std::string& section, const std::string& name,
                    const std::string& defaultValue) const {
        const char* const text = Find(section, name);
        return text ? text : defaultValue;
    }
    // The stored text itself, without a copy.
    const char* Find(const std::string& section, const std::string& name) const;
    // The text the last StoreValue call left: for the observer of a key line or continuation, what
    // Find gives for that line's section and name, without the lookup. Null before any value.
    const char* LastStored() const;
    // strtod of the stored text; the default unless it consumed at least one character.
    double GetReal(const std::string& section, const std::string& name, double defaultValue) const {
        return ReadReal(Get(section, name, "").c_str(), defaultValue);
    }

    // A value as the parser would hand it over, for tests; always true.
    bool StoreValue(const char* section, const char* name, const char* value);
    // The parser's value callback; always true.
    bool Store(const IniParser::Value& value);

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Where a name or text lies: an offset into m_text, or with kOwnChars into m_chars for the few
    // that do not stay in the text; a text with kMerged is m_merged's, once several values make it.
    static constexpr uint32_t kOwnChars = 0x40000000;
    static constexpr uint32_t kMerged = 0x80000000;

    // One key: a section and a name without regard to the case of A to Z; its name's first spelling
    // and its text. Eight bytes and no allocation of its own: a key for every level touches less
    // fresh memory that way. Its section and further spellings are kept beside the keys only once
    // a file has them (SectionOf, SpellingsOf).
    struct Entry {
        uint32_t name;
        uint32_t text;
    };
    // A further spelling of a key: "Five" after "five".
    struct Spelling {
        uint32_t name;
        uint32_t next;
    };

    static std::size_t SlotsFor(std::size_t keys);
    uint32_t FindSection(const std::string& section) const {
        return FindSection(section.data(), section.size());
    }
    uint32_t FindSection(const char* section, std::size_t size) const;
    uint32_t SectionIndex(const char* section);
    void InsertSection(uint32_t index);
    const char* Chars(uint32_t at) const {
        return at & kOwnChars ? m_chars.get() + (at & ~kOwnChars) : m_text.data() + at;
    }
    const char* TextOf(const Entry& entry) const {
        return entry.text & kMerged ? m_merged[entry.text & ~kMerged].c_str() : Chars(entry.text);
    }
    std::size_t NameSize(uint32_t at) const {
        const char* const name = Chars(at);
        std::size_t size = 0;
        while (name[size] != '\0') ++size;
        return size;
    }
    uint32_t SectionOf(std::size_t key) const {
        return m_keySections.empty() ? m_firstSection : m_keySections[key];
    }
    uint32_t SpellingsOf(std::size_t key) const {
        return m_keySpellings.empty() ? kNone : m_keySpellings[key];
    }
    bool Matches(std::size_t key, uint32_t section, const char* name, std::size_t size) const;
    uint32_t AddChars(const char* text, std::size_t size);
    uint32_t Keep(const char* text, std::size_t size, bool stays);
    void AddValue(Entry& entry, const IniParser::Value& value);
    void AddKey(uint32_t section, const IniParser::Value& value);
    bool ComesInOrder(const char* name, std::size_t size);
    // The key table with room for size keys' slots, holding every key; BuildSlots sizes it.
    void InsertSlots(std::size_t size) const;
    void BuildSlots() const;

    int m_parseResult = 0;
    // The file's text, cut apart by the parser; most names and values are read where they lie.
    std::string m_text;
    bool m_inText = false;
    // The rest, in a buffer of its own rather than a string: appending to it is a short copy.
    std::unique_ptr<char[]> m_chars;
    std::size_t m_charsSize = 0;
    std::size_t m_charsCapacity = 0;
    std::vector<Entry> m_entries;
    // The section of every key, once a second section has keys; until then all are m_firstSection's.
    std::vector<uint32_t> m_keySections;
    uint32_t m_firstSection = kNone;
    // Beside every key its first further spelling in m_spellings (else kNone), once one has any.
    std::vector<uint32_t> m_keySpellings;
    std::vector<Spelling> m_spellings;
    std::vector<std::string> m_merged;
    std::vector<std::string> m_sections;  // their names, lowered
    std::vector<uint32_t> m_sectionSlots; // open addressing over m_sections, as m_slots over the keys
    // Open addressing over m_entries: index + 1, 0 when free; a power of two in size, at most 3/4 full.
    // Made only once a key comes out of rising order, or a lookup needs it; then sized for
    // m_slotsHint keys, a file of short lines, or for all so far.
    mutable std::vector<uint32_t> m_slots;
    std::size_t m_slotsHint = 0;
    // While there is no table: the number the last key's name spells.
    uint32_t m_lastInOrder = 0;
    // The section of the last value stored: the parser says when a header changes it.
    uint32_t m_lastSection = kNone;
    const char* m_lastStored = nullptr;
};
