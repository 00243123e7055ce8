#pragma once
#include "ParseableFile.h"
#include "SettingsValue.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace pugi {
struct xml_node_struct;
}

namespace lumocal {

// The parsed document with its lock; shared by a store and every handle taken from it.
struct TJXxDocument;

// A light handle on one element of a settings document; the document owns the element.
// Every call locks the document, so handles may be used from any thread. A handle taken before
// the document was replaced (LoadFromFile, Create) is dead: reads give the default, writes are
// dropped, both with a log line. Elements removed by Copy or WriteSection must not be used
// through handles taken earlier.
class TJXxNode {
public:
    TJXxNode() = default;

    // Read with default; the default is written back whenever it is the result.
    bool RWBool(const QString& ident, bool def);
    int RWInteger(const QString& ident, int def);
    double RWFloat(const QString& ident, double def);
    QString RWString(const QString& ident, const QString& def);

    // Plain reads: the default when the value element is missing or does not convert.
    bool ReadBool(const QString& ident, bool def) const;
    int ReadInteger(const QString& ident, int def) const;
    double ReadFloat(const QString& ident, double def) const;
    QString ReadString(const QString& ident, const QString& def) const;

    void WriteBool(const QString& ident, bool value);
    void WriteInteger(const QString& ident, int value);
    void WriteFloat(const QString& ident, double value);
    void WriteString(const QString& ident, const QString& value);

    QString Name() const;
    bool IsNull() const;
    // Makes this element a copy of other: name, attributes and children.
    void Copy(const TJXxNode& other);
    static QString MyNodeName() { return QStringLiteral("Node"); }

protected:
    TJXxNode(std::shared_ptr<TJXxDocument> document, pugi::xml_node_struct* element);
    // Replaces this element's children by copies of source's children.
    void ReplaceChildren(const TJXxNode& source);

private:
    friend class TJXxSection;
    friend class TJXxSettings;
    enum class TAssignPart { Element, Children };

    // Runs op on the element under the document's lock; a dead handle gives fallback and,
    // unless what is empty, a log line naming what was addressed.
    template <class Result, class Op>
    Result WithElement(const QString& what, Result fallback, Op&& op) const;
    void WriteText(const QString& ident, const QString& text);
    void Assign(const TJXxNode& source, TAssignPart part);

    std::shared_ptr<TJXxDocument> FDocument;
    pugi::xml_node_struct* FElement = nullptr;
    quint64 FGeneration = 0;
};

class TJXxSection : public TJXxNode {
public:
    TJXxSection() = default;
    // Finds the child element or appends it; never saves the file.
    TJXxSection RWSubSection(const QString& name);
    // Appends a new element named like node to node's parent (null for the root element).
    static TJXxSection CreateAndName(const TJXxNode& node);
    static QString MyNodeName() { return QStringLiteral("Section"); }

protected:
    using TJXxNode::TJXxNode;
    friend class TJXxSettings;
};

class TJXxExportSetting : public TJXxSection {
public:
    TJXxExportSetting() = default;
    explicit TJXxExportSetting(const TJXxSection& section) : TJXxSection(section) {}
    static QString MyNodeName() { return QStringLiteral("ExportSettings"); }
    void saveSettings() {}
};

// The settings document: sections under the root Settings, values as element text.
// Thread guard: engine and meter threads read settings while the UI thread writes them, so every
// call locks the document's recursive mutex (recursive: a store call nests section lookup, the
// section's accessor and a save). Set xmlFile and AutoSave before other threads use the store, or
// while holding Lock().
class TJXxSettings {
public:
    explicit TJXxSettings(const QString& name = QStringLiteral("Settings"),
                          const QString& desc = QStringLiteral("JX Program Settings file"));
    TJXxSettings(const TJXxSettings&) = delete;
    TJXxSettings& operator=(const TJXxSettings&) = delete;

    QString xmlFile;
    bool AutoSave = false;

    // Holds the document's lock so that several calls act as one step.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const;

    // Replaces the document by a new one with declaration, root Settings, ID and Desc.
    void Create(const QString& name, const QString& desc);
    // A root child found or created (saved at once on creation when AutoSave is on);
    // an empty name gives the root itself.
    TJXxSection GetSectionNode(const QString& section);

    bool RWBool(const QString& section, const QString& ident, bool def);
    int RWInteger(const QString& section, const QString& ident, int def);
    double RWFloat(const QString& section, const QString& ident, double def);
    QString RWString(const QString& section, const QString& ident, const QString& def);

    bool ReadBool(const QString& section, const QString& ident, bool def);
    int ReadInteger(const QString& section, const QString& ident, int def);
    double ReadFloat(const QString& section, const QString& ident, double def);
    QString ReadString(const QString& section, const QString& ident, const QString& def);

    void WriteBool(const QString& section, const QString& ident, bool value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteFloat(const QString& section, const QString& ident, double value);
    void WriteString(const QString& section, const QString& ident, const QString& value);

    TJXxSection RWSection(const QString& section);
    // Root children that hold at least one element.
    void ReadSections(QStringList& list);
    // Keys of the section's children with non-empty text, and the same as "key=value".
    void ReadSection(const QString& section, QStringList& list);
    void ReadSectionValues(const QString& section, QStringList& list);
    void WriteSection(const QString& section, const TJXxSection& source);
    TJXxExportSetting ExportSettings();

    // Writes the document to xmlFile atomically: a failed save leaves the old file as it was,
    // is reported (log and standard error) and returns false. A document larger than the store
    // reads back is not saved. Where the folder takes no new files, the file is rewritten in
    // place (said once).
    bool save();
    // Replaces the document by the file's; otherwise the document stays as it was and the
    // outcome says why (nothing is logged).
    TFileOutcome LoadFromFile(const QString& path);
    // The document as save() would write it.
    QString ToText() const;

private:
    template <class Op> auto InSection(const QString& section, bool saveAfter, Op&& op);
    void SaveIfAutoSave();
    void ListValues(const QString& section, bool withValues, QStringList& list);
    bool WriteChecked(const QByteArray& bytes);
    void ReportSaveProblem(const QString& problem);

    std::shared_ptr<TJXxDocument> FDocument;
    // Under the document's lock.
    QString FLastSaveProblem;
    QString FToldInPlaceFor;
};

// The executable's folder and name, every occurrence of its extension removed (case-insensitive),
// then "Settings.xml": /opt/a.exe.exe gives /opt/aSettings.xml, /opt/lumocal gives
// /opt/lumocalSettings.xml.
QString DefaultSettingsPath(const QString& executablePath);

// The process-wide store; the first call runs InitGlobalSettings with the remembered path.
TJXxSettings& GlobalSettings();
// Loads the settings file (empty path: beside the executable) or creates it with defaults.
// A damaged file (a regular file that does not parse) is renamed aside with a time stamp. Anything
// that cannot be read (a directory, a device, no permission, too large) is left alone and the
// store goes on in memory, never saved; so it does when no file can be written. Always leaves a
// usable store.
void InitGlobalSettings(const QString& path);
// Saves the store if it exists.
void SaveGlobalSettings();

} // namespace lumocal
