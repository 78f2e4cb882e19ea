/*
 * Asks Windows for the path of the process's executable.
 */
#include "Utilities.h"

#include <windows.h>

uint32_t Utilities::ModuleFileName(char* out, uint32_t size) {
    // A null name means the executable, even when a DLL calls this.
    return GetModuleFileNameA(GetModuleHandleA(nullptr), out, size);
}
