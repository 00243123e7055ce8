#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "LightmeterFixture.h"
#include "LogCapture.h"
#include "WaitFor.h"

namespace lumocal {
namespace {

using test::TTestMeter;
using test::WaitFor;

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new test::TLogCapture);

constexpr int kIntervalMs = 5;
// Long enough for many cycles: a delivery that should not come has had every chance.
constexpr int kQuietMs = 40 * kIntervalMs;

TEST(LightmeterDelivery, DeliversOnUiThreadOnlyWhileRunning) {
    auto meter = MakeLightmeter<TTestMeter>(kIntervalMs);
    EXPECT_FALSE(WaitFor([&] { return meter->Deliveries > 0; }, kQuietMs));

    meter->SetRunning(true);
    EXPECT_TRUE(WaitFor([&] { return meter->Deliveries >= 3; }));
    EXPECT_TRUE(meter->AllOnUiThread);

    meter->SetHold();
    EXPECT_FALSE(meter->GetRunning());
    // One cycle may already have passed its check of Running.
    const int afterHold = meter->Deliveries + 1;
    EXPECT_FALSE(WaitFor([&] { return meter->Deliveries > afterHold; }, kQuietMs));
}

TEST(LightmeterDelivery, FailingReadingIsLoggedAndDeliveriesGoOn) {
    auto meter = MakeLightmeter<TTestMeter>(kIntervalMs);
    meter->FailuresLeft = 2;
    meter->SetRunning(true);
    EXPECT_TRUE(WaitFor([&] { return meter->Deliveries >= 5; }));
    // The receiver blocks the UI thread, so read the lines once the deliveries are done.
    for (int failure = 0; failure < 2; ++failure) {
        const QByteArray line = test::TLogCapture::NextEndingWith("Lightmeter Error: sensor gone");
        EXPECT_TRUE(line.startsWith("<187>")) << line.toStdString(); // error severity
    }
}

TEST(LightmeterDelivery, NewIntervalCountsFromNextCycleAndStopCutsTheWaitShort) {
    constexpr int kHourMs = 60 * 60 * 1000;
    std::atomic<int> destroyed{0};
    auto meter = MakeLightmeter<TTestMeter>(kIntervalMs, &destroyed);
    meter->SetRunning(true);
    ASSERT_TRUE(WaitFor([&] { return meter->Deliveries >= 1; }));
    meter->SetInterval(kHourMs);
    EXPECT_EQ(meter->GetInterval(), kHourMs);
    const int afterChange = meter->Deliveries + 1;
    EXPECT_FALSE(WaitFor([&] { return meter->Deliveries > afterChange; }, kQuietMs));
    // Waiting out the hour here would run into the test's time-out.
    meter.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(LightmeterDelivery, LastOwnerOnUiThreadStopsTheThreadOnce) {
    // Some releases find the thread waiting for the UI thread to run its delivery,
    // others find it between cycles; both must end without a hang.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> destroyed{0};
        auto meter = MakeLightmeter<TTestMeter>(1, &destroyed);
        meter->SetRunning(true);
        ASSERT_TRUE(WaitFor([&] { return meter->Deliveries >= 1; }));
        meter.reset();
        EXPECT_EQ(destroyed, 1) << round;
    }
}

TEST(LightmeterDelivery, LastOwnerDroppedInsideDeliveryDeletesAfterIt) {
    std::atomic<int> destroyed{0};
    auto meter = MakeLightmeter<TTestMeter>(kIntervalMs, &destroyed);
    TTestMeter* raw = meter.get();
    raw->DuringDelivery = [&meter, &destroyed] {
        meter.reset();
        // A reading goes on serving events while it waits for the instrument's answer.
        EXPECT_FALSE(WaitFor([&] { return destroyed > 0; }, 10 * kIntervalMs))
            << "deleted under its own delivery";
    };
    raw->SetRunning(true);
    EXPECT_TRUE(WaitFor([&] { return destroyed == 1; }));
    EXPECT_FALSE(WaitFor([&] { return destroyed > 1; }, kQuietMs));
}

TEST(LightmeterDelivery, LastOwnerOnAnotherThreadWhileDelivering) {
    std::atomic<int> destroyed{0};
    auto meter = MakeLightmeter<TTestMeter>(1, &destroyed);
    meter->SetRunning(true);
    ASSERT_TRUE(WaitFor([&] { return meter->Deliveries >= 1; }));
    std::thread owner([held = std::move(meter)]() mutable { held.reset(); });
    // The UI thread keeps serving the thread's hand-overs until the meter is gone.
    EXPECT_TRUE(WaitFor([&] { return destroyed == 1; }));
    owner.join();
}

} // namespace
} // namespace lumocal
