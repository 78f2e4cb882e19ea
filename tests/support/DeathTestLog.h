#pragma once

#include <string>
#include <vector>

// The log of a death test's child. The matcher of EXPECT_EXIT sees only standard error, and the
// child's log must be a file the parent does not hold open (Windows runs the child as a new process
// that would be denied it): the child opens this file, the parent reads it after the death.
class DeathTestLog {
public:
    explicit DeathTestLog(const std::string& name);
    ~DeathTestLog();
    DeathTestLog(const DeathTestLog&) = delete;
    DeathTestLog& operator=(const DeathTestLog&) = delete;

    // In the child: the log goes to this file from here on.
    void OpenInChild() const;
    // In the parent, after the death: every line the child logged.
    std::vector<std::string> Lines() const;

private:
    std::string m_path;
};
