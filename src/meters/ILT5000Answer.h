#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "AnswerText.h"

namespace lumocal {

// One entry of the radiometer's calibration factor table.
struct TCalFactor {
    QString desc;
    double curtoirrmulti = 0; // current-to-irradiance multiplier
    double saturation = 0;
};

// A whole decimal integer with an optional sign.
bool ParseAnswerInteger(const QString& text, int* value);
// A finite decimal number with "." as separator and an optional exponent; no "inf" or "nan".
bool ParseAnswerReal(const QString& text, double* value);
// A list answer's block split at carriage returns, each line trimmed.
QStringList SplitListAnswer(const QString& block);
// "desc multiplier saturation": fields that do not parse leave entry's value unchanged;
// fewer than three fields make the whole answer the description.
void ParseCalFactorAnswer(const QString& answer, TCalFactor& entry);
// The multiplier as setcalfactor sends it: four significant digits, a signed
// three-digit exponent (1.5 gives "1.500E+000").
QString FormatCalMultiplier(double value);

} // namespace lumocal
