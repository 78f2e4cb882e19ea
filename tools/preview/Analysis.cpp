#include "ByteChecks.h"
#include "Preview.h"
#include "Utf8.h"

#include "Config.h"
#include "ConfigText.h"
#include "IDebugLog.h"
#include "IniParser.h"
#include "PointsTable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

namespace Preview {
namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string FirstLine(const char* text) {
    return std::string(text, std::strcspn(text, "\n"));
}

// A key name that stands for a level the table has.
bool ReadsAsLevel(const std::string& name, int32_t* level) {
    return ReadLevelKey(name.c_str(), level) && *level >= kFirstLevel && *level <= kLastLevel;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits alone, as a level's key is written.
bool IsNumber(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text) {
        if (!IsDigit(*text)) return false;
    }
    return true;
}

// A line the table's build logs about a key of [points], with the rule the key broke and the fix
// where it is plain.
struct Logged {
    std::string line;        // as the plugin formats it
    std::string explanation; // the rule, then the fix
    int at = 0;              // the file's line the key's value comes from; 0 when unknown
    int level = 0;           // the table's level the key names, when it names one
};

// The digits a player meant by a name that is no number to the plugin: "Level5", "level 10",
// "lvl_20", full-width "１０" (U+FF10 to U+FF19, as East Asian input methods type them). Empty when
// it is not that.
std::string MeantDigits(const std::string& name, bool* fullWidth) {
    std::size_t i = 0;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    while (i < name.size() && (isLetter(name[i]) || std::strchr(" _-.#", name[i]))) ++i;
    std::string digits;
    *fullWidth = false;
    while (i < name.size()) {
        const unsigned char third = i + 2 < name.size() ? static_cast<unsigned char>(name[i + 2]) : 0;
        if (IsDigit(name[i])) {
            digits += name[i++];
        } else if (name.compare(i, 2, "\xEF\xBC") == 0 && third >= 0x90 && third <= 0x99) {
            digits += static_cast<char>('0' + (third - 0x90));
            *fullWidth = true;
            i += 3;
        } else {
            return "";
        }
    }
    return digits;
}

constexpr char kLevelRule[] = "a level key is the level's number in digits, from 2 to 10000";
constexpr char kPointsRule[] = "a level gives from 0 to 255 points";

std::string LevelNameFix(const std::string& name, const std::string& value) {
    bool fullWidth = false;
    const std::string digits = MeantDigits(name, &fullWidth);
    int32_t level = 0;
    if (digits.empty() || !ReadLevelKey(digits.c_str(), &level) || level < kFirstLevel || level > kLastLevel)
        return "";
    return std::string(fullWidth ? ", and these are full-width digits" : "") + "; write " +
           LevelKeyName(level) + " = " + value;
}

// What to write instead of a value the plugin logs as invalid. Its line shows the value as "%.f"
// does, rounded to a whole number, and -1 for one it cannot read at all.
std::string PointsFix(int32_t level, const std::string& value) {
    const std::string key = LevelKeyName(level);
    std::size_t used = 0;
    const double number = ReadReal(value.c_str(), -1.0, &used);
    if (value.empty()) return "; the value is empty: write a number, such as " + key + " = 1.5";
    if (used == 0 && (value[0] == '"' || value[0] == '\'')) {
        std::string inside = value.substr(1);
        if (!inside.empty() && inside.back() == value[0]) inside.pop_back();
        return "; the plugin takes no quotes: write " + key + " = " + inside;
    }
    if (used == 0 || number != number) return "; " + Quoted(value) + " is not a number: write it as 1.5";
    const std::string written = value.substr(0, used);
    const std::size_t percent = value.find_first_not_of(" ", used);
    if (percent != std::string::npos && value[percent] == '%')
        return "; points are not a percentage: write " + RateText(number / 100) + " for " + written + "%";
    const std::string shown = Format("%.f", number);
    if (written != shown && written.find_first_of(".eE") != std::string::npos)
        return "; the plugin's line shows " + written + " rounded to a whole number, " + shown;
    return "";
}

// The line the table's build logs for the key, through the same formatter as the log; a key name
// is shorter than a line, so the log's buffer never cuts it.
Logged ExpectedLine(const char* name, const char* text) {
    Logged logged;
    int32_t level = 0;
    if (!ReadLevelKey(name, &level)) {
        logged.line = Format("Invalid level key: %s", name);
        logged.explanation = kLevelRule + LevelNameFix(name, FirstLine(text));
        return logged;
    }
    const double value = ReadReal(text, -1.0);
    if (level < kFirstLevel || level > kLastLevel) {
        logged.line = Format("Invalid level key %d", level);
        logged.explanation = std::string("the table has levels 2 to 10000") +
                             (level == 1           ? ", and level 1 is where every character starts"
                              : level > kLastLevel ? "; past level 10000 every level gives 1 point"
                                                   : "");
    } else if (!IsValidPoints(value)) {
        logged.line = Format("Invalid points value %.f for level %d", value, level);
        logged.level = level;
        logged.explanation = kPointsRule + PointsFix(level, FirstLine(text));
    }
    return logged;
}

// Reads the file through the plugin's own reader and hears of every line, asking the reader what each
// line left behind; nothing here knows the reader's rules.
class Analysis {
public:
    // nulBytesTold: the file's encoding explains its NUL bytes already.
    Analysis(ConfigFile file, bool nulBytesTold, Result* result)
        : m_result(result), m_nulBytesTold(nulBytesTold), m_reader(std::move(file), &Analysis::OnLine, this) {
    }

