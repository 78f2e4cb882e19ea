#pragma once

#include "IniParser.h"
#include "NodeArena.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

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

// Byte-wise order of unsigned bytes, a prefix first ("10" < "100" < "2"), as std::string's own; the
// loop is inline because each memcmp call went through an import, costly under Wine for names this short.
struct ByteOrder {
    bool operator()(const std::string& a, const std::string& b) const noexcept {
        const std::size_t size = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < size; ++i) {
            const auto x = static_cast<unsigned char>(a[i]);
            const auto y = static_cast<unsigned char>(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

// Hashing and equality of the reader's lookup keys, for the same reason as ByteOrder. The hash is not
// noexcept: the table then keeps each node's hash, so that neither a rehash nor a walk along a bucket
// hashes a key again.
struct ByteHash {
    std::size_t operator()(const std::string& text) const;
};
struct ByteEqual {
    bool operator()(const std::string& a, const std::string& b) const noexcept;
};

// Reads brindle.ini once, at construction, and answers questions about it afterwards.
class ConfigReader {
public:
    // Each key name as written, with the text stored for it (shared by the names that differ only in
    // case), so that a pass over the names needs no lookup, in the byte-wise order KeysOf promises.
    using KeySet = std::map<std::string, const std::string*, ByteOrder,
                            ArenaAllocator<std::pair<const std::string, const std::string*>>>;

    explicit ConfigReader(const std::string& path);
    // Also tells the observer of every line right after the line is stored, for tools that explain
    // the file: it may already ask this reader what the line left behind.
    ConfigReader(const std::string& path, IniParser::LineObserver observer, void* observerUser);
    // The containers' allocators point into this reader's arena.
    ConfigReader(const ConfigReader&) = delete;
    ConfigReader& operator=(const ConfigReader&) = delete;

    // 0: every line good; N > 0: the first bad line; -1: the file could not be opened.
    int ParseError() const;
    // Key names of a section (matched without regard to the case of A to Z), in byte-wise order.
    // Only tools and tests copy: defined here, so that the plugin, which does not, carries no code for it.
    std::set<std::string> KeysOf(const std::string& section) const {
        const KeySet* const keys = FindKeys(section);
        std::set<std::string> names;
        if (keys) {
            for (const auto& key : *keys) names.insert(names.end(), key.first);
        }
        return names;
    }
    // The names with their texts, without a copy; null when the file has no such section.
    const KeySet* FindKeys(const std::string& section) const;
    std::string Get(const std::string& section, const std::string& name,
                    const std::string& defaultValue) const {
        const std::string* const text = Find(section, name);
        return text ? *text : defaultValue;
    }
    // The stored text itself, without a copy; null when there is none.
    const std::string* Find(const std::string& section, const std::string& name) const;
    // The text the last StoreValue call left: for the observer of a key line or continuation, what
    // Find gives for that line's section and name, without the lookup. Null before any value.
    const std::string* LastStored() const;
    // strtod of the stored text; the default unless it consumed at least one character.
    double GetReal(const std::string& section, const std::string& name, double defaultValue) const {
        return ReadReal(Get(section, name, ""), defaultValue);
    }

    // The parser's value callback.
    bool StoreValue(const char* section, const char* name, const char* value);

private:
    // Nothing walks the texts in order: hashing spares each lookup a walk down a tree.
    using Values = std::unordered_map<std::string, std::string, ByteHash, ByteEqual,
                                      ArenaAllocator<std::pair<const std::string, std::string>>>;
    using KeyNames = std::map<std::string, KeySet, std::less<std::string>,
                              ArenaAllocator<std::pair<const std::string, KeySet>>>;

    int m_parseResult = 0;
    // Before the containers, which it outlives.
    NodeArena m_arena;
    Values m_values{Values::allocator_type(&m_arena)};
    KeyNames m_keyNames{KeyNames::allocator_type(&m_arena)};
    // The section of the last value stored, as the parser passed it, and its set: values come in runs
    // of one section.
    std::string m_lastSection;
    KeySet* m_lastKeys = nullptr;
    KeySet::iterator m_nextName; // in m_lastKeys: where the next name goes if it follows the last
    const std::string* m_lastStored = nullptr; // into m_values, whose nodes stay where they are
};
