#pragma once
#include <cstddef>
#include <memory>

namespace lumocal {

// An alternate signal stack for the calling thread while this object lives, so
// that the crash handler can still log a stack overflow there. Each thread we
// start makes one first thing; a thread that has one already (the sanitizers
// give every thread theirs) keeps it.
class TSignalStack {
public:
    TSignalStack();
    ~TSignalStack();
    TSignalStack(const TSignalStack&) = delete;
    TSignalStack& operator=(const TSignalStack&) = delete;

    // Makes memory the calling thread's alternate signal stack unless it has one;
    // true when it did.
    static bool InstallIfNone(void* memory, size_t size);

private:
    std::unique_ptr<char[]> FMemory;
};

} // namespace lumocal
