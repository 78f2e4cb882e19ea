#pragma once

// The library's fixed version, shared by the version resource and the code.
#define BRINDLE_VERSION_MAJOR 1
#define BRINDLE_VERSION_MINOR 5
#define BRINDLE_VERSION_PATCH 6
#define BRINDLE_VERSION_BUILD 1064
#define BRINDLE_VERSION_TEXT "1.5.6.1064"
#define BRINDLE_HOST_VERSION_TEXT "0.6.5"
