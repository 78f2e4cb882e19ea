#include "LogCapture.h"

#include "IDebugLog.h"
#include "TestFiles.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

bool s_quiet = false;

// GoogleTest prints a failure to standard output, which is captured: while it is, the failure goes
// to standard error as well, or it would be lost.
class FailuresToStderr : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!s_quiet || !result.failed()) return;
        std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "(unknown)",
                     result.line_number(), result.message());
        std::fflush(stderr);
    }
};

} // namespace

QuietStdout::QuietStdout() {
    static const bool listening = [] {
        testing::UnitTest::GetInstance()->listeners().Append(new FailuresToStderr);
        return true;
    }();
    (void)listening;
    testing::internal::CaptureStdout();
    s_quiet = true;
}

QuietStdout::~QuietStdout() {
    Text();
}

std::string QuietStdout::Text() {
    if (!m_capturing) return "";
    m_capturing = false;
    s_quiet = false;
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