    const ConfigReader& Reader() const { return m_reader; }

    // What the table's build will log about each key of [points], in its order, at the key's line.
    std::vector<Logged> ExpectedLines() const {
        std::vector<Logged> lines;
        m_reader.ForEachKey(kPointsSection, [&](const char* name, const char* text) {
            Logged logged = ExpectedLine(name, text);
            if (logged.line.empty()) return;
            const auto at = m_valueLine.find(LowerCaseAscii(name));
            logged.at = at == m_valueLine.end() ? 0 : at->second.line;
            lines.push_back(std::move(logged));
        });
        return lines;
    }
    // Whether a section, a key name, a value or a bad line holds bytes that are not UTF-8: what the
    // plugin keeps, unlike comments.
    bool NonUtf8InText() const { return m_nonUtf8InText; }
    // Lines that are a section header or a key of digits, as a brindle.ini's are, and the other
    // lines that are no comment or blank: "Note: text" reads as a key too.
    int64_t SettingLines() const { return m_settingLines; }
    int64_t OtherLines() const { return m_otherLines; }
    int Lines() const { return m_editorLine; }

private:
    static void OnLine(void* self, const IniParser::Line& line) { static_cast<Analysis*>(self)->See(line); }

    void See(const IniParser::Line& line) {
        if (!line.restOfLongerLine) ++m_editorLine;
        if (line.kind == IniParser::LineKind::Header ||
            (line.kind == IniParser::LineKind::Key && IsNumber(line.name)))
            ++m_settingLines;
        else if (line.kind == IniParser::LineKind::Bad || line.kind == IniParser::LineKind::Key)
            ++m_otherLines;
        if (!m_nonUtf8InText) {
            switch (line.kind) {
            case IniParser::LineKind::Header:
                m_nonUtf8InText = !IsUtf8(line.section);
                break;
            case IniParser::LineKind::Key:
            case IniParser::LineKind::Continuation:
                m_nonUtf8InText = !IsUtf8(line.name) || !IsUtf8(line.value);
                break;
            case IniParser::LineKind::Bad:
                m_nonUtf8InText = !IsUtf8(line.text);
                break;
            case IniParser::LineKind::Blank:
            case IniParser::LineKind::Comment:
                break;
            }
        }
        if (line.nulByte && !m_nulBytesTold && m_lastNulLine != m_editorLine) {
            m_lastNulLine = m_editorLine;
            if (!Full(ProblemKind::FileBytes))
                Add(ProblemKind::FileBytes,
                    std::string("a NUL byte: the plugin reads this line only up to it") +
                        (line.text[0] ? ", as " + Quoted(line.text) : ", as a blank line") +
                        "; delete it, or save the file as UTF-8 if it was saved as Unicode");
        }
        if (line.kind == IniParser::LineKind::Bad) {
            if (Full(ProblemKind::BadLine)) return;
            std::string text = "bad line " + Quoted(line.text) + ", skipped: " + Reason(line);
            if (line.restOfLongerLine) text += LongLineNote();
            Add(ProblemKind::BadLine, text);
            return;
        }
        const bool meaningful = line.kind == IniParser::LineKind::Key ||
                                line.kind == IniParser::LineKind::Header ||
                                line.kind == IniParser::LineKind::Continuation;
        if (line.restOfLongerLine && meaningful && m_lastLongLine != m_editorLine) {
            m_lastLongLine = m_editorLine;
            if (!Full(ProblemKind::BadLine))
                Add(ProblemKind::BadLine,
                    "the plugin reads " + Quoted(line.text) + " as a line of its own" + LongLineNote());
        }
        if (line.kind != IniParser::LineKind::Key && line.kind != IniParser::LineKind::Continuation) return;
        if (LowerCaseAscii(line.section) != kPointsSection) {
            if (line.kind == IniParser::LineKind::Key) SeeKeyElsewhere(line);
            return;
        }
        NoteValueLine(line);
        SeeValue(line);
    }

