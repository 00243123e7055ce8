#pragma once
#include <QByteArray>
#include <QString>

namespace pugi {
class xml_document;
}

namespace lumocal {

// Deeper than this, a file is not one of ours: the station's own files are four levels deep,
// and a deeper tree only costs time and memory (re-saved indentation grows with depth).
inline constexpr int kMaxXmlDepth = 64;

// Missing: nothing at the path. Unusable: something that must not be parsed (a directory, a
// device, a file too large or not readable); it was not read and is left alone. Damaged: a
// regular file that was read and is not a usable document.
enum class TFileState { Loaded, Missing, Unusable, Damaged };

struct TFileOutcome {
    TFileState State = TFileState::Missing;
    QString Problem; // why the file is unusable or damaged, without its path
    explicit operator bool() const { return State == TFileState::Loaded; }
    // "cannot be used (<problem>)" or "is damaged (<problem>)", to follow the file's name.
    QString Clause() const;
};

struct TFileRead {
    TFileOutcome Outcome;
    QByteArray Bytes;
};

// Reads a file that is about to be parsed: only a regular file of at most maxBytes.
// Never blocks on a FIFO and never opens a device as a terminal.
TFileRead ReadParseableFile(const QString& path, qint64 maxBytes);

// ReadParseableFile, then a pugixml parse into doc; a document nested deeper than
// kMaxXmlDepth elements is damaged. On any state but Loaded, doc is left empty.
TFileOutcome LoadXmlFile(const QString& path, qint64 maxBytes, unsigned parseOptions,
                      pugi::xml_document& doc);

// Whether an element lies deeper than maxDepth levels (the root element is level 1).
// Walks without recursion, so any depth is safe.
bool NestedDeeperThan(const pugi::xml_document& doc, int maxDepth);

} // namespace lumocal
