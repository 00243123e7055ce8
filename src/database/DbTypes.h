#pragma once
#include <array>
#include <optional>
#include <vector>

#include <QString>

#include "K720Typedefs.h"

namespace lumocal {

// An item of the head or serial list: the text shown and the number attached
// (HID for a head, PID for a serial).
struct TDbItem {
    QString Text;
    qint64 Id = 0;

    bool operator==(const TDbItem&) const = default;
};

// The items in order and the selected one (-1: none).
struct TDbList {
    std::vector<TDbItem> Items;
    int Selected = -1;

    std::optional<TDbItem> SelectedItem() const
    {
        if (Selected < 0 || Selected >= static_cast<int>(Items.size()))
            return std::nullopt;
        return Items[static_cast<size_t>(Selected)];
    }
};

// What the database routines need of the meters, as the caller read it.
struct TDbMeter {
    bool IL1700 = false; // the IL1700 is under calibration, not the luminance meter
    QString Serial;      // the luminance meter's serial number
    QString Ident;       // its identification text
    QString FactorHex;   // its factor data as hexadecimal text
    TFactorArray Factors{}; // the meter under calibration's current colour factors
};

// Everything the result row is made of.
struct TSaveInput {
    std::optional<TDbItem> Serial;
    std::optional<TDbItem> Head;
    QString TestStation;
    bool Entree = false; // incoming inspection: the test results instead of the calibration's
    TProcArray Processes;
    TK722FktTestArray FktTests;
    TDbMeter Meter;
};

} // namespace lumocal
