#pragma once

#include <cstdio>
#include <string>
#include <vector>

// What the preview needs of the file system and the console. FilesAndConsole_win32.cpp takes wide
// paths and Windows' own file identity; FilesAndConsole_posix.cpp is the native build's. Paths are
// UTF-8 throughout.
namespace Preview {

// The program's arguments as UTF-8, whatever the console's or the system's code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Reads a whole regular file in binary. False, with the reason, when it cannot: a folder, a FIFO
// or a device is refused before a byte is read, so that the preview never hangs on one.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

// Reads standard input whole, in binary, when it is a pipe or a file. False, with the reason, when
// it cannot or when it is a terminal or a device, which would keep the preview waiting.
bool ReadStandardInput(std::string* bytes, std::string* error);

// Writes bytes to path, replacing the file. False, with the reason, when it cannot: what is there
// and not a regular file (a device, a FIFO, a folder) is refused before it is created or cut short.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error);

// False, with the reason, when path names a device or something there that is not a regular file,
// which the chart must never go to; nothing is opened or created.
bool MayReplace(const std::string& path, std::string* error);

// A name that Windows opens as a device in every folder (NUL, CON, AUX, PRN, COM1 to COM9, LPT1 to
// LPT9), whatever its case and extension: opening one may already drive the device.
bool IsWindowsDeviceName(const std::string& path);

// True when both paths lead to one existing file, by its identity on the disk: hard links and
// (on Windows) every spelling of a name count as the same file.
bool SameFile(const std::string& first, const std::string& second);

bool IsFolder(const std::string& path);
// Something is there that is no folder.
bool IsFile(const std::string& path);

// The folder that holds this program, and the current one, with this system's separator and none at
// the end; empty when the system does not tell.
std::string ExecutableFolder();
std::string CurrentFolder();
// The system's folder separator: "\\" on Windows, "/" elsewhere.
char FolderSeparator();

// The plugin's own relative path to brindle.ini, with this system's folder separator.
std::string PluginConfigPath();

// Writes UTF-8 text to standard output or error: to a console through the wide console call, so
// that every name reads as Explorer shows it whatever the console's code page; to a pipe or a file,
// the bytes as they are.
void WriteText(std::FILE* stream, const std::string& text);

// Started by a double click, the console window would close with the report: wait for a key then.
void HoldConsoleIfOwn();

} // namespace Preview
