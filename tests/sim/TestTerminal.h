#pragma once
#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumocal::test {

// The station's side of a simulated port, in plain POSIX: raw mode, non-blocking,
// reads that wait with poll() until a deadline.
class TTestTerminal {
public:
    TTestTerminal() = default;
    ~TTestTerminal();
    TTestTerminal(const TTestTerminal&) = delete;
    TTestTerminal& operator=(const TTestTerminal&) = delete;

    bool Open(const QString& path);
    void Close();
    // Waits for room when the device does not read fast enough.
    bool Write(const QByteArray& bytes, int timeoutMs = 5000);

    // Every read block until done(bytes so far) holds, the deadline passes or the
    // line hangs up.
    QList<QByteArray> ReadBlocks(const std::function<bool(const QByteArray&)>& done,
                                 int timeoutMs = 5000);
    QByteArray ReadBytes(qsizetype count, int timeoutMs = 5000);
    // One whole answer: up to and including its "OK" or "ERROR" line.
    QByteArray ReadAnswer(int timeoutMs = 5000);
    // Writes a command line and reads its answer.
    QByteArray Ask(const QByteArray& line);
    // True once the line has hung up (the device was unplugged).
    bool WaitForHangUp(int timeoutMs = 5000);

private:
    int FFd = -1;
};

} // namespace lumocal::test
