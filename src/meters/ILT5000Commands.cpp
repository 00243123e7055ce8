// The ILT5000's commands, one operation each.
#include "ILT5000USBCPort.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Log.h"

namespace lumocal {

namespace {

// setSampletime sends 0 for any time below 10 ms, the same value setautosampletime sends, and caps
// anything above 15000 ms; 5 sends 0 and 20000 sends 15000.
constexpr int kMinSampleTime = 10;
constexpr int kMaxSampleTime = 15000;

} // namespace

// ---- commands ----

bool TILT5000USBCPort::clearambientlevel()
{
    return StatusCommand(QStringLiteral("clearambientlevel"));
}

bool TILT5000USBCPort::echooff()
{
    // FEcho turns false only when the instrument confirmed; a failed echooff leaves echo counted
    // as on.
    const bool ok = StatusCommand(QStringLiteral("echooff"));
    FEcho = !ok;
    return ok;
}

bool TILT5000USBCPort::echoon()
{
    const bool ok = StatusCommand(QStringLiteral("echoon"));
    // FEcho turns true only on a confirmed status.
    FEcho = ok;
    return ok;
}

double TILT5000USBCPort::getambientlevel()
{
    return RealCommand(QStringLiteral("getambientlevel"));
}

TApiVersion TILT5000USBCPort::getapiversion()
{
    int version = 0;
    if (!IntegerCommand(QStringLiteral("getapiversion"), &version))
        return lt2100;
    // An answer of 2 maps to gt2100 and 3 to gt3053; any other integer, or no answer, gives
    // lt2100.
    return version == 2 ? gt2100 : version == 3 ? gt3053 : lt2100;
}

TCalibrationNumber TILT5000USBCPort::getcalfactor()
{
    int answer = 0;
    if (!IntegerCommand(QStringLiteral("getcalfactor"), &answer))
        return 0;
    // Only the low byte counts: an answer of 261 (0x105) gives 5. A number above 20 is logged and
    // 0 is returned without changing FSelectedCalFactor.
    const int number = answer & 0xFF;
    if (number > kMaxCalibrationNumber) {
        LogSourceError(DEB_DEV0,
                       QStringLiteral("ILT5000 selected calibration factor %1 is not in the table")
                           .arg(number));
        return 0;
    }
    FSelectedCalFactor = number;
    return number;
}

bool TILT5000USBCPort::getcalfactor(int n, TCalFactor& entry)
{
    // Fields of the answer that do not parse leave entry's values as the caller passed them.
    const QString answer = TextCommand(QStringLiteral("getcalfactor %1").arg(n));
    if (answer.isEmpty())
        return false;
    ParseCalFactorAnswer(answer, entry);
    return true;
}

double TILT5000USBCPort::getcurrent()
{
    // Short command forms. Exchange skips logging any command containing "gc", so current reads
    // stay out of the log.
    return RealCommand(QStringLiteral("gc"));
}
double TILT5000USBCPort::getirradiance()
{
    return RealCommand(QStringLiteral("gi"));
}
double TILT5000USBCPort::gettrans()
{
    return RealCommand(QStringLiteral("gettrans"));
}

double TILT5000USBCPort::getintegrate()
{
    const double value = RealCommand(QStringLiteral("getintegrate"));
    // These are this thread's results: on an error-code answer they hold the instrument's line,
    // which is logged; after a time-out they are empty.
    const QString answer = FCallerResults.Get().AnswerLine;
    if (std::isnan(value) && !answer.isEmpty())
        LogDebug(answer);
    return value;
}

double TILT5000USBCPort::getpeak()
{
    return RealCommand(QStringLiteral("getpeak"));
}
double TILT5000USBCPort::getvoltage()
{
    return RealCommand(QStringLiteral("getvoltage"));
}

int TILT5000USBCPort::getfeedbackresnumber()
{
    int answer = 0;
    // The low byte of the answer, or 0 when it did not answer.
    return IntegerCommand(QStringLiteral("getfeedbackresnumber"), &answer) ? answer & 0xFF : 0;
}

TFeedbackResistor TILT5000USBCPort::getUsefeedback()
{
    int answer = 0;
    if (!IntegerCommand(QStringLiteral("usefeedbackres"), &answer))
        return frAuto;
    const int resistor = answer & 0xFF;
    // A value above frFour, or no answer, falls back to frAuto.
    return resistor <= frFour ? static_cast<TFeedbackResistor>(resistor) : frAuto;
}

bool TILT5000USBCPort::setUsefeedback(TFeedbackResistor r, bool persistent)
{
    // persistent chooses the stored command over the temporary one; the resistor is sent as its
    // enum value.
    const QString command =
        persistent ? QStringLiteral("usefeedbackres") : QStringLiteral("usefeedbackrestemp");
    return StatusCommand(QStringLiteral("%1 %2").arg(command).arg(static_cast<int>(r)));
}

int TILT5000USBCPort::getSampletime()
{
    int answer = 0;
    return IntegerCommand(QStringLiteral("getsampletime"), &answer) ? answer : 0;
}

bool TILT5000USBCPort::setSampletime(int t, bool persistent)
{
    const int sent = t < kMinSampleTime ? 0 : std::min(t, kMaxSampleTime);
    const QString command =
        persistent ? QStringLiteral("setsampletime") : QStringLiteral("setsampletimetemp");
    return StatusCommand(QStringLiteral("%1 %2").arg(command).arg(sent));
}

bool TILT5000USBCPort::setautosampletime()
{
    return setSampletime(0, false);
}

QString TILT5000USBCPort::getmodelname()
{
    const QString name = TextCommand(QStringLiteral("getmodelname"));
    // FModelName changes only on a non-empty answer, so a failed query returns the last known
    // name. The lock is needed because ModelName reads it from other threads.
    std::lock_guard lock(FResultMutex);
    if (!name.isEmpty())
        FModelName = name;
    return FModelName;
}

QString TILT5000USBCPort::getfriendlyname()
{
    return TextCommand(QStringLiteral("getfriendlyname"));
}
QString TILT5000USBCPort::getfwversion()
{
    return TextCommand(QStringLiteral("getfwversion"));
}
QString TILT5000USBCPort::getserialnumber()
{
    return TextCommand(QStringLiteral("getserialnumber"));
}

bool TILT5000USBCPort::setfriendlyname(const QString& name)
{
    return StatusCommand(QStringLiteral("setfriendlyname ") + name);
}

bool TILT5000USBCPort::getinfo(QStringList& list)
{
    // A list answer has no end mark; the timer in the exchange completes it.
    if (!SendCommand(QStringLiteral("getinfo"), akList))
        return false;
    list = ResultStrings();
    return true;
}

bool TILT5000USBCPort::set0vbias()
{
    return StatusCommand(QStringLiteral("set0vbias"));
}

double TILT5000USBCPort::set100perc()
{
    const double value = RealCommand(QStringLiteral("set100perc"));
    // NaN, from no answer or an error code, becomes 0 for the caller.
    return std::isnan(value) ? 0 : value;
}

bool TILT5000USBCPort::setambientlevel()
{
    return StatusCommand(QStringLiteral("setambientlevel"));
}
bool TILT5000USBCPort::setautoaveraging()
{
    return StatusCommand(QStringLiteral("setautoaveraging"));
}

bool TILT5000USBCPort::setcalfactor(int n, const QString& desc, double multi, double saturation)
{
    // The number is checked before anything is sent.
    if (n < 0 || n > kMaxCalibrationNumber)
        return false;
    // The instrument takes a whole number; NaN or more than an int holds has no such form.
    if (!(std::fabs(saturation) <= std::numeric_limits<int>::max())) {
        LogSourceError(DEB_ERR, QStringLiteral("ILT5000 saturation %1 out of range, calibration factor %2 not set")
                                    .arg(saturation)
                                    .arg(n));
        return false;
    }
    // One arg call fills %2 and %3. The saturation is truncated: 1234.7 is sent as 1234.
    const QString command = QStringLiteral("setcalfactor %1 %2 %3 %4")
                                .arg(n)
                                .arg(desc, FormatCalMultiplier(multi))
                                .arg(static_cast<int>(saturation));
    if (!StatusCommand(command))
        return false;
    std::lock_guard lock(FResultMutex);
    // The local table changes only after the instrument accepted the entry, and it keeps the
    // saturation unrounded.
    FCalFactors[static_cast<size_t>(n)] = TCalFactor{desc, multi, saturation};
    return true;
}

bool TILT5000USBCPort::usecalfactortemp(int n)
{
    return StatusCommand(QStringLiteral("usecalfactortemp %1").arg(n));
}
bool TILT5000USBCPort::usefactorydark()
{
    return StatusCommand(QStringLiteral("usefactorydark"));
}

bool TILT5000USBCPort::startintegrate()
{
    const bool ok = StatusCommand(QStringLiteral("startintegrate"));
    // The display type becomes ddIntegrate even when the command fails; FIsIntegrate follows the
    // result.
    FDataDisplay = ddIntegrate;
    FIsIntegrate = ok;
    return ok;
}

bool TILT5000USBCPort::stopintegrate()
{
    int answer = 0;
    // An answer of 0 or -500 counts as stopped; any other answer leaves FIsIntegrate unchanged.
    const bool ok =
        IntegerCommand(QStringLiteral("stopintegrate"), &answer) && (answer == 0 || answer == -500);
    if (ok)
        FIsIntegrate = false;
    return ok;
}

bool TILT5000USBCPort::startpeak()
{
    return StatusCommand(QStringLiteral("startpeak"));
}
bool TILT5000USBCPort::stoppeak()
{
    return StatusCommand(QStringLiteral("stoppeak"));
}

bool TILT5000USBCPort::IsILT5000()
{
    constexpr int kBadCommandAnswer = -999;
    int answer = 0;
    // An unknown command is sent, and only the answer -999 identifies the device. Port search and
    // re-opening both rely on this.
    return IntegerCommand(QStringLiteral("badcmd"), &answer) && answer == kBadCommandAnswer;
}

} // namespace lumocal
