#include "ILT5000USBCPort.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Log.h"
#include "PortDiscovery.h"

namespace lumocal {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Real answers whose rounded value is at or below this are instrument error codes.
constexpr double kErrorCodeLimit = -500;
constexpr int kMinSampleTime = 10;
constexpr int kMaxSampleTime = 15000;
constexpr int kFirstScannedPort = 2;
constexpr int kLastScannedPort = 35;

bool HasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

bool IsWaiting(uint32_t state)
{
    return state >= TILT5000USBCPort::akStatus && state <= TILT5000USBCPort::akList;
}

} // namespace

TJXxSection ILT5000Settings()
{
    return GlobalSettings()
        .RWSection(QStringLiteral("Lightmeter"))
        .RWSubSection(QStringLiteral("ILT5000"));
}

TILT5000USBCPort::TILT5000USBCPort(QObject* owner) : TSmallCPort(owner)
{
    FCalFactors[0] = TCalFactor{QStringLiteral("Off"), 0, 0};
}

TILT5000USBCPort::~TILT5000USBCPort()
{
    CloseConnection();
}

// ---- exchange ----

bool TILT5000USBCPort::SendCommand(const QString& text, TAnswerKind kind)
{
    if (HasControlCharacter(text)) {
        // A line end inside would send a second command.
        LogSourceError(DEB_ERR, QStringLiteral("ILT5000 command with control characters not sent"));
        return false;
    }
    bool expected = false;
    if (!FExchangeOpen.compare_exchange_strong(expected, true)) {
        // A second exchange would take the first one's answer for its own.
        LogSourceError(DEB_ERR, QStringLiteral("ILT5000 busy, command not sent: ") + text);
        return false;
    }
    if (!text.contains(QLatin1String("gc")))
        LogSource(DEB_DEV1, QStringLiteral("Write string, L=%1: %2").arg(text.size()).arg(text));
    const QByteArray wire = text.toLatin1() + '\r';
    if (Write(wire.constData(), 1) < 1) {
        LogSource(DEB_ERR, QStringLiteral("failed to send first Char"));
        FExchangeOpen = false;
        return false;
    }
    Delay(kFirstCharPauseMs);
    Arm(kind);
    const int rest = static_cast<int>(wire.size()) - 1;
    if (Write(wire.constData() + 1, rest) < rest)
        LogSource(DEB_ERR, QStringLiteral("failed to send remaining Chars"));
    FAnswerWait.WaitUntil([this] { return !IsWaiting(WaitCmd()); }, kAnswerTimeoutMs);
    const bool success = FinishExchange(kind);
    FExchangeOpen = false;
    return success;
}

// Armed before the line end leaves: the instrument cannot answer earlier, so text
// received until now is stale, and an answer that beats this thread back from the
// write is not lost.
void TILT5000USBCPort::Arm(TAnswerKind kind)
{
    std::lock_guard lock(FResultMutex);
    if (kind == akList)
        FResultStrings.clear();
    FCmdData.clear();
    FLineOverflow = false;
    FAnswerLine.clear();
    FWaitCmd.store(kind, std::memory_order_release);
}

bool TILT5000USBCPort::FinishExchange(TAnswerKind kind)
{
    uint32_t state = kind;
    // Still waiting: no answer in time. Otherwise state holds the final one.
    FWaitCmd.compare_exchange_strong(state, wsAbandoned, std::memory_order_acq_rel);
    const bool success = state == wsSucceeded;
    if (kind == akList)
        FWaitCmd.store(wsIdle, std::memory_order_release);
    else if (!success)
        FWaitCmd.store(wsAbandoned, std::memory_order_release);
    return success;
}

void TILT5000USBCPort::ReceiveData(const uint8_t* bp, uint32_t count)
{
    bool completed = false;
    {
        std::lock_guard lock(FResultMutex);
        const bool list = WaitCmd() == akList;
        QByteArray line;
        for (uint32_t i = 0; i < count; ++i) {
            const char c = static_cast<char>(bp[i]);
            if (c != '\n' || list) {
                AppendToLine(line, c);
                continue;
            }
            FCmdData += line;
            LogSource(DEB_DEV0, TrimAnswer(FCmdData));
            completed = chkCmd() || completed;
            line.clear();
            FLineOverflow = false;
        }
        if (list) {
            FCmdData = line;
            completed = chkCmd() || completed;
        } else {
            FCmdData += line;
        }
    }
    if (completed)
        FAnswerWait.Notify();
}

void TILT5000USBCPort::AppendToLine(QByteArray& line, char c)
{
    if (FCmdData.size() + line.size() < kMaxLineLength) {
        line.append(c);
        return;
    }
    if (!FLineOverflow)
        LogSourceError(DEB_DEV0, QStringLiteral("ILT5000 answer longer than %1 bytes, rest dropped")
                                     .arg(kMaxLineLength));
    FLineOverflow = true;
}

