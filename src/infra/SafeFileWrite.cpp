#include "SafeFileWrite.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lumocal {

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Qt falls back to writing in place when the folder refuses the temporary file with EACCES.
bool FolderRefusesNewFiles(const QByteArray& folder)
{
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Rewriting in place truncates the old file first, so what does not fit would be lost with it.
QString RoomProblem(const QByteArray& file, const QByteArray& folder, qint64 size)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        rlim_t(size) > limit.rlim_cur)
        return QStringLiteral("%1 bytes exceed the file size limit").arg(size);
    struct statvfs disk {};
    struct stat old {};
    if (::statvfs(folder.constData(), &disk) != 0 || ::stat(file.constData(), &old) != 0)
        return {}; // the write itself will tell
    const qint64 room = qint64(disk.f_bavail) * qint64(disk.f_frsize) + qint64(old.st_blocks) * 512;
    if (size > room)
        return QStringLiteral("%1 bytes do not fit in the %2 free").arg(size).arg(room);
    return {};
}

QString Write(QSaveFile& file, const QByteArray& bytes)
{
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // commit() renames even after a failed flush, so each step is checked before it; returning
    // early discards the temporary file. A failed write leaves no error text in QSaveFile, only
    // errno.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fdatasync(file.handle()) != 0)
        return errno != 0 ? ErrnoText(errno) : file.errorString();
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace

TFileWrite WriteFileSafely(const QString& path, const QByteArray& bytes)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    TFileWrite result{{}, FolderRefusesNewFiles(folder)};
    if (result.InPlace)
        result.Problem = RoomProblem(file, folder, bytes.size());
    if (result.Problem.isEmpty()) {
        QSaveFile saveFile(path);
        result.Problem = Write(saveFile, bytes);
    }
    return result;
}

} // namespace lumocal
