#pragma once

#include <string>

// A text the reader never stores: values are trimmed, so no stored text starts with a line feed.
inline const std::string kAbsent = "\nabsent";