// Evaluates and consumes FCmdData (result lock held); true when it ended the exchange.
bool TILT5000USBCPort::chkCmd()
{
    const QString text = TrimAnswer(FCmdData);
    FCmdData.clear();
    const uint32_t state = WaitCmd();
    // A blank line answers nothing, whatever kind is awaited.
    if (!IsWaiting(state) || text.isEmpty())
        return false;
    int integer = 0;
    switch (state) {
    case akStatus:
        if (!ParseAnswerInteger(text, &integer))
            return false;
        FAnswerLine = text;
        Complete(integer == 0);
        return true;
    case akReal: {
        double value = 0;
        const bool ok = ParseAnswerReal(text, &value) && std::nearbyint(value) > kErrorCodeLimit;
        FMeasureValue = ok ? value : kNaN;
        FAnswerLine = text;
        Complete(ok);
        return true;
    }
    case akInteger:
        if (!ParseAnswerInteger(text, &integer))
            return false;
        FIntValue = integer;
        break;
    case akText:
        FResultData = text;
        break;
    default: // akList
        FResultStrings = SplitListAnswer(text);
        break;
    }
    FAnswerLine = text;
    Complete(true);
    return true;
}

void TILT5000USBCPort::Complete(bool success)
{
    FWaitCmd.store(success ? wsSucceeded : wsFailed, std::memory_order_release);
}

// ---- command kinds ----

bool TILT5000USBCPort::StatusCommand(const QString& text)
{
    return SendCommand(text, akStatus);
}

double TILT5000USBCPort::RealCommand(const QString& text)
{
    return SendCommand(text, akReal) ? MeasureValue() : kNaN;
}

bool TILT5000USBCPort::IntegerCommand(const QString& text, int* value)
{
    if (!SendCommand(text, akInteger))
        return false;
    *value = IntValue();
    return true;
}

QString TILT5000USBCPort::TextCommand(const QString& text)
{
    return SendCommand(text, akText) ? ResultData() : QString();
}

// ---- commands ----

bool TILT5000USBCPort::clearambientlevel()
{
    return StatusCommand(QStringLiteral("clearambientlevel"));
}

bool TILT5000USBCPort::echooff()
{
    const bool ok = StatusCommand(QStringLiteral("echooff"));
    FEcho = !ok;
    return ok;
}

bool TILT5000USBCPort::echoon()
{
    const bool ok = StatusCommand(QStringLiteral("echoon"));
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
    return version == 2 ? gt2100 : version == 3 ? gt3053 : lt2100;
}

TCalibrationNumber TILT5000USBCPort::getcalfactor()
{
    int answer = 0;
    if (!IntegerCommand(QStringLiteral("getcalfactor"), &answer))
        return 0;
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
    const QString answer = TextCommand(QStringLiteral("getcalfactor %1").arg(n));
    if (answer.isEmpty())
        return false;
    ParseCalFactorAnswer(answer, entry);
    return true;
}

double TILT5000USBCPort::getcurrent()
{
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
    std::lock_guard lock(FResultMutex);
    if (std::isnan(value) && !FAnswerLine.isEmpty())
        LogDebug(FAnswerLine);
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
    return IntegerCommand(QStringLiteral("getfeedbackresnumber"), &answer) ? answer & 0xFF : 0;
}

TFeedbackResistor TILT5000USBCPort::getUsefeedback()
{
    int answer = 0;
    if (!IntegerCommand(QStringLiteral("usefeedbackres"), &answer))
        return frAuto;
    const int resistor = answer & 0xFF;
    return resistor <= frFour ? static_cast<TFeedbackResistor>(resistor) : frAuto;
}

bool TILT5000USBCPort::setUsefeedback(TFeedbackResistor r, bool persistent)
{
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
    if (n < 0 || n > kMaxCalibrationNumber)
        return false;
    const QString command = QStringLiteral("setcalfactor %1 %2 %3 %4")
                                .arg(n)
                                .arg(desc, FormatCalMultiplier(multi))
                                .arg(static_cast<int>(saturation));
    if (!StatusCommand(command))
        return false;
    std::lock_guard lock(FResultMutex);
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
    FDataDisplay = ddIntegrate;
    FIsIntegrate = ok;
    return ok;
}

bool TILT5000USBCPort::stopintegrate()
{
    int answer = 0;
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
    return IntegerCommand(QStringLiteral("badcmd"), &answer) && answer == kBadCommandAnswer;
}

// ---- connection ----

void TILT5000USBCPort::OpenConnection(const QString& port)
{
    SetProtocol(kBaudRate, 8, 1, 0, false, false);
    SetOnRxData(
        [this](TSmallCPort*, const uint8_t* bp, uint32_t count) { ReceiveData(bp, count); });
    Open(port);
    SetProtocol(kBaudRate, 8, 1, 0, false, false);
}

