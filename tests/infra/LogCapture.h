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
    // The lines up to the first that ends with marker, which the test logs after the lines it
    // counts; all received lines if the marker does not come before the deadline.
    static std::vector<QByteArray> LinesBefore(const QByteArray& marker, int timeoutMs = 5000);
    // Every line in order, for tests that must see each one.
    static TSyslogReceiver& Receiver() { return *FReceiver; }

private:
    static inline std::unique_ptr<TSyslogReceiver> FReceiver;
    static inline std::unique_ptr<QTemporaryDir> FConfigDir;
};

} // namespace lumocal::test
