#pragma once
#include <functional>
#include <string>

namespace lumocal::test {

struct TChildRun {
    int ExitCode = -1; // 128 + signal number when the child was killed
    std::string Err;   // what the child wrote to standard error
};

// Runs body in a forked child and gives its result as the exit code. Limits set there (file
// size, user) stay in the child. The child ends by SIGALRM after 60 s should it hang.
TChildRun RunInChild(const std::function<int()>& body);

// Writes to a file fail with EFBIG beyond this size, as on a full disk, also for root.
void LimitFileSize(long bytes);

// Gives up root (to "nobody"), so that file permissions apply; false if that failed.
// Does nothing for another user.
bool WithoutRoot();

} // namespace lumocal::test
