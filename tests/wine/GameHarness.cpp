#include "GameHarness.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ProjectWineDir() {
    const char* dir = std::getenv("BRINDLE_WINE_DIR");
    return dir && *dir ? dir : BRINDLE_DEFAULT_WINE_DIR;
}

// The project's Wine server may save its registry while the prefix is copied, through a temporary
// file that is gone a moment later: an entry that vanishes on the way is passed over.
void CopyLivePrefix(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    std::error_code error;
    for (fs::recursive_directory_iterator it(from), end; it != end; it.increment(error)) {
        const fs::path target = to / it->path().lexically_relative(from);
        if (it->is_symlink(error))
            fs::copy_symlink(it->path(), target, error);
        else if (it->is_directory(error))
            fs::create_directories(target, error);
        else if (!error)
            fs::copy_file(it->path(), target, error);
        if (error && error != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("cannot copy the Wine prefix", it->path(), target, error);
        error.clear();
    }
    if (error) throw fs::filesystem_error("cannot walk the Wine prefix", from, error);
}

// ctest's number for the Wine folder it gave this case ("id:N,slots:1"), or "" outside its
// allocation.
std::string AllocatedFolder() {
    if (!std::getenv("CTEST_RESOURCE_GROUP_COUNT")) return "";
    const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_WINE_PREFIXES");
    const std::string text = given ? given : "";
    const size_t end = text.find(',');
    const std::string id = text.compare(0, 3, "id:") == 0 ? text.substr(3, end - 3) : "";
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("ctest gave no Wine folder of wine_prefixes: '" + text + "'");
    return id;
}

// A copy of the project's prefix whose user folders (Documents above all) lead to its own home.
void MakeCopyOfTheProjectsFolder(const std::string& wineDir) {
    const std::string project = ProjectWineDir();
    const fs::path made = wineDir + "/prefix.new";
    fs::remove_all(made);
    CopyLivePrefix(project + "/prefix", made);
    for (const fs::directory_entry& user : fs::directory_iterator(made / "drive_c/users"))
        for (const fs::directory_entry& entry : fs::directory_iterator(user.path())) {
            const std::string target = entry.is_symlink() ? fs::read_symlink(entry.path()).string() : "";
            const std::string home = project + "/home";
            if (target.compare(0, home.size(), home) != 0) continue;
            fs::remove(entry.path());
            fs::create_directory_symlink(wineDir + "/home" + target.substr(home.size()), entry.path());
        }
    fs::create_directories(wineDir + "/home/Documents");
    fs::rename(made, wineDir + "/prefix");
}

// The Wine folder (prefix and home) that this process runs its programs under, held until it ends.
// Run by ctest with the native preset's resources, each case gets one of several folders, each
// with its own Documents folder and registry, so that cases run side by side; each folder is a
// copy of the project's, made by the first case that gets it. Otherwise a case takes the project's
// own folder, one process at a time.
const std::string& CaseWineDir() {
    static const std::string dir = [] {
        const std::string id = AllocatedFolder();
        const std::string wineDir = id.empty() ? ProjectWineDir() : ProjectWineDir() + "/e2e-" + id;
        fs::create_directories(wineDir);
        // Not handed down: a Wine server started below must not hold the folder after this ends.
        const int lock = ::open((wineDir + "/case.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + wineDir);
        if (!id.empty()) {
            if (!fs::exists(wineDir + "/prefix")) MakeCopyOfTheProjectsFolder(wineDir);
            // As tools/with-wine does for the project's prefix: a server that outlasts the gaps
            // between cases, and its services started apart from any test's output. It ends by
            // itself a while after the last case.
            const std::string start = "BRINDLE_WINE_DIR=" + Quote(wineDir) +
                                      " bash -c '. \"$0\" && wineserver -p30 && wineboot' " +
                                      Quote(ToolsFile("wine-env.sh")) + " </dev/null >/dev/null 2>&1";
            if (std::system(start.c_str()) == -1) throw std::runtime_error("cannot start a shell");
        }
        return wineDir;
    }();
    return dir;
}

} // namespace

std::string GameRun::Field(const std::string& key) const {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string("(missing " + key + ")") : it->second;
}

std::string BuildFile(const std::string& relative) {
    return std::string(BRINDLE_WIN_DIR) + "/" + relative;
}
std::string ToolsFile(const std::string& name) {
    return std::string(BRINDLE_TOOLS_DIR) + "/" + name;
}

std::string LogFolder() {
    const passwd* user = getpwuid(getuid());
    return CaseWineDir() + "/prefix/drive_c/users/" + (user ? user->pw_name : "root") +
           "/Documents/My Games/Ashvale/Ombrix";
}

std::vector<std::string> LogLines(const std::string& name) {
    return SplitLines(ReadFile(LogFolder() + "/" + name));
}

void RemoveLogs() {
    std::error_code ignored;
    for (const char* suffix : {"", "0", "1", "2", "3", "4"})
        fs::remove(LogFolder() + "/brindle_plugin.log" + suffix, ignored);
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string RunCommand(const std::string& command, int* exitCode) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) output.append(chunk, n);
    const int status = pclose(pipe);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

Game::Game(const std::string& name, const std::string& exe)
    : m_folder(std::string(BRINDLE_E2E_DIR) + "/" + name), m_exe(exe) {
    fs::remove_all(m_folder);
    fs::create_directories(m_folder + "/Data/Ombrix/Plugins");
    fs::copy_file(BuildFile("game/" + exe), m_folder + "/" + exe);
    fs::copy_file(BuildFile("../dist/brindle.dll"), m_folder + "/Data/Ombrix/Plugins/brindle.dll");
}

void Game::WriteConfig(const std::string& text) const {
    std::ofstream(m_folder + "/Data/Ombrix/Plugins/brindle.ini", std::ios::binary) << text;
}

std::string Game::ConfigPathWindows() const {
    // Wine maps the Unix root to drive Z.
    std::string path = "Z:" + fs::canonical(m_folder).string() + "/Data/Ombrix/Plugins/brindle.ini";
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string WineCommand(const std::string& wineDir, const std::string& exe) {
    return "BRINDLE_WINE_DIR=" + Quote(wineDir.empty() ? CaseWineDir() : wineDir) + " " +
           Quote(ToolsFile("wine-run")) + " " + Quote(exe);
}

OwnPrefix::OwnPrefix(const std::string& name, const std::string& user)
    : m_wineDir(std::string(BRINDLE_E2E_DIR) + "/" + name), m_user(user) {
    fs::remove_all(m_wineDir);
    fs::create_directories(m_wineDir + "/home/Documents");
    CopyLivePrefix(ProjectWineDir() + "/prefix", m_wineDir + "/prefix");
    const std::string folders =
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    int status = -1;
    RunCommand(WineCommand(m_wineDir, "reg") + " add " + Quote(folders) +
                   " /v Personal /t REG_EXPAND_SZ /d " + Quote("C:\\users\\" + user + "\\Documents") +
                   " /f >/dev/null 2>&1",
               &status);
    if (status != 0) ADD_FAILURE() << "could not point Documents at " << user << "'s folder";
}

OwnPrefix::~OwnPrefix() {
    // Its Wine server must not outlive the test.
    RunCommand("WINEPREFIX=" + Quote(m_wineDir + "/prefix") + " wineserver -k 2>/dev/null", nullptr);
    std::error_code ignored;
    fs::remove_all(m_wineDir, ignored);
}

std::string OwnPrefix::LogFolder() const {
    return m_wineDir + "/prefix/drive_c/users/" + m_user + "/Documents/My Games/Ashvale/Ombrix";
}

GameRun Game::Run(const std::vector<std::string>& args) const {
    std::string command = "cd " + Quote(m_folder) + " && " + WineCommand(m_wineDir, m_exe);
    for (const std::string& arg : args) command += " " + Quote(arg);
    // Standard error is kept apart from the plugin's echo, and shown when the run failed: what Wine
    // says when it cannot start or end the game is the only trace of why.
    const std::string errors = m_folder + ".stderr";
    command += " 2>" + Quote(errors);
    GameRun run;
    const std::string out = RunCommand(command, &run.exitCode);
    run.errorOutput = ReadFile(errors);
    std::error_code ignored;
    fs::remove(errors, ignored);
    if (run.exitCode != 0)
        std::fprintf(stderr, "%s exited with status %d; its standard error:\n%s\n", m_exe.c_str(),
                     run.exitCode, run.errorOutput.c_str());
    const std::string prefix = "[game] ";
    for (const std::string& line : SplitLines(out)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            const std::string own = line.substr(prefix.size());
            run.gameLines.push_back(own);
            const size_t colon = own.find(": ");
            if (colon != std::string::npos) run.fields.emplace(own.substr(0, colon), own.substr(colon + 2));
        } else {
            run.pluginLines.push_back(line);
        }
    }
    return run;
}
