#pragma once

#include "IDebugLog.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Sends the log to a file of its own for the life of the object, so that a test can read back
// exactly the lines a piece of code logged. Read in text mode, so the Windows build sees LF too.
class LogCapture {
public:
    LogCapture() : m_path(testing::TempDir() + "brindle_capture_" + std::to_string(++s_count) + ".log") {
        IDebugLog::CloseLog();
        std::remove(m_path.c_str());
        IDebugLog::OpenLogFile(m_path.c_str());
    }
    ~LogCapture() {
        IDebugLog::CloseLog();
        std::remove(m_path.c_str());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const {
        std::ifstream file(m_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
    const std::string& Path() const { return m_path; }

private:
    static inline int s_count = 0;
    std::string m_path;
};
