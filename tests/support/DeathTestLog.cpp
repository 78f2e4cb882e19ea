#include "DeathTestLog.h"

#include "IDebugLog.h"
#include "TestFiles.h"

#include <cstdio>
#include <gtest/gtest.h>

DeathTestLog::DeathTestLog(const std::string& name) : m_path(TempPath("death_" + name + ".log")) {
    // The child runs this program again from the start, on every system alike (Windows knows no other).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::remove(m_path.c_str());
}

DeathTestLog::~DeathTestLog() {
    std::remove(m_path.c_str());
}

void DeathTestLog::OpenInChild() const {
    IDebugLog::CloseLog();
    IDebugLog::OpenLogFile(m_path.c_str());
}

std::vector<std::string> DeathTestLog::Lines() const {
    return SplitLines(ReadFile(m_path));
}
