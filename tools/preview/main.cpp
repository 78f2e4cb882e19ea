/*
 * Carries out the command line: Run reads the arguments, settles which file to read, checks the
 * chart's name, then has the file analysed and the report composed, and writes the results. Output
 * goes out in a fixed order: messages, report, chart, summary. Helpers that meet a failure tell it
 * on standard error themselves and hand back the exit status or false, so a caller can return at
 * once. main turns an exception into the same kind of failure.
 */
#include "ConfigText.h"
#include "FilesAndConsole.h"
#include "Preview.h"
#include "Version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr char kProgram[] = "brindle-preview";
constexpr char kDefaultFile[] = "brindle.ini";
constexpr char kChartExtension[] = ".svg";
// Compared after parsing, so "-" means standard input even after "--"; a file of that name is
// reached as ./- instead.
constexpr char kStandardInput[] = "-";
constexpr char kStandardInputName[] = "standard input";
// Not only for a wrong command line: failures to find the file, to read standard input or to write
// use it too, the same 2 that ExitStatus gives for an unreadable file.
constexpr int kUsageError = 2;

void PrintHelp() {
    Preview::WriteText(
        stdout,
        Preview::Format("Usage: %s [OPTION]... [FILE]\n"
                        "Shows what the Brindle plugin makes of FILE before the game is started. Without\n"
                        "FILE it reads the file the plugin reads when started here:\n"
                        "Data\\Ombrix\\Plugins\\brindle.ini in the game's folder, otherwise brindle.ini in\n"
                        "the current folder or beside brindle-preview. A FILE of - reads standard input,\n"
                        "a pipe or a file.\n"
                        "\n"
                        "Prints, in this order: one sentence of what the file does; the rate and points\n"
                        "at level 2, at each configured level and at milestones, beside the game's own\n"
                        "one point per level, and where the game's cap of 255 points held takes over;\n"
                        "then each line the plugin logs about the file and each line it skips or\n"
                        "misreads without a word, in the file's order, as FILE:LINE: ... with the rule\n"
                        "and a fix. Each kind of message stops after %d lines; bytes such as CR or ESC\n"
                        "from the file show as \\r, \\x1B.\n"
                        "\n"
                        "  --all            list every level from 2 to 10000\n"
                        "  --csv            print the table as CSV (level,rate,points,total,game);\n"
                        "                   messages go to standard error\n"
                        "  --svg CHART      also write a line chart of total points by level to CHART,\n"
                        "                   a new name ending in .svg, which a web browser opens\n"
                        "  -h, --help, /?   show this help and exit (so do /h, /help and -?)\n"
                        "  -V, --version    show the version and exit\n"
                        "\n"
                        "Exit status: 0 when nothing is wrong; 1 when the file has bad lines, invalid\n"
                        "keys or values, or text the plugin ignores; 2 when the file cannot be read,\n"
                        "the chart or the report cannot be written or the command line is wrong. A\n"
                        "summary goes to standard error last.\n",
                        kProgram, Preview::kMaxMessagesPerKind));
}

// A line to standard error after the program's name, wrapped as the report is.
void Tell(const std::string& message) {
    // Wrapped ends the last line itself, so messages come without a newline.
    Preview::WriteText(stderr, Preview::Wrapped(std::string(kProgram) + ": " + message));
}

int Fail(const std::string& message) {
    Tell(message);
    return kUsageError;
}

// For a command line that cannot be used as typed, with a pointer to the help; Fail serves what
// goes wrong while carrying it out.
int UsageError(const std::string& message) {
    Tell(message);
    Preview::WriteText(stderr, Preview::Format("Try '%s --help' for more information.\n", kProgram));
    return kUsageError;
}

