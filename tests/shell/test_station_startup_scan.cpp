// The start-up with a stimulator that warms up silently while the meters search for
// their ports.
#include <QTimer>
#include <gtest/gtest.h>

#include "K720CommUnit.h"
#include "MainWindowFixture.h"
#include "QtPrint.h"

using namespace lumocal;
using lumocal::test::kAllAttemptsMs;
using lumocal::test::WaitFor;

namespace {

class StationStartupScan : public test::MainWindowFixture {};

} // namespace

// Neither meter is on the bench, so both search every port at every attempt; the
// stimulator's port is not among the ones they try, and the stimulator is found once it
// answers.
TEST_F(StationStartupScan, StimulatorSilentWhileWarmingUpIsFoundAtALaterAttempt)
{
    auto& stimulator = FBench->AddStimulator();
    stimulator.SetSilent(true);
    QTimer::singleShot(8000, [&] { stimulator.SetSilent(false); });
    FWindow->show();
    const auto connected = [&] { return FWindow->K720Comm() != nullptr && FWindow->K720Comm()->Active(); };
    ASSERT_TRUE(WaitFor(connected, kAllAttemptsMs))
        << Memo("mmoGF").join(QLatin1Char('|')).toStdString();
    EXPECT_GE(FWindow->GFConCnt(), 1u) << "not at the first attempt";
    EXPECT_EQ(FWindow->K720Comm()->Port(), "COM12");
    const QByteArray received = stimulator.Received();
    for (const char* probe : {"badcmd", "*idn?", "*pho?"})
        EXPECT_FALSE(received.contains(probe)) << "a meter's probe reached the stimulator: " << probe;
}
