/*
 * Turns a logs.xml file into a TLogSelection. LoadXmlFile parses it with pugixml, and
 * SelectionFrom takes the first out, deb and deblvl elements found anywhere in the tree. A
 * selection is two severity thresholds plus a 32-bit mask of enabled sources. Pack and Unpack fold
 * it into one 64-bit word for atomic storage. SelectsPlain and SelectsSource are the tests every
 * log call makes, and LogConfigPath picks the file to read.
 */
#include "LogConfig.h"

#include <charconv>
#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <pugixml.hpp>

#include "ParseableFile.h"

namespace lumocal {

namespace {

// Indexed by TDebSrc value, so the order must follow the enum exactly; a new source needs its tag
// inserted at the same position.
constexpr const char* kSourceTags[kDebSrcCount] = {"OFF", "CFG", "SYS", "INT", "UNU", "SIL", "SBC",
                                                   "K72", "ADU", "DBS", "DEV", "DDT", "VCP", "CMD",
                                                   "CDT", "USB", "VID", "SEP", "AEP", "BFL", "DAD",
                                                   "LED", "XLT", "PRN", "OCT", "MAP", "DMM", "DCM"};

// A hand-written configuration is a few hundred bytes.
constexpr qint64 kMaxConfigBytes = 1024 * 1024;

// Sources enabled when no logs.xml exists: all but DEB_OFF, DEB_ERR and DEB_8.
constexpr uint32_t kDefaultSources =
    ((1u << kDebSrcCount) - 1) & ~((1u << DEB_OFF) | (1u << DEB_ERR) | (1u << DEB_8));

int SourceFromTag(const char* tag)
{
    for (int source = 0; source < kDebSrcCount; ++source)
        if (std::strcmp(kSourceTags[source], tag) == 0)
            return source;
    return -1;
}

bool IsValidSeverity(int severity)
{
    return severity >= jxsemergency && severity <= jxsdebug;
}

// A missing, non-numeric or out-of-range "severity" gives 7.
int SeverityAttribute(const pugi::xml_node& node)
{
    const char* text = node.attribute("severity").as_string();
    const char* end = text + std::strlen(text);
    int value = 0;
    // The whole text must be a number from 0 to 7: "12abc" stops early, "" consumes nothing and
    // "9" is out of range, so each gives debug; "3" gives 3.
    const auto [stop, error] = std::from_chars(text, end, value);
    const bool whole = error == std::errc() && stop == end && stop != text;
    return whole && IsValidSeverity(value) ? value : jxsdebug;
}

pugi::xml_node FindBelow(const pugi::xml_node& root, const char* name)
{
    // find_node searches all descendants depth first, so the first matching element at any depth
    // is used, not only a direct child of the root.
    return root.find_node([name](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
    });
}

uint32_t SourcesBelow(const pugi::xml_node& deblvl)
{
    uint32_t enabled = 0;
    // Only element names count, at any depth below deblvl: <deblvl><g><DEV/></g></deblvl> enables
    // DEB_DEV0 (bit 10). Unknown names such as g are skipped.
    for (const pugi::xpath_node& node : deblvl.select_nodes(".//*")) {
        const int source = SourceFromTag(node.node().name());
        if (source >= 0)
            enabled |= 1u << source;
    }
    return enabled;
}

TLogSelection SelectionFrom(const pugi::xml_node& root)
{
    TLogSelection selection; // thresholds 7, no source enabled
    if (const pugi::xml_node out = FindBelow(root, "out"))
        selection.Out = SeverityAttribute(out);
    if (const pugi::xml_node deb = FindBelow(root, "deb")) {
        selection.Deb = SeverityAttribute(deb);
        selection.Filter = deb.attribute("filter").as_bool(false);
    }
    // A file without deblvl enables no source at all, unlike a missing file, which keeps the
    // default sources.
    if (const pugi::xml_node deblvl = FindBelow(root, "deblvl"))
        selection.Enabled = SourcesBelow(deblvl);
    return selection;
}

} // namespace

const char* DebSrcTag(int source)
{
    return source >= 0 && source < kDebSrcCount ? kSourceTags[source] : "";
}

TSysLogSeverity NormalizedSeverity(int severity)
{
    return IsValidSeverity(severity) ? static_cast<TSysLogSeverity>(severity) : jxsdebug;
}

TLogSelection TLogSelection::Defaults()
{
    TLogSelection selection;
    selection.Enabled = kDefaultSources;
    return selection;
}

bool TLogSelection::IsEnabled(int source) const
{
    return source >= 0 && source < kDebSrcCount && (Enabled & (1u << source)) != 0;
}

void TLogSelection::Enable(int source)
{
    if (source >= 0 && source < kDebSrcCount)
        Enabled |= 1u << source;
}

bool TLogSelection::SelectsPlain(int severity) const
{
    return severity <= Out;
}

bool TLogSelection::SelectsSource(int source, int severity) const
{
    // A source line must lie within deb, then either have its source enabled or be more urgent
    // than both thresholds. With Out 5 and Deb 7, an error (3) from a disabled source passes, but
    // a notice (5) does not.
    if (source < 0 || source >= kDebSrcCount || severity > Deb)
        return false;
    return IsEnabled(source) || (severity < Out && severity < Deb);
}

uint64_t TLogSelection::Pack() const
{
    // Bits 0 to 31 hold the mask, 32 to 35 Out, 36 to 39 Deb and bit 40 Filter. Four bits per
    // threshold hold 0 to 7.
    return uint64_t{Enabled} | uint64_t(Out & 0xF) << 32 | uint64_t(Deb & 0xF) << 36 |
           uint64_t{Filter} << 40;
}

TLogSelection TLogSelection::Unpack(uint64_t word)
{
    TLogSelection selection;
    selection.Enabled = static_cast<uint32_t>(word);
    selection.Out = static_cast<int>(word >> 32 & 0xF);
    selection.Deb = static_cast<int>(word >> 36 & 0xF);
    selection.Filter = (word >> 40 & 1) != 0;
    return selection;
}

TLogConfigRead ReadLogConfig(const QString& path)
{
    TLogConfigRead read{TLogSelection::Defaults(), {}};
    pugi::xml_document doc;
    const TFileOutcome loaded = LoadXmlFile(path, kMaxConfigBytes, pugi::parse_default, doc);
    if (loaded)
        read.Selection = SelectionFrom(doc.document_element());
    else if (loaded.State != TFileState::Missing)
        read.Problem = path + QLatin1Char(' ') + loaded.Clause();
    return read;
}

QStringList LogConfigFolders()
{
    return {QStringLiteral("/srv/neva10"), QStringLiteral("/etc/neva10")};
}

QString LogConfigPath()
{
    // $NEVA wins even when that folder does not exist; an empty variable counts as unset.
    const QString neva = qEnvironmentVariable("NEVA");
    if (!neva.isEmpty())
        return QDir(neva).filePath(QStringLiteral("logs.xml"));
    for (const QString& folder : LogConfigFolders())
        if (QFileInfo(folder).isDir())
            return QDir(folder).filePath(QStringLiteral("logs.xml"));
    return QStringLiteral("/logs.xml");
}

} // namespace lumocal
