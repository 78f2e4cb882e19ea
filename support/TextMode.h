#pragma once

#include <string>

// What the Windows C runtime's text mode makes of a file's bytes as it reads them: a CR right before
// an LF is dropped, and a CTRL+Z byte ends the file. Done in place.
void ApplyWindowsTextMode(std::string* bytes);
