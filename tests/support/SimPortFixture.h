#pragma once
#include <memory>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PortRegistry.h"
#include "SimBench.h"
#include "XmlSettings.h"

namespace lumocal::test {

// A temporary port folder with a simulated bench in it, COM names resolving
// there, and a fresh settings file beside them.
class SimPortFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        TPortRegistry::SetPortDir(FDir.path().toStdString());
        InitGlobalSettings(FDir.filePath(QStringLiteral("testSettings.xml")));
        FBench = std::make_unique<sim::TSimBench>(FDir.path());
    }

    void TearDown() override
    {
        FBench.reset();
        TPortRegistry::SetPortDir({});
    }

    QTemporaryDir FDir;
    std::unique_ptr<sim::TSimBench> FBench;
};

} // namespace lumocal::test
