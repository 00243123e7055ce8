/*
 * Keeps program settings in one pugixml document, shared with its recursive mutex and a generation
 * counter by the store and every section handle taken from it. A store call locks the document,
 * finds or creates the section under the root Settings element, runs the handle's accessor and may
 * save. The handle locks again and checks its recorded generation, so a handle taken before Create
 * or LoadFromFile gives only defaults. Values are element text converted through Codec. Saving
 * stamps the declaration and a Last Edit comment, then writes the tab-indented bytes through
 * WriteFileSafely within a size cap also used for loading.
 */
#include "XmlSettings.h"

#include "Log.h"
#include "ProblemReport.h"
#include "SafeFileWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <pugixml.hpp>

#include <type_traits>

namespace lumocal {

// Held through shared_ptr by the store and its handles, so a handle keeps the document alive even
// after the store is destroyed; generation lets each handle detect a replaced tree.
struct TJXxDocument {
    std::recursive_mutex mutex;
    pugi::xml_document xml;
    quint64 generation = 0; // bumped when the whole tree is replaced; older handles go dead
};

namespace {

const char* const kRootName = "Settings";
// Applied to the serialized bytes in WriteChecked and passed to LoadXmlFile as its limit.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// Comments and the declaration are kept; a blank-only value survives, blanks between elements not.
constexpr unsigned kParseOptions =
    (pugi::parse_full & ~pugi::parse_ws_pcdata) | pugi::parse_ws_pcdata_single;

QString TextOf(const pugi::xml_node& element)
{
    // text() reads the element's first text child; an element with none, or with only child
    // elements, gives an empty string.
    return QString::fromUtf8(element.text().get());
}

bool IsNameStart(QChar c)
{
    // QChar::isLetter accepts non-ASCII letters as well; a colon is never accepted in any
    // position.
    return c.isLetter() || c == QLatin1Char('_');
}

bool IsNameChar(QChar c)
{
    return IsNameStart(c) || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// An element name the file could not be read back with would damage the whole file.
bool CheckName(const QString& name)
{
    // Example: "Audio_2" passes; "2Audio" fails on its first character, "Au dio" on the blank
    // inside the loop, and an empty name before the loop.
    bool valid = !name.isEmpty() && IsNameStart(name.front());
    for (const QChar c : name)
        valid = valid && IsNameChar(c);
    if (!valid)
        LogError(QStringLiteral("Settings: \"%1\" is not a valid element name; ignored").arg(name));
    return valid;
}

bool IsBlankText(const pugi::xml_node& node)
{
    // Whitespace-only text, such as a newline with indentation, counts as blank.
    return node.type() == pugi::node_pcdata && QString::fromUtf8(node.value()).trimmed().isEmpty();
}

pugi::xml_node ChildOrAppend(pugi::xml_node parent, const QString& name, bool* created = nullptr)
{
    // pugixml takes UTF-8 names; utf8 must outlive both calls that use its constData.
    const QByteArray utf8 = name.toUtf8();
    // child() returns the first element of that name; with duplicate names the later ones are
    // never reached here.
    pugi::xml_node child = parent.child(utf8.constData());
    // created says whether the element had to be appended, which lets GetSectionNode save only on
    // creation.
    if (created)
        *created = !child;
    if (child)
        return child;
    // Blank text left from an empty element would turn the layout into mixed content.
    if (IsBlankText(parent.first_child()) && parent.first_child() == parent.last_child())
        parent.remove_child(parent.first_child());
    return parent.append_child(utf8.constData());
}

// Maps each value type to the settings text format; Parse yields nullopt for text that does not
// convert, and callers replace that by the default.
template <class T> struct Codec;

template <> struct Codec<bool> {
    static std::optional<bool> Parse(const QString& t) { return ParseSettingsBool(t); }
    static QString Format(bool v) { return FormatSettingsBool(v); }
};
template <> struct Codec<int> {
    static std::optional<int> Parse(const QString& t) { return ParseSettingsInteger(t); }
    static QString Format(int v) { return FormatSettingsInteger(v); }
};
template <> struct Codec<double> {
    static std::optional<double> Parse(const QString& t) { return ParseSettingsReal(t); }
    static QString Format(double v) { return FormatSettingsReal(v); }
};
template <> struct Codec<QString> {
    // Strings pass through unchanged, so once the element exists a string read never falls back to
    // the default, even for empty text.
    static std::optional<QString> Parse(const QString& t) { return t; }
    static QString Format(const QString& v) { return v; }
};

template <class T> T Converted(const pugi::xml_node& value, const T& def)
{
    // A missing element gives def, text that Parse rejects gives def, otherwise the parsed value.
    return value ? Codec<T>::Parse(TextOf(value)).value_or(def) : def;
}

// Characters that XML cannot hold would make the file unreadable to other tools.
QString XmlText(const QString& ident, const QString& text)
{
    // dropped is an out-parameter counting the removed characters; the warning names the value
    // element.
    qsizetype dropped = 0;
    const QString kept = WithoutNonXmlChars(text, dropped);
    if (dropped > 0)
        LogWarning(QStringLiteral("Settings: %1 character(s) that XML cannot hold dropped from %2")
                       .arg(dropped)
                       .arg(ident));
    return kept;
}

void SetText(const pugi::xml_node& parent, const QString& ident, const QString& text)
{
    pugi::xml_node value = ChildOrAppend(parent, ident);
    // Non-empty text replaces whatever text the element held; set() writes into the first text
    // child or adds one.
    if (const QString kept = XmlText(ident, text); !kept.isEmpty()) {
        value.text().set(kept.toUtf8().constData());
        return;
    }
    // No text node at all, so that an empty value reads back the same after a reload.
    while (value.text().data())
        value.remove_child(value.text().data());
}

// An invalid name is logged and gives def; a plain read never creates elements.
template <class T> T ReadFrom(const pugi::xml_node& parent, const QString& ident, const T& def)
{
    return CheckName(ident) ? Converted(parent.child(ident.toUtf8().constData()), def) : def;
}

void WriteTo(const pugi::xml_node& parent, const QString& ident, const QString& text)
{
    if (CheckName(ident))
        SetText(parent, ident, text);
}

template <class T> T ReadWriteIn(const pugi::xml_node& parent, const QString& ident, const T& def)
{
    if (!CheckName(ident))
        return def;
    const T result = Converted(parent.child(ident.toUtf8().constData()), def);
    if (result == def)
        SetText(parent, ident, Codec<T>::Format(def));
    return result;
}

void RemoveContent(pugi::xml_node element)
{
    // Children first, then attributes, until the element keeps only its name.
    while (element.first_child())
        element.remove_child(element.first_child());
    while (element.first_attribute())
        element.remove_attribute(element.first_attribute());
}

QString LastEditText()
{
    // The system locale's short date plus long time, so the stamp reads in the user's format and
    // its text differs between machines.
    const QLocale locale = QLocale::system();
    const QString format = locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
                           locale.timeFormat(QLocale::LongFormat);
    return QStringLiteral("Last Edit ") + locale.toString(QDateTime::currentDateTime(), format);
}

bool IsLastEditComment(const pugi::xml_node& node)
{
    // Matched by prefix, so every earlier stamp is found whatever time it carries.
    return node.type() == pugi::node_comment &&
           QString::fromUtf8(node.value()).startsWith(QLatin1String("Last Edit"));
}

pugi::xml_node FirstDeclaration(pugi::xml_document& doc)
{
    // prepend_move moves an existing declaration to the front with its other attributes; only the
    // first declaration found is moved.
    for (pugi::xml_node node : doc.children())
        if (node.type() == pugi::node_declaration)
            return doc.prepend_move(node);
    return doc.prepend_child(pugi::node_declaration);
}

// Declaration first, then exactly one "Last Edit" comment.
void StampForSave(pugi::xml_document& doc)
{
    pugi::xml_node declaration = FirstDeclaration(doc);
    // Removing then prepending puts version before encoding, ahead of any other attribute such as
    // standalone, and fixes both values.
    declaration.remove_attribute("version");
    declaration.remove_attribute("encoding");
    declaration.prepend_attribute("encoding") = "UTF-8";
    declaration.prepend_attribute("version") = "1.0";
    pugi::xml_node node = doc.first_child();
    while (node) {
        // The next sibling is taken before removal, since a removed node no longer leads to its
        // sibling.
        const pugi::xml_node next = node.next_sibling();
        if (IsLastEditComment(node))
            doc.remove_child(node);
        node = next;
    }
    // Only document-level nodes were scanned, so a "Last Edit" comment inside the root element
    // stays.
    doc.insert_child_after(pugi::node_comment, declaration)
        .set_value(LastEditText().toUtf8().constData());
}

struct ByteWriter : pugi::xml_writer {
    QByteArray bytes;
    // save() may call this several times; each chunk is appended in order.
    void write(const void* data, size_t size) override
    {
        bytes.append(static_cast<const char*>(data), qsizetype(size));
    }
};

QByteArray Serialize(const pugi::xml_document& doc)
{
    ByteWriter writer;
    // Whitespace between elements comes from format_indent with tabs here, which is why parsing
    // drops blank text between elements.
    doc.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
    return writer.bytes;
}

} // namespace

// ---- TJXxNode

TJXxNode::TJXxNode(std::shared_ptr<TJXxDocument> document, pugi::xml_node_struct* element)
    : FDocument(std::move(document)), FElement(element), FGeneration(FDocument->generation)
{
}

// The generation is compared under the lock, so Create or LoadFromFile cannot replace the tree
// between the check and op.
template <class Result, class Op>
Result TJXxNode::WithElement(const QString& what, Result fallback, Op&& op) const
{
    // A default-constructed handle has neither document nor element and goes straight to fallback.
    if (FDocument && FElement) {
        std::lock_guard lock(FDocument->mutex);
        if (FGeneration == FDocument->generation)
            return op(pugi::xml_node(FElement));
    }
    // Name and IsNull pass an empty what, so probing a dead handle logs nothing.
    if (!what.isEmpty())
        LogError(QStringLiteral("Settings: \"%1\" addressed through an empty or outdated section")
                     .arg(what));
    return fallback;
}

bool TJXxNode::RWBool(const QString& ident, bool def)
{
    // op runs inside WithElement before it returns, so the lambda's reference captures stay valid.
    return WithElement(ident, def, [&](auto e) { return ReadWriteIn(e, ident, def); });
}

int TJXxNode::RWInteger(const QString& ident, int def)
{
    return WithElement(ident, def, [&](auto e) { return ReadWriteIn(e, ident, def); });
}

double TJXxNode::RWFloat(const QString& ident, double def)
{
    return WithElement(ident, def, [&](auto e) { return ReadWriteIn(e, ident, def); });
}

QString TJXxNode::RWString(const QString& ident, const QString& def)
{
    return WithElement(ident, def, [&](auto e) { return ReadWriteIn(e, ident, def); });
}

bool TJXxNode::ReadBool(const QString& ident, bool def) const
{
    return WithElement(ident, def, [&](auto e) { return ReadFrom(e, ident, def); });
}

int TJXxNode::ReadInteger(const QString& ident, int def) const
{
    return WithElement(ident, def, [&](auto e) { return ReadFrom(e, ident, def); });
}

double TJXxNode::ReadFloat(const QString& ident, double def) const
{
    return WithElement(ident, def, [&](auto e) { return ReadFrom(e, ident, def); });
}

QString TJXxNode::ReadString(const QString& ident, const QString& def) const
{
    return WithElement(ident, def, [&](auto e) { return ReadFrom(e, ident, def); });
}

void TJXxNode::WriteText(const QString& ident, const QString& text)
{
    // The result is discarded; false only gives WithElement a fallback type for a dead handle.
    WithElement(ident, false, [&](auto e) {
        WriteTo(e, ident, text);
        return true;
    });
}

void TJXxNode::WriteBool(const QString& ident, bool value)
{
    // Formatted by the same functions Codec uses, so a written value reads back through Parse.
    WriteText(ident, FormatSettingsBool(value));
}

void TJXxNode::WriteInteger(const QString& ident, int value)
{
    WriteText(ident, FormatSettingsInteger(value));
}

void TJXxNode::WriteFloat(const QString& ident, double value)
{
    WriteText(ident, FormatSettingsReal(value));
}

void TJXxNode::WriteString(const QString& ident, const QString& value)
{
    WriteText(ident, value);
}

QString TJXxNode::Name() const
{
    return WithElement(QString(), QString(), [](auto e) { return QString::fromUtf8(e.name()); });
}

bool TJXxNode::IsNull() const
{
    // True for a dead handle as well as a default-constructed one.
    return WithElement(QString(), true, [](auto) { return false; });
}

void TJXxNode::Copy(const TJXxNode& other)
{
    Assign(other, TAssignPart::Element);
}

void TJXxNode::ReplaceChildren(const TJXxNode& source)
{
    Assign(source, TAssignPart::Children);
}

void TJXxNode::Assign(const TJXxNode& source, TAssignPart part)
{
    // A copy first: the source may be this element, an ancestor, or in another document.
    pugi::xml_document snapshot;
    const QString what = QStringLiteral("copy source");
    // The source's lock is released before the target's is taken, so Assign itself never holds two
    // document locks at once; a dead source leaves the target untouched.
    if (!source.WithElement(what, false, [&](auto e) { return bool(snapshot.append_copy(e)); }))
        return;
    // The snapshot's only child is the copied element; from stays valid while snapshot lives.
    const pugi::xml_node from = snapshot.first_child();
    WithElement(QStringLiteral("copy target"), false, [&](pugi::xml_node e) {
        if (part == TAssignPart::Element) {
            // The root's parent is the document node; renaming the root would make LoadFromFile
            // reject the saved file for its root name.
            if (e.parent().type() == pugi::node_document) {
                LogError(QStringLiteral("Settings: the root element cannot be replaced"));
                return false;
            }
            e.set_name(from.name());
        }
        // Clears the target's children and attributes before the copies are appended, so none of
        // the old content remains.
        RemoveContent(e);
        if (part == TAssignPart::Element)
            for (pugi::xml_attribute attribute : from.attributes())
                e.append_copy(attribute);
        for (pugi::xml_node child : from.children())
            e.append_copy(child);
        return true;
    });
}

// ---- TJXxSection

TJXxSection TJXxSection::RWSubSection(const QString& name)
{
    return WithElement(name, TJXxSection(), [&](auto e) {
        // A dead handle or an invalid name gives a null section; an existing child is reused, so
        // repeated calls return the same element.
        return CheckName(name) ? TJXxSection(FDocument, ChildOrAppend(e, name).internal_object())
                               : TJXxSection();
    });
}

TJXxSection TJXxSection::CreateAndName(const TJXxNode& node)
{
    return node.WithElement(QStringLiteral("new section"), TJXxSection(), [&](pugi::xml_node e) {
        pugi::xml_node parent = e.parent();
        // For the root element the parent is the document node, and a second element there would
        // leave the file without a single root.
        if (parent.type() != pugi::node_element) {
            LogError(QStringLiteral("Settings: a second root element cannot be created"));
            return TJXxSection();
        }
        // The new element takes only the name, is empty, and goes after all existing children,
        // even ones of the same name.
        return TJXxSection(node.FDocument, parent.append_child(e.name()).internal_object());
    });
}

// ---- TJXxSettings

TJXxSettings::TJXxSettings(const QString& name, const QString& desc)
    : FDocument(std::make_shared<TJXxDocument>())
{
    Create(name, desc);
}

std::unique_lock<std::recursive_mutex> TJXxSettings::Lock() const
{
    // A caller may hold the returned lock; the mutex is recursive, so the store's own calls can
    // still lock inside it.
    return std::unique_lock(FDocument->mutex);
}

void TJXxSettings::Create(const QString& name, const QString& desc)
{
    auto lock = Lock();
    pugi::xml_document& xml = FDocument->xml;
    xml.reset();
    // The old elements were freed by reset; bumping the generation turns every handle taken before
    // into a dead one.
    ++FDocument->generation;
    pugi::xml_node declaration = xml.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = xml.append_child(kRootName);
    // SetText skips CheckName; ID and Desc are fixed valid names.
    SetText(root, QStringLiteral("ID"), name);
    SetText(root, QStringLiteral("Desc"), desc);
}

TJXxSection TJXxSettings::GetSectionNode(const QString& section)
{
    auto lock = Lock();
    const pugi::xml_node root = FDocument->xml.document_element();
    // An empty name gives the root itself, which is never created or saved here.
    if (section.isEmpty())
        return TJXxSection(FDocument, root.internal_object());
    if (!CheckName(section))
        return TJXxSection();
    bool created = false;
    const TJXxSection result(FDocument, ChildOrAppend(root, section, &created).internal_object());
    // The save runs with the lock held; the recursive mutex lets save lock again.
    if (created && AutoSave)
        save();
    return result;
}

template <class Op> auto TJXxSettings::InSection(const QString& section, bool saveAfter, Op&& op)
{
    // The lock spans lookup, op and save, so another thread cannot change the section between
    // them.
    auto lock = Lock();
    TJXxSection node = GetSectionNode(section);
    // if constexpr lets void ops (writes) and value ops (reads) share one body.
    if constexpr (std::is_void_v<decltype(op(node))>) {
        op(node);
        if (saveAfter)
            SaveIfAutoSave();
    } else {
        auto result = op(node);
        if (saveAfter)
            SaveIfAutoSave();
        return result;
    }
}

void TJXxSettings::SaveIfAutoSave()
{
    if (AutoSave)
        save();
}

bool TJXxSettings::RWBool(const QString& section, const QString& ident, bool def)
{
    return InSection(section, true, [&](TJXxSection& s) { return s.RWBool(ident, def); });
}

int TJXxSettings::RWInteger(const QString& section, const QString& ident, int def)
{
    return InSection(section, true, [&](TJXxSection& s) { return s.RWInteger(ident, def); });
}

double TJXxSettings::RWFloat(const QString& section, const QString& ident, double def)
{
    return InSection(section, true, [&](TJXxSection& s) { return s.RWFloat(ident, def); });
}

QString TJXxSettings::RWString(const QString& section, const QString& ident, const QString& def)
{
    return InSection(section, true, [&](TJXxSection& s) { return s.RWString(ident, def); });
}

bool TJXxSettings::ReadBool(const QString& section, const QString& ident, bool def)
{
    // A read still goes through GetSectionNode: a missing section is created, and with AutoSave on
    // saved, though no value is written.
    return InSection(section, false, [&](TJXxSection& s) { return s.ReadBool(ident, def); });
}

int TJXxSettings::ReadInteger(const QString& section, const QString& ident, int def)
{
    return InSection(section, false, [&](TJXxSection& s) { return s.ReadInteger(ident, def); });
}

double TJXxSettings::ReadFloat(const QString& section, const QString& ident, double def)
{
    return InSection(section, false, [&](TJXxSection& s) { return s.ReadFloat(ident, def); });
}

QString TJXxSettings::ReadString(const QString& section, const QString& ident, const QString& def)
{
    return InSection(section, false, [&](TJXxSection& s) { return s.ReadString(ident, def); });
}

void TJXxSettings::WriteBool(const QString& section, const QString& ident, bool value)
{
    InSection(section, true, [&](TJXxSection& s) { s.WriteBool(ident, value); });
}

void TJXxSettings::WriteInteger(const QString& section, const QString& ident, int value)
{
    InSection(section, true, [&](TJXxSection& s) { s.WriteInteger(ident, value); });
}

void TJXxSettings::WriteFloat(const QString& section, const QString& ident, double value)
{
    InSection(section, true, [&](TJXxSection& s) { s.WriteFloat(ident, value); });
}

void TJXxSettings::WriteString(const QString& section, const QString& ident, const QString& value)
{
    InSection(section, true, [&](TJXxSection& s) { s.WriteString(ident, value); });
}

TJXxSection TJXxSettings::RWSection(const QString& section)
{
    return GetSectionNode(section);
}

void TJXxSettings::ReadSections(QStringList& list)
{
    auto lock = Lock();
    list.clear();
    const auto isElement = [](const pugi::xml_node& n) { return n.type() == pugi::node_element; };
    // Example: ID and Desc hold only text, so they are not listed; an empty section is not listed
    // either.
    for (const pugi::xml_node child : FDocument->xml.document_element().children())
        if (child.find_child(isElement))
            list << QString::fromUtf8(child.name());
}

void TJXxSettings::ListValues(const QString& section, bool withValues, QStringList& list)
{
    auto lock = Lock();
    list.clear();
    // Passing section as what names it in the log when the lookup gave a null section, such as for
    // an invalid name.
    GetSectionNode(section).WithElement(section, false, [&](pugi::xml_node e) {
        for (const pugi::xml_node child : e.children()) {
            const QString text = TextOf(child);
            // Empty text also skips elements holding only child elements, like sub-sections.
            // Example: <Volume>7</Volume> lists "Volume", or "Volume=7" with values.
            if (child.type() != pugi::node_element || text.isEmpty())
                continue;
            const QString key = QString::fromUtf8(child.name());
            list << (withValues ? key + QLatin1Char('=') + text : key);
        }
        return true;
    });
}

void TJXxSettings::ReadSection(const QString& section, QStringList& list)
{
    ListValues(section, false, list);
}

void TJXxSettings::ReadSectionValues(const QString& section, QStringList& list)
{
    ListValues(section, true, list);
}

void TJXxSettings::WriteSection(const QString& section, const TJXxSection& source)
{
    InSection(section, true, [&](TJXxSection& s) { s.ReplaceChildren(source); });
}

TJXxExportSetting TJXxSettings::ExportSettings()
{
    // The section is named by TJXxExportSetting::MyNodeName, "ExportSettings", and created under
    // the root when missing.
    return TJXxExportSetting(GetSectionNode(TJXxExportSetting::MyNodeName()));
}

bool TJXxSettings::save()
{
    auto lock = Lock();
    // An empty xmlFile means a memory-only store; the document is left untouched.
    if (xmlFile.isEmpty()) {
        LogError(QStringLiteral("Settings: kept in memory only, not saved"));
        return false;
    }
    try {
        // The live document is stamped, so the fixed declaration and the new Last Edit comment
        // stay in memory after save.
        StampForSave(FDocument->xml);
        return WriteChecked(Serialize(FDocument->xml));
    } catch (const std::exception& e) {
        ReportSaveProblem(QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TJXxSettings::WriteChecked(const QByteArray& bytes)
{
    // Checked before anything is written, so the old file stays as it was.
    if (bytes.size() > kMaxFileBytes) {
        ReportSaveProblem(QStringLiteral("%1 bytes, more than the %2 that are read back")
                              .arg(bytes.size())
                              .arg(kMaxFileBytes));
        return false;
    }
    const TFileWrite written = WriteFileSafely(xmlFile, bytes);
    if (!written.Problem.isEmpty()) {
        ReportSaveProblem(written.Problem);
        return false;
    }
    // A success clears the remembered problem, so the next failure is reported in full again.
    FLastSaveProblem.clear();
    // FToldInPlaceFor holds the path last warned about, so the warning comes once for each path.
    if (written.InPlace && FToldInPlaceFor != xmlFile) {
        FToldInPlaceFor = xmlFile;
        ReportProblem(QStringLiteral("Settings: the folder of %1 takes no new files; the file is "
                                     "rewritten in place, which a crash can leave incomplete")
                          .arg(xmlFile));
    }
    return true;
}

void TJXxSettings::ReportSaveProblem(const QString& problem)
{
    const QString text = QStringLiteral("Settings: cannot save %1: %2").arg(xmlFile, problem);
    // A full disk fails every save: standard error hears of each problem once.
    if (text == FLastSaveProblem)
        LogError(text);
    else
        ReportProblem(text);
    // Kept after a repeat too, so only a different text or a success in between brings back the
    // full report.
    FLastSaveProblem = text;
}

TFileOutcome TJXxSettings::LoadFromFile(const QString& path)
{
    // Parsed into a local document without the lock, so readers are not blocked while the file is
    // read.
    pugi::xml_document fresh;
    TFileOutcome outcome = LoadXmlFile(path, kMaxFileBytes, kParseOptions, fresh);
    // A file that parses but has another root name counts as damaged and is not taken.
    if (outcome && qstrcmp(fresh.document_element().name(), kRootName) != 0)
        outcome = {TFileState::Damaged, QStringLiteral("no root element %1").arg(kRootName)};
    if (!outcome)
        return outcome;
    auto lock = Lock();
    // Replacing the tree and bumping the generation happen under one lock, so no handle reaches
    // the freed elements in between.
    FDocument->xml = std::move(fresh);
    ++FDocument->generation;
    return outcome;
}

QString TJXxSettings::ToText() const
{
    pugi::xml_document copy;
    {
        auto lock = Lock();
        // reset(proto) copies the whole tree; the lock covers only the copy, and stamping the copy
        // leaves the live document unchanged.
        copy.reset(FDocument->xml);
    }
    StampForSave(copy);
    return QString::fromUtf8(Serialize(copy));
}

QString DefaultSettingsPath(const QString& executablePath)
{
    const QFileInfo info(executablePath);
    QString name = info.fileName();
    // The text from the last dot on is the extension: for "tool.v2.EXE" it is ".EXE", leaving
    // "tool.v2"; a name without a dot stays whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.remove(name.mid(dot), Qt::CaseInsensitive);
    return QDir(info.absolutePath()).filePath(name + QStringLiteral("Settings.xml"));
}

} // namespace lumocal
