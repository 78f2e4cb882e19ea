#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Preview {

// Runs work with standard output sent to a temporary file and gives back the first maxLines lines it
// printed, and in count how many there were. The plugin echoes each log line to standard output, so
// this is how its exact messages are caught. False when no temporary file could be made; work has not
// run then.
bool CaptureStdout(void (*work)(void*), void* args, std::size_t maxLines, std::vector<std::string>* lines,
                   int64_t* count);

// A file of our own in the temporary folder holding bytes; its path, or empty when none could be made.
std::string TemporaryFileWith(const std::string& bytes);

} // namespace Preview
