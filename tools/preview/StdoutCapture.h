#pragma once

#include <string>
#include <vector>

namespace Preview {

// Runs work with standard output sent to a temporary file and gives back the lines it printed.
// The plugin echoes each log line to standard output, so this is how its exact messages are caught.
// False when no temporary file could be made; work has not run then.
bool CaptureStdout(void (*work)(void*), void* args, std::vector<std::string>* lines);

} // namespace Preview