    // The line that the stored value of a key of [points] comes from, for the plugin's lines about
    // it: the first that gave it a value, or one that filled an empty value in.
    void NoteValueLine(const IniParser::Line& line) {
        const char* const found = m_reader.Find(line.section, line.name);
        if (!found || std::strcmp(found, line.value) != 0) return;
        const auto known = m_valueLine.find(LowerCaseAscii(line.name));
        if (known != m_valueLine.end() && !known->second.empty) return;
        m_valueLine[LowerCaseAscii(line.name)] = {m_editorLine, line.value[0] == '\0'};
    }

    void SeeKeyElsewhere(const IniParser::Line& line) {
        int32_t level = 0;
        if (!ReadLevelKey(line.name, &level) || Full(ProblemKind::UnreadKey)) return;
        const std::string where = line.section[0] == '\0'
                                      ? "stands before any section header"
                                      : "is in section [" + std::string(line.section) + "]";
        std::string hint;
        const std::string section = line.section;
        const std::size_t first = section.find_first_not_of(" \t");
        const std::size_t last = section.find_last_not_of(" \t");
        if (first != std::string::npos &&
            LowerCaseAscii(section.substr(first, last - first + 1)) == kPointsSection)
            hint = " (spaces inside the brackets count)";
        Add(ProblemKind::UnreadKey, "key " + Quoted(line.name) + " " + where +
                                        ", so the plugin never reads it: levels go below [points]" + hint);
    }

