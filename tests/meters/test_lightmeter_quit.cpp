/*
 * Runs the application's event loop until the third delivery calls quit. It then checks that the
 * meter has stopped delivering while its owner still holds it, and that only the owner's release
 * destroys it.
 */
#include <atomic>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "LightmeterFixture.h"
#include "WaitFor.h"

namespace lumocal {
namespace {

using test::TTestMeter;
using test::WaitFor;

// The application's event loop ends once here: this test has its own executable.
TEST(LightmeterQuit, ProgramEndStopsEveryLiveMeter) {
    std::atomic<int> destroyed{0};
    auto meter = MakeLightmeter<TTestMeter>(1, &destroyed);
    meter->SetRunning(true);
    meter->DuringDelivery = [raw = meter.get()] {
        if (raw->Deliveries == 3)
            QCoreApplication::quit();
    };
    QCoreApplication::exec();
    ASSERT_GE(meter->Deliveries, 3);

    // A 200 ms wait spans many 1 ms cycles, so any delivery after quit would be seen.
    const int atQuit = meter->Deliveries;
    EXPECT_FALSE(WaitFor([&] { return meter->Deliveries > atQuit; }, 200));
    EXPECT_EQ(destroyed, 0) << "program end stops the thread, the owner still frees the meter";
    meter.reset();
    EXPECT_EQ(destroyed, 1);
}

} // namespace
} // namespace lumocal
