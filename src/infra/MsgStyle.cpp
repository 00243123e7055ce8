/*
 * Reads and writes a message style as named child elements of an XML node, and applies its bold,
 * italic and underline flags to a QFont.
 */
#include "MsgStyle.h"

#include <string>

namespace lumocal {

namespace {

void SetChild(pugi::xml_node& node, const char* name, const char* value)
{
    // Reuses the first child of that name, so saving into a loaded node updates values in place
    // instead of adding duplicates.
    pugi::xml_node child = node.child(name);
    if (!child)
        child = node.append_child(name);
    child.text().set(value);
}

const char* BoolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

void TMsgStyle::Load(const pugi::xml_node& node)
{
    // A missing or unparsable child falls back to the value given here; a node without children
    // yields these defaults.
    FTextColor = node.child("textColor").text().as_uint(65280);
    FBackgroundColor = node.child("backgroundColor").text().as_uint(16777215);
    FbBold = node.child("bold").text().as_bool(false);
    FbItalic = node.child("italic").text().as_bool(false);
    FbUnderline = node.child("underline").text().as_bool(false);
}

void TMsgStyle::Save(pugi::xml_node& node) const
{
    SetChild(node, "textColor", std::to_string(FTextColor).c_str());
    SetChild(node, "backgroundColor", std::to_string(FBackgroundColor).c_str());
    SetChild(node, "bold", BoolText(FbBold));
    SetChild(node, "italic", BoolText(FbItalic));
    SetChild(node, "underline", BoolText(FbUnderline));
}

void TMsgStyle::SetFontStyle(QFont& font) const
{
    font.setBold(FbBold);
    font.setItalic(FbItalic);
    font.setUnderline(FbUnderline);
}

} // namespace lumocal
