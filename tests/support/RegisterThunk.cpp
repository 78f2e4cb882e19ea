#include "RegisterThunk.h"

#include <xbyak/xbyak.h>

class RegisterThunk::Code : public Xbyak::CodeGenerator {
public:
    Code(void* destination, std::size_t room, const void* stub) : CodeGenerator(room, destination) {
        const Xbyak::Reg64 regs[kRegCount] = {rax, rbx, rcx, rdx, rsi, rdi, rbp, r8,
                                              r9,  r10, r11, r12, r13, r14, r15};
        const Xbyak::Reg64 kept[] = {rbx, rbp, rsi, rdi, r12, r13, r14, r15};
#ifdef _WIN32
        const Xbyak::Reg64 record = rcx;
#else
        const Xbyak::Reg64 record = rdi;
#endif
        for (const auto& r : kept) push(r);
        push(record);
        mov(r15, record);
        for (int i = 0; i < R15; ++i) mov(regs[i], ptr[r15 + 8 * i]);
        mov(r15, ptr[r15 + 8 * R15]);

        call(stub);

        push(r15);
        mov(r15, ptr[rsp + 8]);
        for (int i = 0; i < R15; ++i) mov(ptr[r15 + 8 * i], regs[i]);
        pop(rax);
        mov(ptr[r15 + 8 * R15], rax);
        add(rsp, 8);
        for (int i = static_cast<int>(sizeof(kept) / sizeof(kept[0])) - 1; i >= 0; --i) pop(kept[i]);
        ret();
    }
};

RegisterThunk::RegisterThunk(void* destination, std::size_t room, const void* stub)
    : m_code(std::make_unique<Code>(destination, room, stub)) {}

RegisterThunk::~RegisterThunk() = default;

const uint8_t* RegisterThunk::getCode() const {
    return m_code->getCode();
}
