#pragma once
#include <QByteArray>
#include <QString>

namespace lumocal {

struct TFileWrite {
    QString Problem;      // empty when the file was written
    bool InPlace = false; // the folder took no new file, so the file itself was rewritten
};

// Writes bytes to path: a temporary file in the same folder, synced, then renamed over path, so a
// failure leaves the old file as it was. Where the folder takes no new files, path is rewritten
// in place instead, and only when the bytes fit (file size limit, free space): that write is not
// atomic.
TFileWrite WriteFileSafely(const QString& path, const QByteArray& bytes);

} // namespace lumocal
