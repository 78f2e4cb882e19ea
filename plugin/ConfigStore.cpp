#include "Config.h"

#include "ConfigNames.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

// The reader's store: what the parser hands over for each value, kept in a table of keys. Built for
// speed in brindle.dll, as the parser is: it runs for every key of the file.

using namespace ConfigNames;

std::size_t ConfigReader::SlotsFor(std::size_t keys) {
    std::size_t slots = 64;
    while (3 * slots < 4 * keys) slots *= 2;
    return slots;
}

const char* ConfigReader::Find(const std::string& section, const std::string& name) const {
    const uint32_t index = FindSection(section);
    if (index == kNone) return nullptr;
    if (m_slots.empty()) BuildSlots();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = HashName(index, name.data(), name.size()) & mask; m_slots[at] != 0;
         at = (at + 1) & mask) {
        if (Matches(m_slots[at] - 1, index, name.data(), name.size()))
            return TextOf(m_entries[m_slots[at] - 1]);
    }
    return nullptr;
}

uint32_t ConfigReader::AddChars(const char* text, std::size_t size) {
    if (m_charsSize + size + 1 > m_charsCapacity) {
        if (m_charsSize + size + 1 >= kOwnChars) throw std::bad_alloc();
        std::size_t capacity = m_charsCapacity < 256 ? 256 : 2 * m_charsCapacity;
        if (capacity < m_charsSize + size + 1) capacity = m_charsSize + size + 1;
        std::unique_ptr<char[]> chars(new char[capacity]);
        if (m_charsSize != 0) std::memcpy(chars.get(), m_chars.get(), m_charsSize);
        m_chars = std::move(chars);
        m_charsCapacity = capacity;
    }
    char* const to = m_chars.get() + m_charsSize;
    for (std::size_t i = 0; i < size; ++i) to[i] = text[i];
    to[size] = '\0';
    const auto offset = static_cast<uint32_t>(m_charsSize);
    m_charsSize += size + 1;
    return offset | kOwnChars;
}

// In the text when the parser says it stays there and it lies there, else a copy.
uint32_t ConfigReader::Keep(const char* text, std::size_t size, bool stays) {
    const char* const from = m_text.data();
    if (stays && m_inText && text >= from && text + size < from + m_text.size() + 1)
        return static_cast<uint32_t>(text - from);
    return AddChars(text, size);
}

bool ConfigReader::Matches(std::size_t key, uint32_t section, const char* name, std::size_t size) const {
    return SectionOf(key) == section && SameFolded(Chars(m_entries[key].name), name, size);
}

void ConfigReader::InsertSlots(std::size_t size) const {
    std::vector<uint32_t> slots(size, 0);
    const std::size_t mask = slots.size() - 1;
    for (uint32_t key = 0; key < m_entries.size(); ++key) {
        const uint32_t name = m_entries[key].name;
        std::size_t at = HashName(SectionOf(key), Chars(name), NameSize(name)) & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = key + 1;
    }
    m_slots.swap(slots);
}

void ConfigReader::BuildSlots() const {
    InsertSlots(SlotsFor(m_slotsHint > m_entries.size() ? m_slotsHint : m_entries.size()));
}

// A name of digits only that spells a number above every key's so far, all of which are such names:
// it cannot be one of them, in any section, and needs no lookup.
bool ConfigReader::ComesInOrder(const char* name, std::size_t size) {
    if (size == 0 || size > 9) return false;
    uint32_t number = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        number = number * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    if (!m_entries.empty() && number <= m_lastInOrder) return false;
    m_lastInOrder = number;
    return true;
}

// A further value joins the text after a line feed, unless the text so far is empty.
void ConfigReader::AddValue(Entry& entry, const IniParser::Value& value) {
    if (entry.text & kMerged) {
        std::string& text = m_merged[entry.text & ~kMerged];
        if (!text.empty()) text += '\n';
        text.append(value.value, value.valueSize);
    } else if (*Chars(entry.text) == '\0') {
        entry.text = Keep(value.value, value.valueSize, value.valueStays);
    } else {
        std::string text = Chars(entry.text);
        text += '\n';
        text.append(value.value, value.valueSize);
        entry.text = static_cast<uint32_t>(m_merged.size()) | kMerged;
        m_merged.push_back(std::move(text));
    }
}

bool ConfigReader::StoreValue(const char* section, const char* name, const char* value) {
    return Store({section, name, std::strlen(name), value, std::strlen(value), true, false, false});
}

void ConfigReader::AddKey(uint32_t section, const IniParser::Value& value) {
    const uint32_t nameAt = Keep(value.name, value.nameSize, value.nameStays);
    const uint32_t textAt = Keep(value.value, value.valueSize, value.valueStays);
    if (m_firstSection == kNone) m_firstSection = section;
    if (m_keySections.empty() && section != m_firstSection)
        m_keySections.assign(m_entries.size(), m_firstSection);
    if (!m_keySections.empty()) m_keySections.push_back(section);
    if (!m_keySpellings.empty()) m_keySpellings.push_back(kNone);
    // Filled in place: an entry put together on the stack was read back as one word before
    // its two halves had landed, a stall on every key.
    Entry& added = m_entries.emplace_back();
    added.name = nameAt;
    added.text = textAt;
    m_lastStored = Chars(textAt);
}

bool ConfigReader::Store(const IniParser::Value& value) {
    const char* const name = value.name;
    const std::size_t nameSize = value.nameSize;
    const uint32_t index =
        value.newSection || m_lastSection == kNone ? SectionIndex(value.section) : m_lastSection;
    // Levels listed in rising order, as most files list them, are stored without the key table; the
    // first key out of that order makes it.
    if (m_slots.empty()) {
        if (ComesInOrder(name, nameSize)) {
            AddKey(index, value);
            return true;
        }
        BuildSlots();
    }
    if (4 * (m_entries.size() + 1) > 3 * m_slots.size()) InsertSlots(2 * m_slots.size());
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = HashName(index, name, nameSize) & mask;
    while (m_slots[at] != 0 && !Matches(m_slots[at] - 1, index, name, nameSize)) at = (at + 1) & mask;

    if (m_slots[at] == 0) {
        AddKey(index, value);
        m_slots[at] = static_cast<uint32_t>(m_entries.size());
        return true;
    }

    const std::size_t key = m_slots[at] - 1;
    Entry& entry = m_entries[key];
    // Each spelling is listed once: look among this key's own, mostly one.
    bool listed = SameBytes(Chars(entry.name), name, nameSize);
    if (!listed && m_keySpellings.empty()) m_keySpellings.assign(m_entries.size(), kNone);
    uint32_t* last = listed ? nullptr : &m_keySpellings[key];
    for (; !listed && *last != kNone; last = &m_spellings[*last].next)
        listed = SameBytes(Chars(m_spellings[*last].name), name, nameSize);
    if (!listed) {
        const uint32_t nameAt = Keep(name, nameSize, value.nameStays);
        *last = static_cast<uint32_t>(m_spellings.size());
        m_spellings.push_back({nameAt, kNone});
    }
    AddValue(entry, value);
    m_lastStored = TextOf(entry);
    return true;
}
