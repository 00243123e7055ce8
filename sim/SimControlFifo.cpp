#include "SimControlFifo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace lumocal::sim {

namespace {

// Longer lines are no command; the cap keeps a writer without line ends from growing memory.
constexpr qsizetype kMaxLineLength = 256;

} // namespace

TSimControlFifo::TSimControlFifo(const QString& portDir)
    : FPath(portDir + QLatin1Char('/') + QLatin1String(kName)), FLines('\n', '\r', kMaxLineLength) {
}

TSimControlFifo::~TSimControlFifo() {
    if (FFd < 0)
        return;
    FNotifier.reset();
    ::close(FFd);
    ::unlink(QFile::encodeName(FPath).constData());
}

bool TSimControlFifo::Open(QString* error) {
    const QByteArray path = QFile::encodeName(FPath);
    ::unlink(path.constData());
    // Open for writing too, so the pipe never reaches an end of file when a writer closes
    // and the notifier fires only for lines.
    if (::mkfifo(path.constData(), 0600) != 0 ||
        (FFd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
        *error = QStringLiteral("cannot make %1: %2")
                     .arg(FPath, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(path.constData());
        return false;
    }
    FNotifier = std::make_unique<QSocketNotifier>(FFd, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TSimControlFifo::Read);
    return true;
}

void TSimControlFifo::Read() {
    char buffer[1024];
    ssize_t n = 0;
    while ((n = ::read(FFd, buffer, sizeof buffer)) > 0)
        for (const TSimLineAssembler::TLine& line : FLines.Feed(QByteArray(buffer, n)))
            emit lineReceived(QString::fromUtf8(line.Text));
}

} // namespace lumocal::sim
