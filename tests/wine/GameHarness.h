#pragma once

#include "Files.h"

#include <map>
#include <string>
#include <vector>

// A game folder of its own holding the test game and the real brindle.dll below
// Data\Ombrix\Plugins, run under the project's Wine prefix.
struct GameRun {
    int exitCode = -1;
    std::vector<std::string> gameLines;        // the test game's own lines, "[game] " removed
    std::vector<std::string> pluginLines;      // everything else on standard output: the plugin's echo
    std::map<std::string, std::string> fields; // "key: value" game lines, first of each key

    std::string Field(const std::string& key) const;
};

class Game {
public:
    // name: the folder (below the e2e folder of the build tree); exe: which test game to install.
    explicit Game(const std::string& name, const std::string& exe = "testgame.exe");

    void WriteConfig(const std::string& text) const;
    GameRun Run(const std::vector<std::string>& args = {}) const;
    const std::string& Folder() const { return m_folder; }
    std::string ConfigPathWindows() const;

private:
    std::string m_folder;
    std::string m_exe;
};

std::string BuildFile(const std::string& relative); // a file of the Windows build tree
std::string ToolsFile(const std::string& name);
std::string LogFolder(); // the plugin's log folder in the prefix
std::vector<std::string> LogLines(const std::string& name = "brindle_plugin.log"); // CR LF split
void RemoveLogs();
std::string RunCommand(const std::string& command, int* exitCode); // stdout of a shell command
std::string Quote(const std::string& text);