    // Whether the line's value is the text the table reads comes from what the reader stored.
    void SeeValue(const IniParser::Line& line) {
        if (line.value[0] == '\0') return;
        // The reader has just stored this line's value. A key given a million times holds a text that
        // long: look, but do not copy.
        const char* const found = m_reader.Find(line.section, line.name);
        if (!found || std::strcmp(found, line.value) != 0) {
            if (Full(ProblemKind::UnreadKey)) {
                // No message of this kind is built any more, and none needs the lines.
                m_countedLine.clear();
                return;
            }
            const std::string lookup = LowerCaseAscii(line.name);
            const std::string stored = found ? FirstLine(found) : std::string();
            const auto counted = m_countedLine.find(lookup);
            const std::string from =
                counted == m_countedLine.end() ? "" : " from line " + std::to_string(counted->second);
            if (line.kind == IniParser::LineKind::Continuation) {
                Add(ProblemKind::UnreadKey, "indented, so the plugin takes " + Quoted(line.text) +
                                                " as a further value of key " + Quoted(line.name) +
                                                ", which it never reads (it reads " + Quoted(stored) + from +
                                                "); remove the indentation");
            } else {
                Add(ProblemKind::UnreadKey,
                    "key " + Quoted(line.name) + " already has the value " + Quoted(stored) + from +
                        "; the plugin reads only that one, so this value is never used");
            }
            return;
        }
        // This line's value is the one the reader hands out for the key.
        const std::string lookup = LowerCaseAscii(line.name);
        if (!FullAlready(ProblemKind::UnreadKey)) m_countedLine[lookup] = m_editorLine;
        int32_t level = 0;
        if (!ReadsAsLevel(line.name, &level)) return;
        if (lookup != LevelKeyName(level)) {
            if (Full(ProblemKind::UnreadKey)) return;
            std::string fix;
            const std::string name = line.name;
            const std::size_t dash = name.find('-');
            if (dash != std::string::npos && dash + 1 < name.size() && IsDigit(name[dash + 1]))
                fix = "; one key per level: " + LevelKeyName(level) + " = " + FirstLine(line.value) +
                      " sets levels " + std::to_string(level) + " and up, up to the next level listed";
            Add(ProblemKind::UnreadKey,
                "key " + Quoted(line.name) + " reads as level " + std::to_string(level) +
                    ", but the plugin looks that level up as " + Quoted(LevelKeyName(level)) +
                    ", so this value is never used" + fix,
                level);
            return;
        }
        const std::string value = line.value;
        std::size_t used = 0;
        const double number = ReadReal(value.c_str(), -1.0, &used);
        if (!IsValidPoints(number)) return; // the plugin logs it
        if (used == 0 || used >= value.size() || Full(ProblemKind::IgnoredText)) return;
        const std::string number_text = value.substr(0, used);
        const std::string rest = value.substr(used);
        std::string fix;
        const std::size_t mark = rest.find_first_not_of(' ');
        std::size_t fractionUsed = 0;
        const double denominator = rest[0] == '/' ? ReadReal(rest.c_str() + 1, 0.0, &fractionUsed) : 0.0;
        std::size_t grouped =
            0; // groups of three digits after a space or an apostrophe, and their separators
        while (grouped + 3 < rest.size() && (rest[grouped] == ' ' || rest[grouped] == '\'') &&
               IsDigit(rest[grouped + 1]) && IsDigit(rest[grouped + 2]) && IsDigit(rest[grouped + 3]) &&
               (grouped + 4 == rest.size() || !IsDigit(rest[grouped + 4])))
            grouped += 4;
        if (rest[0] == ',' && rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9')
            fix = "use a dot for decimals (" + number_text + "." + rest.substr(1) + ")";
        else if (mark != std::string::npos && rest[mark] == '%')
            fix =
                "points are not a percentage: write " + RateText(number / 100) + " for " + number_text + "%";
        else if (denominator > 0 && fractionUsed > 0)
            fix = "the plugin takes no fractions: write " + RateText(number / denominator) + " for " +
                  number_text + rest.substr(0, 1 + fractionUsed);
        else if (grouped > 0 && IsDigit(number_text.back())) {
            std::string digits = number_text;
            for (std::size_t i = 0; i < grouped; i += 4) digits += rest.substr(i + 1, 3);
            const double meant = ReadReal(digits.c_str(), -1.0);
            fix = IsValidPoints(meant) ? "digits are never grouped: write " + RateText(meant)
                                       : "digits are never grouped, and " + digits +
                                             " is more than a level can give: write a number from 0 to 255";
        } else if (rest[0] == ';')
            fix = "a comment needs a space before the \";\"";
        else if (std::strchr(".eE+-xX", rest[0]) || IsDigit(rest[0]))
            fix = "not a number as written: the plugin reads " + number_text + " and ignores " +
                  Quoted(rest) + "; write a number such as 1.5";
        else
            fix = "the plugin ignores " + Quoted(rest) + "; put \" ;\" before a comment";
        Add(ProblemKind::IgnoredText,
            "value " + Quoted(value) + " of key " + Quoted(line.name) + " read as " + number_text + ": " +
                fix,
            level);
    }

    static std::string Reason(const IniParser::Line& line) {
        switch (line.reason) {
        case IniParser::BadReason::HeaderUnclosed:
            return "a section header needs a closing \"]\"";
        case IniParser::BadReason::CommentBeforeBracket:
            return "an inline comment (\";\" after white space) starts before the closing \"]\"";
        case IniParser::BadReason::NoSeparator:
            return "neither \"=\" nor \":\", so it is no key, section header or comment";
        case IniParser::BadReason::CommentBeforeSeparator:
            return "an inline comment (\";\" after white space) starts before any \"=\" or \":\"";
        case IniParser::BadReason::ValueRefused:
        case IniParser::BadReason::None:
            break;
        }
        return "its value was refused";
    }

    std::string LongLineNote() const {
        return " (it is the rest of line " + std::to_string(m_editorLine) + ", which is longer than " +
               std::to_string(IniParser::kMaxLinePiece) + " bytes)";
    }

    void Add(ProblemKind kind, const std::string& text, int level = 0) {
        AddProblem(m_result, m_editorLine, kind, text, level);
    }

    bool FullAlready(ProblemKind kind) const {
        return m_result->problemCounts[static_cast<int>(kind)] >= kMaxMessagesPerKind;
    }

    // Past the cap a message is only counted, and need not be built.
    bool Full(ProblemKind kind) {
        int64_t& count = m_result->problemCounts[static_cast<int>(kind)];
        if (count < kMaxMessagesPerKind) return false;
        ++count;
        return true;
    }

    Result* m_result;
    bool m_nulBytesTold;
    bool m_nonUtf8InText = false;
    int m_editorLine = 0;
    int64_t m_settingLines = 0;
    int64_t m_otherLines = 0;
    int m_lastLongLine = 0;
    int m_lastNulLine = 0;
    std::map<std::string, int> m_countedLine; // lower-cased key name -> the line its value came from
    struct ValueLine {
        int line;
        bool empty;
    };
    std::unordered_map<std::string, ValueLine> m_valueLine; // the same for [points], never dropped
    // Last: it reads the file while it is built, and the observer uses everything above.
    ConfigReader m_reader;
};

// The line as the DLL writes it on Windows. The value of "Invalid points value %.f" is the only
// number the plugin formats as a floating-point one; glibc shows a NaN with its sign bit set as
// "-nan", the Windows build's formatter as "nan".
std::string AsTheDllLogsIt(const char* line) {
    std::string text = line;
#ifndef _WIN32
    static const std::string kNegativeNan = "Invalid points value -nan for level ";
    if (text.compare(0, kNegativeNan.size(), kNegativeNan) == 0)
        text.erase(std::strlen("Invalid points value "), 1);
#endif
    return text;
}

// The plugin's lines while the table is built: the first ones kept, all counted. Each is matched to
// the line expected of the next key that logs one, in the plugin's order; a line that matches none
// is about no key of the file, and told as it is.
class PluginLines {
public:
    PluginLines(Result* result, const std::vector<Logged>& expected)
        : m_result(result), m_expected(expected) {
        IDebugLog::SetEcho(&PluginLines::Hear, this);
    }
    ~PluginLines() { IDebugLog::SetEcho(nullptr, nullptr); }
    PluginLines(const PluginLines&) = delete;
    PluginLines& operator=(const PluginLines&) = delete;

