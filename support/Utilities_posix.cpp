#include "Utilities.h"

#include <unistd.h>

// The native build's executable. Its path has forward slashes only, so the runtime directory
// stays empty here, as it would for such a path on Windows.
uint32_t Utilities::ModuleFileName(char* out, uint32_t size) {
    const ssize_t length = ::readlink("/proc/self/exe", out, size);
    if (length <= 0) return 0;
    if (static_cast<uint32_t>(length) >= size) return size;
    out[length] = '\0';
    return static_cast<uint32_t>(length);
}
