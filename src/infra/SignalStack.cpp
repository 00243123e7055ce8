#include "SignalStack.h"

#include <signal.h>

#include <algorithm>

namespace lumocal {

namespace {

// The crash handler builds one line of at most 1 KiB; the rest is room for the
// C library and the sanitizers' interceptors.
size_t StackSize()
{
    return std::max<size_t>(64 * 1024, SIGSTKSZ);
}

} // namespace

bool TSignalStack::InstallIfNone(void* memory, size_t size)
{
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return false;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    return ::sigaltstack(&stack, nullptr) == 0;
}

TSignalStack::TSignalStack()
{
    const size_t size = StackSize();
    auto memory = std::make_unique<char[]>(size);
    if (InstallIfNone(memory.get(), size))
        FMemory = std::move(memory);
}

TSignalStack::~TSignalStack()
{
    if (!FMemory)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
}

} // namespace lumocal