void TILT5000USBCPort::CloseConnection()
{
    if (Connected())
        Close();
}

bool TILT5000USBCPort::IsILT5000At(const QString& port)
{
    OpenConnection(port);
    return Connected() && IsILT5000();
}

QString TILT5000USBCPort::GetConnectedComPort()
{
    if (Connected())
        return Port();
    QString configured =
        ILT5000Settings().ReadString(QStringLiteral("COMPORT"), QStringLiteral("COM8"));
    if (!configured.contains(QLatin1String("COM")))
        configured = QStringLiteral("COM2");
    if (IsILT5000At(configured))
        return Port();
    CloseConnection();
    for (int n = kFirstScannedPort; n <= kLastScannedPort; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        if (!ComPortExists(name))
            continue;
        if (IsILT5000At(name)) {
            LogSource(DEB_DEV0, QStringLiteral("ILT5000-Port found: %1").arg(name));
            ILT5000Settings().WriteString(QStringLiteral("COMPORT"), name);
            return name;
        }
        LogSource(DEB_DEV0, QStringLiteral("Port found: %1, but not ILT5000").arg(name));
        CloseConnection();
    }
    return QStringLiteral("?");
}

void TILT5000USBCPort::Init()
{
    if (!Connected() || FInited)
        return;
    echooff();
    getmodelname();
    clearambientlevel();
    usefactorydark();
    stopintegrate();
    stoppeak();
    FApiVersion = getapiversion();
    FSelectedCalFactor = getcalfactor();
    const int stored = ILT5000Settings().RWInteger(QStringLiteral("SelectedCalFactor"), 0);
    if (stored != FSelectedCalFactor)
        SetSelectedCalFactor(stored);
    ReadCalibrationTable();
    FIrradianceValue = getirradiance();
    setUsefeedback(frAuto, false);
    setSampletime(ILT5000Settings().ReadInteger(QStringLiteral("SampleTime"), 100), false);
    FSampleTime = getSampletime();
    FInited = true;
}

void TILT5000USBCPort::ReadCalibrationTable()
{
    {
        std::lock_guard lock(FResultMutex);
        FCalFactors[0] = TCalFactor{QStringLiteral("Off"), 0, 0};
    }
    for (int n = 1; n <= kMaxCalibrationNumber; ++n) {
        TCalFactor entry;
        if (!getcalfactor(n, entry) || entry.desc == QLatin1String("-501") ||
            entry.desc == QLatin1String("-502"))
            continue;
        std::lock_guard lock(FResultMutex);
        FCalFactors[static_cast<size_t>(n)] = entry;
    }
}

// ---- readings and selections ----

double TILT5000USBCPort::getMeasure(TDataDisplay dataview)
{
    const TDataDisplay view = dataview == ddDefault ? GetDataDisplay() : dataview;
    switch (view) {
    case ddCurrent:
        return getcurrent();
    case ddLightLevel:
        return getirradiance();
    case ddTransmission:
        return gettrans();
    case ddIntegrate:
        return getintegrate();
    default:
        return kNaN;
    }
}

bool TILT5000USBCPort::setIsIntegrate(bool b)
{
    return b ? startintegrate() : stopintegrate();
}

bool TILT5000USBCPort::SetSelectedCalFactor(TCalibrationNumber n)
{
    if (n < 0 || n > kMaxCalibrationNumber) {
        LogSourceError(DEB_DEV0,
                       QStringLiteral("ILT5000 calibration factor %1 is not in the table").arg(n));
        return false;
    }
    FSelectedCalFactor = n;
    ILT5000Settings().WriteInteger(QStringLiteral("SelectedCalFactor"), n);
    return usecalfactortemp(n);
}

TCalFactor TILT5000USBCPort::getCalibrationFactor(int n) const
{
    if (n < 0 || n > kMaxCalibrationNumber)
        return {};
    std::lock_guard lock(FResultMutex);
    return FCalFactors[static_cast<size_t>(n)];
}

// ---- results ----

QString TILT5000USBCPort::ResultData() const
{
    std::lock_guard lock(FResultMutex);
    return FResultData;
}

QStringList TILT5000USBCPort::ResultStrings() const
{
    std::lock_guard lock(FResultMutex);
    return FResultStrings;
}

double TILT5000USBCPort::MeasureValue() const
{
    std::lock_guard lock(FResultMutex);
    return FMeasureValue;
}

int TILT5000USBCPort::IntValue() const
{
    std::lock_guard lock(FResultMutex);
    return FIntValue;
}

QString TILT5000USBCPort::ModelName() const
{
    std::lock_guard lock(FResultMutex);
    return FModelName;
}

} // namespace lumocal