// A script that reads the output must hear when it got none of it: false, told, when it was lost.
bool Flushed(const char* what) {
    // A write that failed already (the report goes out in one) left its reason in errno.
    if (!std::ferror(stdout)) errno = 0;
    // Both tests are needed: the error flag stays set after an earlier failed write even when this
    // flush has nothing left to do and succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    // Kept before Fail, whose own writing to standard error may change errno.
    const int error = errno;
    Fail(std::string("cannot write ") + what + " to standard output (" +
         (error ? std::strerror(error) : "write error") + ")");
    return false;
}

bool EndsWithChartExtension(const std::string& name) {
    const std::size_t length = std::strlen(kChartExtension);
    // ".svg" alone is refused, and the index below cannot go under zero for a shorter name.
    if (name.size() <= length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        // Only the name goes through FoldCase, so kChartExtension must be written in the folded
        // form.
        if (FoldCase(name[name.size() - length + i]) != kChartExtension[i]) return false;
    }
    return true;
}

// Notepad saves "brindle.ini" typed as a name as "brindle.ini.txt", and Explorer hides the ".txt".
void TellOfTxt(const std::string& file) {
    if (Preview::IsFile(file + ".txt"))
        Tell("there is a " + file +
             ".txt: the plugin reads no file by that name; rename it to brindle.ini (Explorer shows the "
             "\".txt\" once View > File name extensions is ticked)");
}

// The file to read when none is named: the plugin's own below the game's folder when started in
// one, else a brindle.ini here or beside this program, where a player who downloaded both keeps it.
// False, having said where the plugin looks and how to point the preview at the file, when there is
// none.
bool FindTheFile(std::string* path) {
    const std::string separator(1, Preview::FolderSeparator());
    const std::string pluginFile = Preview::PluginConfigPath();
    // Takes off the file name and the separator before it, 12 bytes in all, so the plugin's path
    // must end in kDefaultFile.
    const std::string pluginFolder = pluginFile.substr(0, pluginFile.size() - std::strlen(kDefaultFile) - 1);
    // The folder alone decides: when it exists but the file does not, the path is still given back
    // and Analyse reports on the missing file, rather than one elsewhere being read in its place.
    if (Preview::IsFolder(pluginFolder)) {
        *path = pluginFile;
        Tell("reading " + *path + ", the file the plugin reads in this game folder");
        if (!Preview::IsFile(*path)) TellOfTxt(*path);
        return true;
    }
    if (Preview::IsFile(kDefaultFile)) {
        *path = kDefaultFile;
        return true;
    }
    const std::string here = Preview::CurrentFolder();
    const std::string beside = Preview::ExecutableFolder();
    // Without a known program folder, or when it is the current one, there is nowhere more to
    // search and the message below leaves it out.
    const bool besideIsHere = beside.empty() || Preview::SameFile(beside, here.empty() ? "." : here);
    if (!besideIsHere) {
        // The plugin's path below the program's folder is tried before a file lying loose beside
        // the program.
        for (const std::string& candidate :
             {beside + separator + pluginFile, beside + separator + kDefaultFile}) {
            if (Preview::IsFile(candidate)) {
                *path = candidate;
                Tell("reading " + *path + ", beside brindle-preview");
                return true;
            }
        }
    }
    Tell(std::string("no brindle.ini here") + (here.empty() ? "" : " (" + here + ")") +
         (besideIsHere ? "" : " or beside brindle-preview (" + beside + ")") + ". The plugin reads " +
         pluginFile +
         " below the game's folder: drag that file onto brindle-preview, or start brindle-preview in the "
         "game's folder.");
    TellOfTxt(kDefaultFile);
    if (!besideIsHere) TellOfTxt(beside + separator + kDefaultFile);
    return false;
}