    // The expected lines that the plugin logged, in file order.
    std::vector<const Logged*> Placed() const {
        std::vector<const Logged*> placed = m_placed;
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Logged* a, const Logged* b) { return a->at < b->at; });
        return placed;
    }

private:
    static void Hear(void* self, const char* line) { static_cast<PluginLines*>(self)->See(line); }

    void See(const char* line) {
        if (m_result->pluginLines.size() < static_cast<std::size_t>(kMaxMessagesPerKind))
            m_result->pluginLines.push_back(AsTheDllLogsIt(line));
        ++m_result->pluginLineCount;
        std::size_t match = m_next;
        while (match < m_expected.size() && m_expected[match].line != line) ++match;
        if (match < m_expected.size() && m_expected[match].at > 0) {
            m_placed.push_back(&m_expected[match]);
            m_next = match + 1;
            return;
        }
        if (m_result->otherLines.size() < static_cast<std::size_t>(kMaxMessagesPerKind))
            m_result->otherLines.push_back(AsTheDllLogsIt(line));
        ++m_result->otherLineCount;
    }

    Result* m_result;
    const std::vector<Logged>& m_expected;
    std::size_t m_next = 0;
    std::vector<const Logged*> m_placed;
};

// The points the table holds for each level, and their sum from level 1 up.
void AddUpTable(Result* result) {
    result->points.assign(kLastLevel + 1, 0);
    result->totals.assign(kLastLevel + 1, 0);
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        result->points[level] = PointsTable[level - kMinLevel];
        result->totals[level] = result->totals[level - 1] + result->points[level];
    }
}

// Why a file is no brindle.ini at all, as a dragged DLL or README is not; empty when it may be one.
// Text in 8 bits has no NUL bytes but by accident, never one in ten; a file with no section header and no key
// of digits, but other lines, sets nothing the way a brindle.ini does.
std::string NotConfig(const std::string& bytesReason, const Analysis& analysis) {
    if (!bytesReason.empty()) return bytesReason;
    const std::string where = kWhereThePluginReads;
    if (analysis.SettingLines() == 0 && analysis.OtherLines() > 0)
        return (analysis.Lines() == 1
                    ? std::string("not a brindle.ini: its one line is neither a [section] header nor")
                    : "not a brindle.ini: none of its " + std::to_string(analysis.Lines()) +
                          " lines is a [section] header or") +
               " a key = value line" + where;
    return "";
}

