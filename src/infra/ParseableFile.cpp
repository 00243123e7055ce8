/*
 * Reads a file that is about to be parsed and, for XML, parses it and checks how deeply its
 * elements nest. ReadParseableFile checks the path with stat, opens it, checks the open descriptor
 * again with fstat, and only then reads, asking for one byte more than allowed. LoadXmlFile hands
 * those bytes to pugixml, then runs a tree walker that stops at the first element that is too
 * deep. Any failure is reported as a TFileOutcome whose state and problem text Clause turns into a
 * phrase, and a rejected document is reset.
 */
#include "ParseableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QFile>
#include <pugixml.hpp>

namespace lumocal {

namespace {

TFileRead Unusable(const QString& problem)
{
    return {{TFileState::Unusable, problem}, {}};
}

// The caller passes errno in at once, before any other call can change it.
TFileRead UnusableErrno(int error)
{
    return Unusable(QString::fromLocal8Bit(std::strerror(error)));
}

QString TooLarge(qint64 maxBytes)
{
    return QStringLiteral("larger than %1 bytes").arg(maxBytes);
}

// Why a file of this kind and size is not parsed; empty when it may be.
QString RefusalFor(const struct stat& info, qint64 maxBytes)
{
    // Directories are tested first so they get their own wording; the size limit is applied only
    // to regular files. Example: maxBytes 1000 and st_size 1001 give "larger than 1000 bytes".
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("a directory");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (info.st_size > maxBytes)
        return TooLarge(maxBytes);
    return {};
}

// Closes the descriptor on every return path of ReadParseableFile; a negative descriptor from a
// failed open is not closed, and copying is deleted so no descriptor is closed twice.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// Reads at most limit bytes; a read error gives its errno.
int ReadUpTo(int fd, qint64 limit, QByteArray& bytes)
{
    char chunk[64 * 1024];
    while (bytes.size() < limit) {
        // The request never passes the limit, so bytes never holds more than limit. Example: limit
        // 100001 reads 65536, then 34465.
        const size_t wanted = size_t(std::min<qint64>(qint64(sizeof chunk), limit - bytes.size()));
        const ssize_t got = ::read(fd, chunk, wanted);
        // A read interrupted by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        bytes.append(chunk, qsizetype(got));
    }
    return 0;
}

// Stops at the first element at walker depth maxDepth or deeper (the root element is at 0).
class TDepthWalker : public pugi::xml_tree_walker {
public:
    explicit TDepthWalker(int maxDepth) : FMaxDepth(maxDepth) {}
    bool for_each(pugi::xml_node& node) override
    {
        // Only elements count, so text or comments directly inside the deepest allowed element do
        // not trip it. Deeper is overwritten on each node, but traversal stops once it is true, so
        // it ends true only when a deep element was found.
        Deeper = node.type() == pugi::node_element && depth() >= FMaxDepth;
        return !Deeper;
    }
    bool Deeper = false;

private:
    const int FMaxDepth;
};

} // namespace

// Loaded and Missing give an empty clause.
QString TFileOutcome::Clause() const
{
    switch (State) {
    case TFileState::Unusable:
        return QStringLiteral("cannot be used (%1)").arg(Problem);
    case TFileState::Damaged:
        return QStringLiteral("is damaged (%1)").arg(Problem);
    default:
        return {};
    }
}

TFileRead ReadParseableFile(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TFileRead{} : UnusableErrno(errno);
    if (const QString refusal = RefusalFor(info, maxBytes); !refusal.isEmpty())
        return Unusable(refusal);
    // Checked again on the open file: the path may name something else by now.
    const TFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // The descriptor also has O_CLOEXEC, so child processes do not inherit it.
    if (fd.Get() < 0)
        return UnusableErrno(errno);
    if (::fstat(fd.Get(), &info) != 0)
        return UnusableErrno(errno);
    if (const QString refusal = RefusalFor(info, maxBytes); !refusal.isEmpty())
        return Unusable(refusal);
    TFileRead read{{TFileState::Loaded, {}}, {}};
    // One byte past the limit is enough to see growth after fstat: with maxBytes 1000, a file that
    // now has 1001 bytes is refused.
    if (const int error = ReadUpTo(fd.Get(), maxBytes + 1, read.Bytes))
        return UnusableErrno(error);
    if (read.Bytes.size() > maxBytes) // grew while being read
        return Unusable(TooLarge(maxBytes));
    return read;
}

TFileOutcome LoadXmlFile(const QString& path, qint64 maxBytes, unsigned parseOptions,
                         pugi::xml_document& doc)
{
    // Reset first, so doc is empty after every early return.
    doc.reset();
    const TFileRead read = ReadParseableFile(path, maxBytes);
    if (!read.Outcome)
        return read.Outcome;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(read.Bytes.constData(), size_t(read.Bytes.size()), parseOptions);
    QString problem;
    if (!parsed)
        problem = QStringLiteral("not well-formed XML: %1 at byte %2")
                      .arg(QString::fromUtf8(parsed.description()))
                      .arg(parsed.offset);
    else if (NestedDeeperThan(doc, kMaxXmlDepth))
        problem = QStringLiteral("nested deeper than %1 levels").arg(kMaxXmlDepth);
    if (problem.isEmpty())
        return read.Outcome;
    // A tree that parsed but nests too deeply is dropped as well, so callers never see a damaged
    // document.
    doc.reset();
    return {TFileState::Damaged, problem};
}

bool NestedDeeperThan(const pugi::xml_document& doc, int maxDepth)
{
    TDepthWalker walker(maxDepth);
    pugi::xml_node(doc).traverse(walker);
    return walker.Deeper;
}

} // namespace lumocal
