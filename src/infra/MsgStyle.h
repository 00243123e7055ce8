#pragma once
#include <cstdint>

#include <QFont>
#include <pugixml.hpp>

namespace lumocal {

// How a log message is shown: colours as 0x00BBGGRR values, and the font styles.
class TMsgStyle {
public:
    uint32_t FTextColor = 0;              // black
    uint32_t FBackgroundColor = 16777215; // white
    bool FbBold = false;
    bool FbItalic = false;
    bool FbUnderline = false;

    void Load(const pugi::xml_node& node);
    void Save(pugi::xml_node& node) const;
    void SetFontStyle(QFont& font) const;
};

} // namespace lumocal
