#include "Preview.h"

#include "Config.h"
#include "Files.h"
#include "IniParser.h"
#include "PointsTable.h"
#include "StdoutCapture.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace Preview {
namespace {

constexpr char kCtrlZ = '\x1A';

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A key name that stands for a level the table has.
bool ReadsAsLevel(const std::string& name, int32_t* level) {
    return ReadLevelKey(name, level) && *level >= kFirstLevel && *level <= kLastLevel;
}

// Keeps the first messages of each kind in file order and counts them all.
void AddProblem(Result* result, int line, ProblemKind kind, const std::string& text) {
    int64_t& count = result->problemCounts[static_cast<int>(kind)];
    if (count++ < kMaxMessagesPerKind) result->problems.push_back({line, kind, text});
}

// Bytes that the plugin's reading on Windows takes differently from an editor: a CR without LF
// breaks no line, and a CTRL+Z byte ends the file.
void SeeFileBytes(const std::string& bytes, const std::string& view, Result* result) {
    const std::size_t ctrlZ = bytes.find(kCtrlZ);
    if (ctrlZ != std::string::npos) {
        std::size_t after = ctrlZ + 1;
        while (after < bytes.size() && (IsBlank(bytes[after]) || bytes[after] == kCtrlZ)) ++after;
        if (after < bytes.size()) {
            const int line = 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + ctrlZ, '\n'));
            AddProblem(result, line, ProblemKind::FileBytes,
                       "a CTRL+Z byte, where the plugin's reading on Windows ends the file: it never reads "
                       "the " +
                           std::to_string(bytes.size() - ctrlZ - 1) +
                           " bytes after it; delete the CTRL+Z (it shows as a box or as ^Z)");
        }
    }
    int line = 1;
    int64_t lone = 0;
    int firstLine = 0;
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (view[i] == '\n') ++line;
        if (view[i] != '\r' || (i + 1 < view.size() && view[i + 1] == '\n')) continue;
        std::size_t next = i + 1;
        while (next < view.size() && view[next] != '\n' && IsBlank(view[next])) ++next;
        if (next < view.size() && view[next] != '\n') {
            if (lone++ == 0) firstLine = line;
        }
    }
    if (lone > 0) {
        AddProblem(result, firstLine, ProblemKind::FileBytes,
                   std::to_string(lone) + (lone == 1 ? " line end" : " line ends") +
                       " of a CR byte alone (old Mac style): the plugin sees no line break there and reads "
                       "what follows as part of this line, so keys are lost; save the file with Windows "
                       "(CR LF) line ends");
    }
}

// Reads the file through the plugin's own reader and hears of every line, asking the reader what each
// line left behind; nothing here knows the reader's rules.
class Analysis {
public:
    Analysis(const std::string& readerPath, Result* result)
        : m_result(result), m_reader(readerPath, &Analysis::OnLine, this) {}

    const ConfigReader& Reader() const { return m_reader; }

private:
    static void OnLine(void* self, const IniParser::Line& line) { static_cast<Analysis*>(self)->See(line); }

    void See(const IniParser::Line& line) {
        if (!line.restOfLongerLine) ++m_editorLine;
        if (line.nulByte && m_lastNulLine != m_editorLine) {
            m_lastNulLine = m_editorLine;
            Add(ProblemKind::FileBytes,
                std::string("a NUL byte: the plugin reads this line only up to it") +
                    (line.text[0] ? ", as " + Quoted(line.text) : ", as a blank line") +
                    "; delete it, or save the file as UTF-8 if it was saved as Unicode");
        }
        if (line.kind == IniParser::LineKind::Bad) {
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
            Add(ProblemKind::BadLine,
                "the plugin reads " + Quoted(line.text) + " as a line of its own" + LongLineNote());
        }
        if (line.kind != IniParser::LineKind::Key && line.kind != IniParser::LineKind::Continuation) return;
        if (LowerCaseAscii(line.section) != kPointsSection) {
            if (line.kind == IniParser::LineKind::Key) SeeKeyElsewhere(line);
            return;
        }
        SeeValue(line);
    }

