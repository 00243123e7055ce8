// A program that starts the log facility and then ends in the way its first
// argument names: "exit", "throw", "segv", "abort", "worker-overflow" (a stack
// overflow on a thread of its own), or "flood": 250 lines of one link offered to
// its rate limit, then a normal exit.
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "Log.h"
#include "SignalStack.h"

namespace {

struct TCalibrationFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int Deeper(int depth);
// Called through a volatile pointer, so the compiler can neither see the end of
// the recursion nor turn it into a loop.
int (*volatile gDeeper)(int) = &Deeper;

int Deeper(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return gDeeper(depth + 1) + frame[0];
}

void OverflowOnWorker()
{
    std::thread([] {
        const lumocal::TSignalStack crashStack;
        gDeeper(0);
    }).join();
}

} // namespace

int main(int argc, char** argv)
{
    lumocal::InitLog();
    const std::string how = argc > 1 ? argv[1] : "exit";
    lumocal::LogNotice("helper running");
    if (how == "flood")
        for (int i = 0; i < 250; ++i)
            if (lumocal::AdmitLinkLine("COM97", lumocal::DEB_DEV0, lumocal::jxsdebug))
                lumocal::LogSource(lumocal::DEB_DEV0, "COM97 line");
    if (how == "throw")
        throw TCalibrationFault("lamp current out of range");
    if (how == "segv")
        std::raise(SIGSEGV);
    if (how == "abort")
        std::abort();
    if (how == "worker-overflow")
        OverflowOnWorker();
    return 0;
}
