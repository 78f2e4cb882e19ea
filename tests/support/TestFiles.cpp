#include "TestFiles.h"

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <system_error>

std::string TempPath(const std::string& name) {
    return testing::TempDir() + "brindle_" + name;
}

std::string WriteTempFile(const std::string& name, const std::string& bytes) {
    const std::string path = TempPath(name);
    WriteFile(path, bytes);
    return path;
}

std::string FreshFolder(const std::string& name) {
    static int count = 0;
    const std::string path = TempPath(name + std::to_string(++count));
    // Whatever an earlier run of the tests left there goes first.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    MakeFolder(path);
    return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

void MakeFolder(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directory(path, ignored);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
