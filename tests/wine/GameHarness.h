#pragma once

#include "TestFiles.h"

#include <map>
#include <string>
#include <vector>

// A game folder of its own holding the test game and the real brindle.dll below
// Data\Ombrix\Plugins, run under the case's Wine prefix.
struct GameRun {
    int exitCode = -1;
    std::vector<std::string> gameLines;        // the test game's own lines, "[game] " removed
    std::vector<std::string> pluginLines;      // everything else on standard output: the plugin's echo
    std::map<std::string, std::string> fields; // "key: value" game lines, first of each key
    std::string errorOutput;                   // standard error: the game's refusals and Wine's own words

    std::string Field(const std::string& key) const;
};

class Game {
public:
    // name: the folder (below the e2e folder of the build tree); exe: which test game to install.
    explicit Game(const std::string& name, const std::string& exe = "testgame.exe");

    void WriteConfig(const std::string& text) const;
    // Runs under another Wine folder (prefix and home) than the case's.
    void UseWineDir(const std::string& wineDir) { m_wineDir = wineDir; }
    GameRun Run(const std::vector<std::string>& args = {}) const;
    const std::string& Folder() const { return m_folder; }
    std::string ConfigPathWindows() const;

private:
    std::string m_folder;
    std::string m_exe;
    std::string m_wineDir;
};

// A copy of the project's prefix, for the life of the object, whose Documents folder is
// C:\users\USER\Documents: a player whose user name the code page may not hold. The case's own
// prefix stays as it is.
class OwnPrefix {
public:
    OwnPrefix(const std::string& name, const std::string& user);
    ~OwnPrefix();
    OwnPrefix(const OwnPrefix&) = delete;
    OwnPrefix& operator=(const OwnPrefix&) = delete;

    const std::string& WineDir() const { return m_wineDir; }
    std::string LogFolder() const; // the plugin's log folder in this prefix

private:
    std::string m_wineDir;
    std::string m_user;
};

std::string BuildFile(const std::string& relative); // a file of the Windows build tree
std::string ToolsFile(const std::string& name);
// The plugin's log folder in the case's prefix, which no other case uses while it runs.
std::string LogFolder();
std::vector<std::string> LogLines(const std::string& name = "brindle_plugin.log"); // CR LF split
void RemoveLogs();
std::string RunCommand(const std::string& command, int* exitCode); // stdout of a shell command
std::string Quote(const std::string& text);
// A shell command that runs a Windows program under the given Wine folder ("": the case's).
std::string WineCommand(const std::string& wineDir, const std::string& exe);
