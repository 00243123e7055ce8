#pragma once
#include <memory>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SyslogReceiver.h"

namespace lumocal::test {

// Catches the log lines of the code under test. Register it as a global test
// environment so it is set up before the log facility starts: it points the facility
// at its own receiver and at an empty configuration folder (every source on).
class TLogCapture : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // Skips lines until one ends with text; the line, or empty after the deadline.
    static QByteArray NextEndingWith(const QByteArray& text, int timeoutMs = 5000);

private:
    static inline std::unique_ptr<TSyslogReceiver> FReceiver;
    static inline std::unique_ptr<QTemporaryDir> FConfigDir;
};

} // namespace lumocal::test
