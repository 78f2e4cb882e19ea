#include "Preview.h"

#include "Config.h"
#include "IniParser.h"
#include "PointsTable.h"
#include "StdoutCapture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Preview {
namespace {

constexpr char kSection[] = "points";

// A key name that the plugin's level reading would take a number from.
bool LooksLikeLevel(const char* name, long long* level) {
    char* end = nullptr;
    errno = 0;
    *level = std::strtoll(name, &end, 10);
    return end != name && errno != ERANGE;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Follows the parser through the file and notes every line whose meaning the plugin drops silently.
class Observer {
public:
    explicit Observer(Result* result) : m_result(result) {}

    static bool IgnoreValue(void*, const char*, const char*, const char*) { return true; }
    static void OnLine(void* self, const IniParser::Line& line) { static_cast<Observer*>(self)->See(line); }

private:
    void See(const IniParser::Line& line) {
        if (!line.restOfLongerLine) ++m_editorLine;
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
        const bool inPoints = LowerCaseAscii(line.section) == kSection;
        if (line.kind == IniParser::LineKind::Key) {
            SeeKey(line, inPoints);
        } else if (line.kind == IniParser::LineKind::Continuation && inPoints) {
            Add(ProblemKind::UnreadKey,
                "indented, so the plugin takes " + Quoted(line.text) + " as a further value of key " +
                    Quoted(line.name) +
                    " (only a key's first non-empty value counts); remove the indentation");
        }
    }

    void SeeKey(const IniParser::Line& line, bool inPoints) {
        long long level = 0;
        const bool levelLike = LooksLikeLevel(line.name, &level);
        if (!inPoints) {
            if (!levelLike) return;
            std::string where = line.section[0] == '\0' ? "stands before any section header"
                                                        : "is in section [" + std::string(line.section) + "]";
            std::string hint;
            const std::string lowered = LowerCaseAscii(line.section);
            if (lowered.find_first_not_of(" \t") != std::string::npos &&
                lowered.substr(lowered.find_first_not_of(" \t"), 6) == kSection)
                hint = " (spaces inside the brackets count)";
            Add(ProblemKind::UnreadKey, "key " + Quoted(line.name) + " " + where +
                                            ", so the plugin never reads it: levels go below [points]" +
                                            hint);
            return;
        }
        const std::string lookup = LowerCaseAscii(line.name);
        const auto seen = m_firstLineOfKey.find(lookup);
        if (seen != m_firstLineOfKey.end()) {
            Add(ProblemKind::UnreadKey, "key " + Quoted(line.name) + " was given on line " +
                                            std::to_string(seen->second) +
                                            " already; only a key's first non-empty value counts");
            return;
        }
        m_firstLineOfKey.emplace(lookup, m_editorLine);
        if (levelLike && level >= kFirstLevel && level <= kLastLevel && std::to_string(level) != line.name) {
            Add(ProblemKind::UnreadKey, "key " + Quoted(line.name) + " reads as level " +
                                            std::to_string(level) +
                                            ", but the plugin looks that level up as " +
                                            Quoted(std::to_string(level)) + ", so this value is never used");
        }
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

    void Add(ProblemKind kind, const std::string& text) {
        m_result->problems.push_back({m_editorLine, kind, text});
    }

    Result* m_result;
    int m_editorLine = 0;
    int m_lastLongLine = 0;
    std::map<std::string, int> m_firstLineOfKey;
};

// Runs the parser over the file with the observer; false, with the reason, when it cannot be read.
bool Observe(const std::string& path, Result* result) {
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) {
        result->readError = std::strerror(errno);
        return false;
    }
    Observer observer(result);
    IniParser::ParseFile(file.get(), Observer::IgnoreValue, nullptr, Observer::OnLine, &observer);
    if (std::ferror(file.get())) {
        result->readError = std::strerror(errno);
        result->problems.clear();
        return false;
    }
    return true;
}

struct BuildArgs {
    const std::string* path;
};

void Build(void* args) {
    BuildPointsTable(static_cast<BuildArgs*>(args)->path->c_str());
}

} // namespace

int Result::Count(ProblemKind kind) const {
    int count = 0;
    for (const Problem& problem : problems) count += problem.kind == kind;
    return count;
}

int Result::ExitStatus() const {
    if (!readable) return 2;
    return pluginLines.empty() && problems.empty() ? 0 : 1;
}

std::string Result::Summary() const {
    if (!readable)
        return path + ": cannot be read (" + readError + "); the plugin would grant 2 points at every level";
    if (ExitStatus() == 0) return path + ": no problems found";
    std::string summary = path + ":";
    const auto add = [&summary](int count, const char* one, const char* many) {
        if (count == 0) return;
        if (summary.back() != ':') summary += ",";
        summary += " " + std::to_string(count) + " " + (count == 1 ? one : many);
    };
    add(Count(ProblemKind::BadLine), "bad line", "bad lines");
    add(static_cast<int>(pluginLines.size()), "invalid key or value logged", "invalid keys or values logged");
    add(Count(ProblemKind::UnreadKey), "key whose value is never used", "keys whose values are never used");
    return summary;
}

Result Analyse(const std::string& path) {
    Result result;
    result.path = path;
    result.readable = Observe(path, &result);

    BuildArgs args{&path};
    if (!CaptureStdout(Build, &args, &result.pluginLines))
        throw std::runtime_error("cannot capture the plugin's messages in a temporary file");

    result.points.assign(kLastLevel + 1, 0);
    result.totals.assign(kLastLevel + 1, 0);
    for (int level = kFirstLevel; level <= kLastLevel; ++level) {
        result.points[level] = PointsTable[level - kMinLevel];
        result.totals[level] = result.totals[level - 1] + result.points[level];
    }

    // The levels that the table build looks up: their plain decimal form.
    const ConfigReader reader(path);
    for (const std::string& name : reader.KeysOf(kSection)) {
        long long level = 0;
        if (LooksLikeLevel(name.c_str(), &level) && level >= kFirstLevel && level <= kLastLevel &&
            std::to_string(level) == name) {
            result.configured[static_cast<int>(level)] =
                name + " = " + FirstLine(reader.Get(kSection, name, ""));
        }
    }
    return result;
}

} // namespace Preview