    void SeeKeyElsewhere(const IniParser::Line& line) {
        int32_t level = 0;
        if (!ReadLevelKey(line.name, &level)) return;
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
        const std::string value = line.value;
        if (value.empty()) return;
        // A key given a million times holds a text that long: look, but do not copy.
        const std::string* const found = m_reader.Find(line.section, line.name);
        const std::string lookup = LowerCaseAscii(line.name);
        if (!found || *found != value) {
            if (Full(ProblemKind::UnreadKey)) return;
            const std::string stored = found ? FirstLine(*found) : std::string();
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
        m_countedLine[lookup] = m_editorLine;
        int32_t level = 0;
        if (!ReadsAsLevel(line.name, &level)) return;
        if (lookup != LevelKeyName(level)) {
            Add(ProblemKind::UnreadKey, "key " + Quoted(line.name) + " reads as level " +
                                            std::to_string(level) +
                                            ", but the plugin looks that level up as " +
                                            Quoted(LevelKeyName(level)) + ", so this value is never used");
            return;
        }
        std::size_t used = 0;
        const double number = ReadReal(value, -1.0, &used);
        if (used == 0 || used >= value.size() || !IsValidPoints(number)) return;
        const std::string number_text = value.substr(0, used);
        const std::string rest = value.substr(used);
        std::string fix;
        if (rest[0] == ',' && rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9')
            fix = "use a dot for decimals (" + number_text + "." + rest.substr(1) + ")";
        else if (rest[0] == ';')
            fix = "a comment needs a space before the \";\"";
        else
            fix = "the plugin ignores " + Quoted(rest) + "; put \" ;\" before a comment";
        Add(ProblemKind::IgnoredText, "value " + Quoted(value) + " of key " + Quoted(line.name) +
                                          " read as " + number_text + ": " + fix);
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

    void Add(ProblemKind kind, const std::string& text) { AddProblem(m_result, m_editorLine, kind, text); }

    // Past the cap a message is only counted, and need not be built.
    bool Full(ProblemKind kind) {
        int64_t& count = m_result->problemCounts[static_cast<int>(kind)];
        if (count < kMaxMessagesPerKind) return false;
        ++count;
        return true;
    }

    Result* m_result;
    int m_editorLine = 0;
    int m_lastLongLine = 0;
    int m_lastNulLine = 0;
    std::map<std::string, int> m_countedLine; // lower-cased key name -> the line its value came from
    // Last: it reads the file while it is built, and the observer uses everything above.
    ConfigReader m_reader;
};

struct BuildArgs {
    const std::string* path;
    const ConfigReader* reader;
    double* rates;
};

void Build(void* args) {
    const BuildArgs* build = static_cast<BuildArgs*>(args);
    BuildPointsTable(build->path->c_str(), *build->reader, build->rates);
}

struct FileRemover {
    std::string path;
    ~FileRemover() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

} // namespace

std::string WindowsTextView(const std::string& bytes) {
    std::string view;
    view.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != kCtrlZ; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        view += bytes[i];
    }
    return view;
}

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
    if (!readable) return 2;
    return Clean() ? 0 : 1;
}

std::string Result::Summary() const {
    if (!readable)
        return path + ": cannot be read (" + readError + "): the plugin falls back to 2 points per level";
    if (Clean()) return path + ": no problems found";
    std::string summary = path + ":";
    const auto add = [&summary](int64_t count, const char* one, const char* many) {
        if (count == 0) return;
        if (summary.back() != ':') summary += ",";
        summary += " " + std::to_string(count) + " " + (count == 1 ? one : many);
    };
    add(Count(ProblemKind::FileBytes), "problem in the file's bytes", "problems in the file's bytes");
    add(Count(ProblemKind::BadLine), "bad line", "bad lines");
    add(pluginLineCount, "invalid key or value logged", "invalid keys or values logged");
    add(Count(ProblemKind::UnreadKey), "key whose value is never used", "keys whose values are never used");
    add(Count(ProblemKind::IgnoredText), "value with text the plugin ignores",
        "values with text the plugin ignores");
    return summary;
}

Result Analyse(const std::string& path) {
    Result result;
    result.path = path;
    std::string bytes;
    result.readable = ReadWholeFile(path, &bytes, &result.readError);

    // The plugin reads the file through the Windows C runtime's text mode. The Windows build hands the
    // reader the bytes as they are and lets its own C runtime do that; the native one does it here.
    FileRemover copy;
    if (result.readable) {
#ifdef _WIN32
        const std::string& forReader = bytes;
#else
        const std::string forReader = WindowsTextView(bytes);
#endif
        SeeFileBytes(bytes, WindowsTextView(bytes), &result);
        copy.path = TemporaryFileWith(forReader);
        if (copy.path.empty()) throw std::runtime_error("cannot make a temporary copy of the file");
    }
    // An empty path opens nothing, so the reader of an unreadable file fails as the plugin's would.
    const Analysis analysis(copy.path, &result);

    std::vector<double> rates(kPointsTableSize, 0.0);
    BuildArgs args{&path, &analysis.Reader(), rates.data()};
    if (!CaptureStdout(Build, &args, kMaxMessagesPerKind, &result.pluginLines, &result.pluginLineCount))
        throw std::runtime_error("cannot capture the plugin's messages in a temporary file");

    result.points.assign(kLastLevel + 1, 0);
    result.rates.assign(kLastLevel + 1, 0.0);
    result.totals.assign(kLastLevel + 1, 0);
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        result.points[level] = PointsTable[level - kMinLevel];
        result.rates[level] = rates[level - kMinLevel];
        result.totals[level] = result.totals[level - 1] + result.points[level];
    }

    // The levels whose keys the table build looks up and takes.
    const ConfigReader& reader = analysis.Reader();
    for (const std::string& name : reader.KeysOf(kPointsSection)) {
        int32_t level = 0;
        if (ReadsAsLevel(name, &level) && name == LevelKeyName(level) &&
            IsValidPoints(reader.GetReal(kPointsSection, name, -1.0)))
            result.configured[level] = name + " = " + FirstLine(reader.Get(kPointsSection, name, ""));
    }
    return result;
}

} // namespace Preview
