/*
 * Checks the process-wide engine returned by ProgramEngine. It must be the same instance on each
 * call and already idling before any start. It must also be stopped when the application's event
 * loop ends while an operation is still handing reports over. The callback quits the loop on the
 * third hand-over, and the checks after exec show the operation saw breakFlag and returned before
 * the thread was joined.
 */
#include <atomic>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "ProgramEngine.h"
#include "ScriptEngine.h"
#include "WaitFor.h"

namespace lumocal {
namespace {

using test::TLogCapture;
using test::TScriptEngine;
using test::WaitFor;

// Installs the log capture for the whole executable, so NextEndingWith can find the engine's
// "Terminated" line.
const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

// The application's event loop ends once here: this test has its own executable.
TEST(ProgramEngine, StartedOnFirstUseAndStoppedAtProgramEndDuringAHandOver)
{
    TScriptEngine& engine = ProgramEngine<TScriptEngine>();
    EXPECT_EQ(&engine, &ProgramEngine<TScriptEngine>());
    EXPECT_TRUE(WaitFor([&] { return engine.IdleTurns > 0; })) << "running without a start";

    engine.init();
    std::atomic<bool> returned{false};
    TProcess entry;
    entry.procType = ptLProg;
    entry.status = csEnabled;
    entry.process = engine.Operation(3, [&](TScriptEngine& self, TColorList) {
        TCallbackRec rec;
        rec.Clear();
        while (!self.GetbreakFlag())
            self.Report(rec);
        returned = true;
        return false;
    });
    ASSERT_EQ(engine.ProcessAdd(entry), 3);
    int reports = 0;
    // The third hand-over quits the event loop while the operation is still looping on Report.
    engine.Setcallback([&](int32_t) {
        if (++reports == 3)
            QCoreApplication::quit();
    });
    engine.SetmyProcessID(0);
    engine.ResumeProcessList();
    QCoreApplication::exec();

    EXPECT_TRUE(engine.Terminated());
    EXPECT_TRUE(returned) << "the operation saw breakFlag before the thread was joined";
    EXPECT_NE(TLogCapture::NextEndingWith("Terminated"), "");
    EXPECT_TRUE(engine.Stop()) << "already joined";
}

} // namespace
} // namespace lumocal
