#pragma once

#include <string>
#include <vector>

// Sends standard output to GoogleTest's capture for the life of the object, so that the native run
// stays quiet and a test can read what was printed. Only one capture may exist at a time.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

    // Ends the capture and returns what was printed since the start (empty once ended).
    std::string Text();

private:
    bool m_capturing = true;
};

// Sends the log to a file of its own and standard output to GoogleTest's capture for the life of the
// object, so that a test reads back exactly the lines a piece of code logged and the native run
// stays quiet. Only one may exist at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines in the log file so far.
    std::vector<std::string> Lines() const;
    // Ends the capture of standard output and returns what was printed since the start.
    std::string Stdout() { return m_stdout.Text(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    QuietStdout m_stdout;
};
