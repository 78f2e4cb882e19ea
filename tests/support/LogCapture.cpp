#include "LogCapture.h"

#include "Files.h"
#include "IDebugLog.h"

#include <cstdio>
#include <gtest/gtest.h>

QuietStdout::QuietStdout() {
    testing::internal::CaptureStdout();
}

QuietStdout::~QuietStdout() {
    Text();
}

std::string QuietStdout::Text() {
    if (!m_capturing) return "";
    m_capturing = false;
    return testing::internal::GetCapturedStdout();
}

namespace {

std::string FreshCapturePath() {
    static int count = 0;
    return TempPath("capture_" + std::to_string(++count) + ".log");
}

} // namespace

LogCapture::LogCapture() : m_path(FreshCapturePath()) {
    IDebugLog::CloseLog();
    std::remove(m_path.c_str());
    IDebugLog::OpenLogFile(m_path.c_str());
}

LogCapture::~LogCapture() {
    m_stdout.Text();
    IDebugLog::CloseLog();
    std::remove(m_path.c_str());
}

std::vector<std::string> LogCapture::Lines() const {
    // Text mode on Windows writes CR LF; SplitLines takes either.
    return SplitLines(ReadFile(m_path));
}