// Returns the exit status. Options may stand before or after the file, so the checks on the names
// wait until the loop is done.
int Run(const std::vector<std::string>& args) {
    bool all = false, csv = false, optionsEnded = false;
    std::string path, chartPath;
    bool pathGiven = false, chartWanted = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h" || arg == "/?" || arg == "/h" ||
                                     arg == "/help" || arg == "-?")) {
            PrintHelp();
            // Help ends the run at once, so arguments after it are not looked at.
            return Flushed("the help") ? 0 : kUsageError;
        } else if (!optionsEnded && (arg == "--version" || arg == "-V")) {
            Preview::WriteText(stdout, Preview::Format("%s %s (Brindle plugin %s)\n", kProgram,
                                                       BRINDLE_RELEASE_TEXT, BRINDLE_VERSION_TEXT));
            return Flushed("the version") ? 0 : kUsageError;
        } else if (!optionsEnded && arg == "--all") {
            all = true;
        } else if (!optionsEnded && arg == "--csv") {
            csv = true;
        } else if (!optionsEnded && arg == "--svg") {
            if (i + 1 >= args.size()) return UsageError("option '--svg' needs a file name");
            // The next argument is the name whatever it looks like, so "--svg --all" asks for a
            // chart called "--all", which the extension check then refuses.
            chartPath = args[++i];
            chartWanted = true;
        } else if (!optionsEnded && arg.rfind("--svg=", 0) == 0) {
            // 6 is the length of "--svg="; an empty name after it also fails the extension check.
            chartPath = arg.substr(6);
            chartWanted = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // "-" alone is one byte long and goes on as the file, and so does an empty argument,
            // refused after the loop.
            return UsageError("unknown option '" + arg + "'");
        } else if (pathGiven) {
            return UsageError("only one file at a time");
        } else {
            path = arg;
            pathGiven = true;
        }
    }
    if (pathGiven && path.empty()) return UsageError("empty file name");
    if (chartWanted && !EndsWithChartExtension(chartPath))
        return UsageError("the chart's name must end in .svg: '" + chartPath + "'");

    if (!pathGiven && !FindTheFile(&path)) return kUsageError;
    const bool fromInput = path == kStandardInput;
    // Writing the chart would otherwise replace the very file just read.
    if (chartWanted && !fromInput && Preview::SameFile(chartPath, path))
        return Fail(chartPath + ": that is the file being read; the chart needs a name of its own");
    // Told before anything is read, so that the report is not printed in vain.
    std::string error;
    if (chartWanted && !Preview::MayReplace(chartPath, &error))
        return Fail(chartPath + ": cannot write the chart (" + error + ")");

    Preview::Result result;
    if (fromInput) {
        std::string bytes;
        if (!Preview::ReadStandardInput(&bytes, &error))
            return Fail(std::string(kStandardInputName) + ": cannot be read (" + error + ")");
        result = Preview::AnalyseBytes(kStandardInputName, bytes);
    } else {
        result = Preview::Analyse(path);
    }
    const Preview::Report report = Preview::ComposeReport(result, {all, csv});
    // Empty unless CSV was asked for; with the table, the messages are part of out.
    Preview::WriteText(stderr, report.messages);
    Preview::WriteText(stdout, report.out);
    // The chart is written whatever became of standard output: closed, full or never there.
    bool chartWritten = true;
    // A file that is no brindle.ini gets no chart, and that counts as no chart failure: the
    // report's own status stands.
    if (chartWanted && result.notConfig.empty() &&
        !Preview::WriteWholeFile(chartPath, Preview::Chart(result), &error)) {
        Tell(chartPath + ": cannot write the chart (" + error + ")");
        chartWritten = false;
    }
    if (!Flushed("the report")) return kUsageError;
    Tell(report.summary);
    // A chart that could not be written outweighs the report's status, even 0.
    return chartWritten ? report.exitStatus : kUsageError;
}

} // namespace

int main(int argc, char** argv) {
    int status = kUsageError;
    try {
        status = Run(Preview::CommandLineArguments(argc, argv));
    } catch (const std::exception& e) {
        status = Fail(e.what());
    }
    // Reached after a failure too, once all output is written.
    Preview::HoldConsoleIfOwn();
    return status;
}
