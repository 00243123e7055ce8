#pragma once
#include <cstdlib>
#include <memory>

#include <QDir>
#include <QFile>

#include "ConsoleMemo.h"
#include "DemoDatabase.h"
#include "LumoAbgleich.h"
#include "SimPortFixture.h"
#include "WaitFor.h"
#include "XmlSettings.h"
#include "fmMain.h"

namespace lumocal::test {

// The station's main window (not shown yet) over a simulated bench, the SQLite demo
// database, the simulated D2XX and box libraries, and an engine of its own. Message
// boxes are recorded; questions are answered FAnswer.
class MainWindowFixture : public SimPortFixture {
protected:
    void SetUp() override
    {
        SimPortFixture::SetUp();
        const QDir bin(qEnvironmentVariable("LUMOCAL_BIN_DIR"));
        SetEnv("LUMOCAL_PORT_DIR", FDir.path());
        SetEnv("LUMOCAL_BOX_LIB", bin.filePath(QStringLiteral("libNEVAdeviceControl.so")));
        SetEnv("LUMOCAL_D2XX", bin.filePath(QStringLiteral("liblumocal-d2xx-sim.so")));
        SetEnv("LUMOCAL_FTDI_BUS", FDir.filePath(QStringLiteral("ftdi-bus.txt")));
        ASSERT_TRUE(UseDemoSqlite(GlobalSettings(), FDir.path()));
        FWindow = std::make_unique<TfrmMain>([this]() -> TLumoCalibThread& {
            FEngine = CreateEngine<TLumoCalibThread>(false);
            return *FEngine;
        });
        FWindow->SetDialogs({[this](const QString& text) { FMessages << text; },
                             [this](const QString& text) {
                                 FAsked << text;
                                 return FAnswer;
                             }});
        QObject::connect(FWindow.get(), &TfrmMain::connectionFinished, [this](bool ok) {
            FFinished = true;
            FFinishedOk = ok;
        });
    }

    void TearDown() override
    {
        FWindow.reset(); // first: it hands the instruments back from the engine
        FEngine.reset();
        SimPortFixture::TearDown();
        for (const char* name : {"LUMOCAL_PORT_DIR", "LUMOCAL_BOX_LIB", "LUMOCAL_D2XX", "LUMOCAL_FTDI_BUS"})
            ::unsetenv(name);
    }

    static void SetEnv(const char* name, const QString& value)
    {
        ::setenv(name, QFile::encodeName(value).constData(), 1);
    }

    template <class T = QWidget> T* Child(const char* name) const
    {
        T* child = FWindow->findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QStringList Memo(const char* name) const { return Child<TConsoleMemo>(name)->Lines(); }
    bool Finished(int timeoutMs) { return WaitFor([&] { return FFinished; }, timeoutMs); }

    TEngineOwner<TLumoCalibThread> FEngine;
    std::unique_ptr<TfrmMain> FWindow;
    bool FFinished = false;
    bool FFinishedOk = false;
    QStringList FMessages;
    QStringList FAsked;
    bool FAnswer = true;
};

// Each retry comes 5 s after the previous tick; five ticks and one more.
constexpr int kAllAttemptsMs = 1000 + 5 * 5000 + 3000;

} // namespace lumocal::test
