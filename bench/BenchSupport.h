#pragma once
#include <ctime>

namespace lumocal::bench {

// CPU time of a clock such as CLOCK_THREAD_CPUTIME_ID, in seconds.
double CpuSeconds(clockid_t clock);

// Runs the benchmarks of the executable under a QApplication (offscreen), so the
// calling thread is the UI thread that receives the instruments' answers.
int RunUiBenchmarks(int argc, char** argv);

} // namespace lumocal::bench
