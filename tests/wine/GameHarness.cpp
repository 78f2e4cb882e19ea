#include "GameHarness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ProjectWineDir() {
    const char* dir = std::getenv("BRINDLE_WINE_DIR");
    return dir && *dir ? dir : BRINDLE_DEFAULT_WINE_DIR;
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
    return ProjectWineDir() + "/prefix/drive_c/users/" + (user ? user->pw_name : "root") +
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
    const std::string run = Quote(ToolsFile("wine-run")) + " " + Quote(exe);
    return wineDir.empty() ? run : "BRINDLE_WINE_DIR=" + Quote(wineDir) + " " + run;
}

namespace {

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

} // namespace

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
