// A program that starts the log facility and then ends in the way its first
// argument names: "exit", "throw", "segv" or "abort".
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Log.h"

namespace {

struct TCalibrationFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

int main(int argc, char** argv)
{
    lumocal::InitLog();
    const std::string how = argc > 1 ? argv[1] : "exit";
    lumocal::LogNotice("helper running");
    if (how == "throw")
        throw TCalibrationFault("lamp current out of range");
    if (how == "segv")
        std::raise(SIGSEGV);
    if (how == "abort")
        std::abort();
    return 0;
}