// The plugin reads the file as the Windows C runtime's text mode gives it, or, behind a UTF-16
// byte-order mark, decodes its bytes: its reader does both on every build, and is handed the bytes
// as they are.
Result AnalyseFile(const std::string& path, ConfigFile file, Result result) {
    result.path = path;
    result.readable = file.opened;
    const std::string& bytes = file.bytes;
    Undecodable undecodable = Undecodable::None;
    NonUtf8 nonUtf8;
    const std::string notConfigBytes = result.readable ? NotConfigBytes(bytes) : "";
    if (result.readable) {
        const ConfigEncoding encoding = DetectConfigEncoding(bytes.data(), bytes.size());
        undecodable = SeeUndecodable(bytes);
        if (undecodable != Undecodable::None) {
            AddProblem(&result, 1, ProblemKind::FileBytes, UndecodableMessage(undecodable, bytes));
        } else if (encoding != ConfigEncoding::Bytes) {
            result.notes.push_back(
                path + ": saved as UTF-16 " + (encoding == ConfigEncoding::Utf16LittleEndian ? "LE" : "BE") +
                " with a byte-order mark, which the plugin decodes: it reads the text that an editor shows");
            const std::string text = DecodeUtf16(bytes);
            SeeLoneCr(text.data(), text.size(), &result);
        } else {
            SeeCtrlZ(bytes, &result);
            const std::size_t read = std::min(bytes.find(kCtrlZ), bytes.size());
            SeeLoneCr(bytes.data(), read, &result);
            nonUtf8 = SeeNonUtf8(bytes.data(), read);
        }
    }
    // The reader takes the bytes: what it keeps of a huge file need not stay beside them.
    const Analysis analysis(std::move(file), undecodable != Undecodable::None, &result);
    TellNonUtf8(nonUtf8, analysis.NonUtf8InText(), &result);
    if (result.readable && undecodable == Undecodable::None)
        result.notConfig = NotConfig(notConfigBytes, analysis);

    result.rates.assign(kLastLevel + 1, 0.0);
    {
        const std::vector<Logged> expected = analysis.ExpectedLines();
        const PluginLines lines(&result, expected);
        BuildPointsTable(path.c_str(), analysis.Reader(), result.rates.data() + kFirstLevel);
        for (const Logged* logged : lines.Placed()) {
            if (result.Count(ProblemKind::Logged) < kMaxMessagesPerKind) {
                AddProblem(&result, logged->at, ProblemKind::Logged,
                           "the plugin logs " + Quoted(AsTheDllLogsIt(logged->line.c_str())) + ": " +
                               logged->explanation,
                           logged->level);
            } else {
                ++result.problemCounts[static_cast<int>(ProblemKind::Logged)];
            }
        }
    }
    AddUpTable(&result);
    // Each kind is found in file order, some in a pass of their own: the report reads in line order.
    std::stable_sort(result.problems.begin(), result.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });

    // The levels whose keys the table build looks up and takes: those spelt as it spells a level.
    const ConfigReader& reader = analysis.Reader();
    for (const std::string& name : reader.KeysOf(kPointsSection)) {
        int32_t level = 0;
        if (!ReadsAsLevel(name, &level) || name != LevelKeyName(level)) continue;
        const char* const text = reader.Find(kPointsSection, name);
        if (IsValidPoints(ReadReal(text, -1.0))) result.configured[level] = name + " = " + FirstLine(text);
    }
    return result;
}

} // namespace

int64_t Result::Count(ProblemKind kind) const {
    return problemCounts[static_cast<int>(kind)];
}

bool Result::Clean() const {
    if (pluginLineCount > 0) return false;
    for (int64_t count : problemCounts) {
        if (count > 0) return false;
    }
    return true;
}

int Result::ExitStatus() const {
    if (!readable || !notConfig.empty()) return 2;
    return Clean() ? 0 : 1;
}

Result AnalyseUnreadable(const std::string& path, const std::string& readError) {
    Result result;
    result.readError = readError;
    return AnalyseFile(path, ConfigFile(), std::move(result));
}

Result AnalyseBytes(const std::string& path, const std::string& bytes) {
    ConfigFile file;
    file.opened = true;
    file.bytes = bytes;
    return AnalyseFile(path, std::move(file), Result());
}

} // namespace Preview
