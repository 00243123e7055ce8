#include "LumoAnswer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lumocal {

namespace {

// A decimal number with a point, as the meter writes it: no "inf", "nan" or comma.
bool ParseDecimal(const QString& text, double* value)
{
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (bytes.isEmpty() || text.contains(QLatin1Char(',')))
        return false;
    const auto [ptr, ec] = std::from_chars(begin + (bytes.startsWith('+') ? 1 : 0), end, *value);
    return ec == std::errc() && ptr == end && std::isfinite(*value);
}

TLumoAnswer ValueAnswer(const QString& line)
{
    TLumoAnswer answer;
    if (line.contains(QLatin1String("ERROR"))) {
        answer.Final = lwFailed;
        return answer;
    }
    if (line.contains(QLatin1String("OVL"))) {
        answer.Final = lwOverload;
        return answer;
    }
    const QStringList fields = line.split(QLatin1Char(' '));
    // Not a value line at all (a stray line): the exchange waits on.
    if (fields.size() <= 2)
        return answer;
    answer.NewValue = true;
    if (!ParseDecimal(fields[1] + fields[2], &answer.Value)) {
        answer.Final = lwFailed;
        return answer;
    }
    if (line.contains(QLatin1String("CD/M2")))
        answer.Entity = QStringLiteral("CD/M2");
    else if (line.contains(QLatin1String("FL")))
        answer.Entity = QStringLiteral("FL");
    answer.Final = lwSucceeded;
    return answer;
}

// Comma-separated items (maker, model, serial, version), at least maker and model.
bool IsIdentity(const QString& text)
{
    const QStringList items = text.split(QLatin1Char(','));
    return items.size() >= 2 &&
           std::none_of(items.begin(), items.end(), [](const QString& item) { return item.trimmed().isEmpty(); });
}

} // namespace

TLumoAnswer EvaluateLumoAnswer(TLumoWait kind, const QString& line)
{
    TLumoAnswer answer;
    switch (kind) {
    case lwIdentity:
        if (line.contains(QLatin1String("ERROR"))) {
            answer.Final = lwFailed;
            return answer;
        }
        // A line that names no meter (empty, stray, another instrument's "OK") does not
        // count: taken for an identity, it would keep another instrument's port.
        if (!IsIdentity(line.mid(1)))
            return answer;
        answer.Final = lwSucceeded;
        answer.Identity = line.mid(1);
        return answer;
    case lwValue:
        return ValueAnswer(line);
    case lwAcknowledge:
        answer.Final = line.contains(QLatin1String("ERROR")) ? lwFailed : lwSucceeded;
        return answer;
    default:
        return answer;
    }
}

int RangeOfAnswer(const QString& line)
{
    const QStringList fields = line.split(QLatin1Char(' '));
    if (fields.size() <= 2)
        return 0;
    bool ok = false;
    const int range = fields[1].toInt(&ok);
    return ok ? range : -1;
}

bool IsStable(const TMeasureArray& samples, double tolerance)
{
    if (samples.empty())
        return false;
    const double s0 = samples[0];
    for (size_t i = 1; i < samples.size(); ++i) {
        const double s = samples[i];
        if (!(s0 <= s * (1 + tolerance) && s0 >= s * (1 - tolerance)))
            return false;
    }
    return true;
}

} // namespace lumocal
