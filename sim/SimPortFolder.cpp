/*
 * Keeps a folder's COMn symlinks and its USB manifest in step. Link creates the symlink, records
 * the port's USB identity in the in-memory map and rewrites the whole manifest from that map;
 * Unlink removes both again. Ports are upper-cased everywhere, so "com8" and "COM8" are one entry.
 */
#include "SimPortFolder.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>

#include "PortRegistry.h"
#include "SimLog.h"

namespace lumocal::sim {

namespace {

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

TSimPortFolder::TSimPortFolder(const QString& dir) : FDir(dir) {}

QString TSimPortFolder::LinkPath(const QString& port) const {
    return FDir + QLatin1Char('/') + port.toUpper();
}

QString TSimPortFolder::ManifestPath() const {
    return FDir + QLatin1Char('/') + QLatin1String(kUsbManifestName);
}

bool TSimPortFolder::Link(const QString& port, const QString& device, const TSimUsbIdentity& usb,
                          QString* error) {
    const QByteArray link = QFile::encodeName(LinkPath(port));
    // The temporary name is hidden and per-port, e.g. ".COM12.tmp". Removing it first clears any
    // leftover, so symlink does not fail on an existing file.
    const QByteArray temp = QFile::encodeName(FDir + QLatin1String("/.") + port.toUpper() + ".tmp");
    ::unlink(temp.constData());
    // rename replaces a stale link of an earlier run in one step.
    if (::symlink(QFile::encodeName(device).constData(), temp.constData()) != 0 ||
        ::rename(temp.constData(), link.constData()) != 0) {
        *error =
            QStringLiteral("cannot link %1: %2").arg(QString::fromLocal8Bit(link), ErrnoText());
        ::unlink(temp.constData());
        return false;
    }
    // For example "0403 6015 " followed by the serial.
    FManifest[port.toUpper()] = usb.VendorId + ' ' + usb.ProductId + ' ' + usb.Serial;
    if (WriteManifest(error))
        return true;
    // When the manifest cannot be written, the link is removed again so that link and manifest
    // agree. *error keeps WriteManifest's reason.
    Unlink(port);
    return false;
}

void TSimPortFolder::Unlink(const QString& port) {
    const QByteArray link = QFile::encodeName(LinkPath(port));
    // ENOENT is ignored, so unlinking a port that was never linked stays quiet.
    if (::unlink(link.constData()) != 0 && errno != ENOENT)
        qCWarning(lcSim) << "cannot remove" << link << ErrnoText();
    FManifest.erase(port.toUpper());
    QString error;
    if (!WriteManifest(&error))
        qCWarning(lcSim).noquote() << error;
}

bool TSimPortFolder::WriteManifest(QString* error) {
    // An empty map removes the manifest instead of leaving an empty file.
    if (FManifest.empty()) {
        QFile::remove(ManifestPath());
        return true;
    }
    QSaveFile file(ManifestPath());
    if (file.open(QIODevice::WriteOnly)) {
        // The std::map keeps the lines sorted by port text, so "COM12" comes before "COM6".
        for (const auto& [port, usb] : FManifest)
            file.write((port + ' ' + usb + '\n').toLatin1());
        if (file.commit())
            return true;
    }
    *error = QStringLiteral("cannot write %1: %2").arg(ManifestPath(), file.errorString());
    return false;
}

} // namespace lumocal::sim
