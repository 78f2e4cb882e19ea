#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum RegIndex { RAX, RBX, RCX, RDX, RSI, RDI, RBP, R8, R9, R10, R11, R12, R13, R14, R15, kRegCount };
inline constexpr const char* kRegNames[kRegCount] = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI", "RBP", "R8",
                                                     "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};

struct Registers {
    uint64_t r[kRegCount];
};

// void thunk(Registers*): loads every general register from the record, calls the stub the way the
// game does, and stores every register back. It saves what either calling convention expects kept,
// as the stub has a contract of its own. Xbyak stays in the source file, so that the tests that run a
// thunk need not parse it.
class RegisterThunk {
public:
    RegisterThunk(void* destination, std::size_t room, const void* stub);
    ~RegisterThunk();
    RegisterThunk(const RegisterThunk&) = delete;
    RegisterThunk& operator=(const RegisterThunk&) = delete;

    // The thunk's first byte, at destination.
    const uint8_t* getCode() const;

private:
    class Code;
    std::unique_ptr<Code> m_code;
};
