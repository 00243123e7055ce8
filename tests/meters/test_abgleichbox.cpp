// The calibration box binding against stand-in libraries: complete, missing an entry
// point, absent, and writing port names without a terminator or beyond their buffer.
#include <dlfcn.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "AbgleichboxDll.h"
#include "Log.h"
#include "LogCapture.h"
#include "QtPrint.h"
#include "SharedLibrary.h"
#include "Tick.h"
#include "WaitFor.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

QString FakeBox(const char* name)
{
    return QStringLiteral(FAKEBOX_DIR "/lib%1.so").arg(QLatin1String(name));
}

// The calls a stand-in library has recorded; it stays loaded while `box` holds it.
QString RecordedCalls(const char* name)
{
    TSharedLibrary library;
    EXPECT_TRUE(library.Load(FakeBox(name).toStdString()));
    const auto calls = reinterpret_cast<const char* (*)()>(library.Symbol("FakeBoxCalls"));
    return calls ? QString::fromLatin1(calls()) : QString();
}

// Operator messages and the log lines of one binding's life.
class Abgleichbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLogCapture::Receiver().TakeQueued();
        TAbgleichBoxDLL::SetOnMessage([this](const QString& text) { FMessages.append(text); });
    }

    void TearDown() override { TAbgleichBoxDLL::SetOnMessage({}); }

    static bool Logged(const QByteArray& text)
    {
        LogDebug(QStringLiteral("box test mark"));
        for (const QByteArray& line : TLogCapture::LinesBefore("box test mark"))
            if (line.endsWith(text))
                return true;
        return false;
    }

    QStringList FMessages;
};

// Without a device nothing reaches a library and everything reports failure.
void ExpectHarmless(TAbgleichBoxDLL& box)
{
    EXPECT_FALSE(box.GetDeviceHandle());
    EXPECT_FALSE(box.setDc());
    EXPECT_FALSE(box.getIntState());
    int32_t state = 7;
    EXPECT_FALSE(box.NEVAgetIL1700IntegrateState(state));
    EXPECT_EQ(box.GetComPort(), "?");
}

} // namespace

TEST_F(Abgleichbox, CompleteLibraryConnectsAndPressesButtons)
{
    TAbgleichBoxDLL box(FakeBox("fakebox_complete"));
    EXPECT_TRUE(box.GetLibAvailable());
    EXPECT_TRUE(box.GetDeviceHandle());
    EXPECT_TRUE(Logged("Library with all function successfully loaded."));
    EXPECT_TRUE(box.setZero() && box.setDc() && box.setInt() && box.setHold());
    EXPECT_TRUE(box.getIntState());
    EXPECT_EQ(box.GetComPort(), "COM9");
    EXPECT_EQ(RecordedCalls("fakebox_complete"),
              "create 1;button 1;button 2;button 3;button 4;state;port 10;");
    EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(Abgleichbox, MissingEntryPointUnloadsTheLibrary)
{
    TAbgleichBoxDLL box(FakeBox("fakebox_without_state"));
    EXPECT_FALSE(box.GetLibAvailable());
    EXPECT_TRUE(Logged("Error with dll functions!"));
    ExpectHarmless(box);
    EXPECT_TRUE(FMessages.isEmpty()) << "the library itself was found";
}

TEST_F(Abgleichbox, AbsentLibraryTellsTheOperator)
{
    TAbgleichBoxDLL box(FakeBox("no_such_box"));
    EXPECT_FALSE(box.GetLibAvailable());
    EXPECT_EQ(FMessages, QStringList{"LoadLib NEVAdeviceControl.dll failed"});
    ExpectHarmless(box);
}

TEST_F(Abgleichbox, PortNamesAreCutToTheBufferWhateverTheLibraryWrites)
{
    {
        TAbgleichBoxDLL box(FakeBox("fakebox_unterminated"));
        EXPECT_EQ(box.GetComPort(), "XXXXXXXXX");
    }
    TAbgleichBoxDLL box(FakeBox("fakebox_overlong"));
    EXPECT_EQ(box.GetComPort(), "XXXXXXXXX");
    EXPECT_TRUE(Logged("NEVAdeviceGetPort wrote beyond its buffer; the rest is ignored"));
}

// Each case's record starts empty only if the library goes with its binding.
TEST_F(Abgleichbox, TheLibraryGoesWithItsBinding)
{
    {
        TAbgleichBoxDLL box(FakeBox("fakebox_complete"));
        ASSERT_TRUE(box.GetDeviceHandle());
    }
    void* still = dlopen(FakeBox("fakebox_complete").toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    if (still != nullptr)
        dlclose(still);
}

// A library that does not return costs its limit once, is named to the operator, and is
// not called again; the event loop runs meanwhile, so a window would not freeze.
TEST_F(Abgleichbox, AHangingCallIsToldAndNotRepeated)
{
    QTemporaryDir dir; // a copy of its own, so the held call stays out of the other cases
    const QString path = dir.filePath(QStringLiteral("libfakebox_hanging.so"));
    ASSERT_TRUE(QFile::copy(FakeBox("fakebox_complete"), path));
    TSharedLibrary fake;
    ASSERT_TRUE(fake.Load(path.toStdString()));
    const auto hold = reinterpret_cast<void (*)(int)>(fake.Symbol("FakeBoxHoldCreate"));
    const auto calls = reinterpret_cast<const char* (*)()>(fake.Symbol("FakeBoxCalls"));
    hold(60000);
    bool eventsRan = false;
    QTimer::singleShot(20, [&] { eventsRan = true; });
    const uint64_t start = GetTickCount();
    {
        TAbgleichBoxDLL box(path, {300, 300});
        EXPECT_LT(MsSince(start), 30000u);
        EXPECT_TRUE(eventsRan);
        EXPECT_FALSE(box.GetDeviceHandle());
        ASSERT_EQ(FMessages.size(), 1);
        EXPECT_TRUE(FMessages[0].contains(QStringLiteral("did not return from NEVAdeviceCreateInit")));
        EXPECT_FALSE(box.connect() && box.GetDeviceHandle());
    }
    hold(0);
    EXPECT_TRUE(WaitFor([&] { return QLatin1String(calls()) == QLatin1String("create 1;"); }, 5000)) << calls();
    EXPECT_EQ(FMessages.size(), 1);
}

TEST_F(Abgleichbox, DestructionDestroysTheDevice)
{
    TSharedLibrary keeper; // keeps the library and its record loaded past the binding
    ASSERT_TRUE(keeper.Load(FakeBox("fakebox_complete").toStdString()));
    {
        TAbgleichBoxDLL box(FakeBox("fakebox_complete"));
    }
    EXPECT_EQ(RecordedCalls("fakebox_complete"), "create 1;destroy;");
}
