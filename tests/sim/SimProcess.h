#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumocal::test {

QString SimPath();
bool IsLink(const QString& path);

// Reads the current read channel until one whole line is there or the deadline passes.
QByteArray ReadLine(QProcess& process, int timeoutMs = 10000);
// Reads lines until one contains text: that line, or empty once the deadline passes.
QByteArray ReadLineWith(QProcess& process, const QByteArray& text, int timeoutMs = 10000);

// Starts the simulator (by default with its errors on ours); its first line,
// "lumocal-sim ready" once its ports exist.
QByteArray StartSim(QProcess& sim, const QStringList& arguments,
                    QProcess::ProcessChannelMode mode = QProcess::ForwardedErrorChannel);

} // namespace lumocal::test
