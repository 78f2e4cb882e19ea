/*
 * Runs small INI texts through the parser and compares what its line observer was told with a
 * written-out list. Parse converts the bytes, then calls the parser with RefuseNo as value handler
 * and Record as observer; Record appends one Seen per call to the vector passed as its context
 * pointer. The tests then check the sequence, the return value and the splitting of an overlong
 * line.
 */
#include "IniParser.h"

#include "ConfigText.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// The parser's optional line observer, which the preview tool uses to explain a file, handed the
// text as the reader hands it over (CR LF already LF).
namespace {

// Record fills this by position, so the field order matters; a new field also belongs in
// operator== and PrintTo, or a mismatch in it goes unnoticed or unexplained.
struct Seen {
    int number;
    IniParser::LineKind kind;
    IniParser::BadReason reason;
    std::string text, section, name;
    bool rest;

    bool operator==(const Seen& other) const {
        return number == other.number && kind == other.kind && reason == other.reason && text == other.text &&
               section == other.section && name == other.name && rest == other.rest;
    }
};

// GoogleTest finds this by argument-dependent lookup and prints it when a comparison fails; the
// enums appear as their integer values.
void PrintTo(const Seen& s, std::ostream* out) {
    *out << s.number << " kind " << static_cast<int>(s.kind) << " reason " << static_cast<int>(s.reason)
         << " [" << s.text << "] section [" << s.section << "] name [" << s.name << "]"
         << (s.rest ? " rest" : "");
}

// The strings are copied because Parse's text buffer is gone by the time a test compares them.
void Record(void* seen, const IniParser::Line& line) {
    static_cast<std::vector<Seen>*>(seen)->push_back(
        {line.number, line.kind, line.reason, line.text, line.section, line.name, line.restOfLongerLine});
}

// Refuses the value "no", so that a refused value shows as a bad line of its own kind.
bool RefuseNo(void*, const IniParser::Value& value) {
    return std::string(value.value) != "no";
}

struct Parsed {
    int result;
    std::vector<Seen> seen;
};

Parsed Parse(const std::string& bytes, bool observe = true) {
    // As the reader hands a file's bytes to the parser.
    std::string text = bytes;
    // Comes before the size is taken, since turning CR LF into LF shortens the text.
    ApplyTextMode(&text);
    Parsed parsed{0, {}};
    parsed.result =
        observe ? IniParser::ParseText(text.data(), text.size(), RefuseNo, nullptr, Record, &parsed.seen)
                : IniParser::ParseText(text.data(), text.size(), RefuseNo, nullptr);
    return parsed;
}

using K = IniParser::LineKind;
using R = IniParser::BadReason;

TEST(IniParserObserver, HearsOfEveryLineWithWhatItWas) {
    const std::string file = "\xEF\xBB\xBF; note\r\n"
                             "\r\n"
                             "[points]\r\n"
                             "5 = 2 ; two\r\n"
                             "  6 = 3\r\n"
                             "[points\r\n"
                             "[points ; x]\r\n"
                             "words\r\n"
                             "abc ; = 1\r\n"
                             "7 = no\r\n"
                             "[other] ; fine\r\n"
                             "a:b=c\r\n";
    // A continuation keeps the name of the key above it, and a bad header leaves the section at
    // points. Of the bad lines only the refused value carries a name, as its key was read.
    const std::vector<Seen> expected = {
        {1, K::Comment, R::None, "; note", "", "", false},
        {2, K::Blank, R::None, "", "", "", false},
        {3, K::Header, R::None, "[points]", "points", "", false},
        {4, K::Key, R::None, "5 = 2 ; two", "points", "5", false},
        {5, K::Continuation, R::None, "6 = 3", "points", "5", false},
        {6, K::Bad, R::HeaderUnclosed, "[points", "points", "", false},
        {7, K::Bad, R::CommentBeforeBracket, "[points ; x]", "points", "", false},
        {8, K::Bad, R::NoSeparator, "words", "points", "", false},
        {9, K::Bad, R::CommentBeforeSeparator, "abc ; = 1", "points", "", false},
        {10, K::Bad, R::ValueRefused, "7 = no", "points", "7", false},
        {11, K::Header, R::None, "[other] ; fine", "other", "", false},
        {12, K::Key, R::None, "a:b=c", "other", "a:b", false},
    };
    const Parsed parsed = Parse(file);
    EXPECT_EQ(parsed.seen, expected);
    EXPECT_EQ(parsed.result, 6);
    EXPECT_EQ(Parse(file, false).result, 6) << "the observer changes nothing of the parse";
}

TEST(IniParserObserver, MarksTheRestOfALongLine) {
    const std::string first(IniParser::kMaxLinePiece, 'x');
    // The comment fills exactly kMaxLinePiece characters, so "7 = 3" starts a new piece, which is
    // read as a key and numbered 3 although no line feed precedes it.
    const Parsed parsed = Parse("[points]\n; " + first.substr(2) + "7 = 3\n8 = 1\n");
    // Stops here on a wrong count, because the checks below index up to 3.
    ASSERT_EQ(parsed.seen.size(), 4u);
    EXPECT_EQ(parsed.seen[1].kind, K::Comment);
    EXPECT_FALSE(parsed.seen[1].rest);
    EXPECT_EQ(parsed.seen[2], (Seen{3, K::Key, R::None, "7 = 3", "points", "7", true}));
    EXPECT_FALSE(parsed.seen[3].rest) << "a piece that ends its line leaves the next line whole";
}

} // namespace
