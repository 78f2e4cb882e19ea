#pragma once

#include <string>
#include <vector>

// Files for tests, below GoogleTest's temporary folder; bytes are written and read as given.

// testing::TempDir() + "brindle_" + name.
std::string TempPath(const std::string& name);
// Writes bytes to TempPath(name), replacing the file; returns its path.
std::string WriteTempFile(const std::string& name, const std::string& bytes);
// An empty folder TempPath(name + a number not used before in this process), emptied of what an
// earlier run left there; returns its path.
std::string FreshFolder(const std::string& name);

void WriteFile(const std::string& path, const std::string& bytes);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void MakeFolder(const std::string& path);

// Lines split at LF, with the CR of a CR LF removed; a last line without LF counts too.
std::vector<std::string> SplitLines(const std::string& text);
