# The editor page's module: Debian's clang 16 for wasm32-wasi, against wasi-libc and the wasm32
# builds of libc++ and libc++abi. A reactor: the page calls its exports, it has no main.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(BRINDLE_WASM_TARGET wasm32-wasi)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_ASM_COMPILER clang-16)
set(CMAKE_C_COMPILER_TARGET ${BRINDLE_WASM_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${BRINDLE_WASM_TARGET})
set(CMAKE_ASM_COMPILER_TARGET ${BRINDLE_WASM_TARGET})
# The libc++ package puts its wasm32-wasi headers in LLVM 16's include folder, where clang does not look.
set(CMAKE_CXX_FLAGS_INIT "-isystem /usr/lib/llvm-16/include/wasm32-wasi/c++/v1")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mexec-model=reactor -nostdlib++")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lc++ -lc++abi")
set(CMAKE_EXECUTABLE_SUFFIX ".wasm")
# Nothing built here runs on this machine.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
