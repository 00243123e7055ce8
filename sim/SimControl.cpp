#include "SimControl.h"

#include <cstdio>

#include <QTimer>

namespace lumocal::sim {

namespace {

bool Unplug(TSimInstrument& instrument) {
    instrument.Unplug();
    return true;
}

bool Plug(TSimInstrument& instrument) {
    return instrument.Plug();
}

bool Silence(TSimInstrument& instrument) {
    instrument.SetSilent(true);
    return true;
}

bool Speak(TSimInstrument& instrument) {
    instrument.SetSilent(false);
    return true;
}

struct TAction {
    const char* Verb;
    bool (*Apply)(TSimInstrument&); // false when the change failed (and was logged)
    const char* Done;
};

const TAction kSpeak{"speak", Speak, "speaks"};
const TAction kActions[] = {
    {"unplug", Unplug, "unplugged"},
    {"plug", Plug, "plugged in"},
    {"silence", Silence, "silent"},
    kSpeak,
};

const TAction* FindAction(const QString& verb) {
    for (const TAction& action : kActions)
        if (verb.compare(QLatin1StringView(action.Verb), Qt::CaseInsensitive) == 0)
            return &action;
    return nullptr;
}

void Refuse(const QString& why) {
    std::fprintf(stderr, "lumocal-sim: control: %s; nothing changed\n", qPrintable(why));
}

void Perform(const TAction& action, TSimInstrument& instrument) {
    if (!action.Apply(instrument))
        return;
    std::printf("sim: %s %s\n", qPrintable(instrument.Port()), action.Done);
    std::fflush(stdout);
}

} // namespace

bool IsNamed(const QString& name, QLatin1StringView kind, const QString& port) {
    return name.compare(QLatin1StringView("all"), Qt::CaseInsensitive) == 0 ||
           name.compare(kind, Qt::CaseInsensitive) == 0 ||
           name.compare(port, Qt::CaseInsensitive) == 0;
}

TSimControl::TSimControl(std::vector<TSimNamedInstrument> instruments)
    : FInstruments(std::move(instruments)) {}

void TSimControl::Execute(const QString& line) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const TAction* action = words.size() == 2 ? FindAction(words[0]) : nullptr;
    if (!action) {
        Refuse(QStringLiteral("unknown command \"%1\" (unplug, plug, silence or speak, then a "
                              "kind, a COMn or all)")
                   .arg(line.trimmed()));
        return;
    }
    const std::vector<TSimInstrument*> instruments = Named(words[1]);
    if (instruments.empty())
        Refuse(QStringLiteral("no instrument named \"%1\"").arg(words[1]));
    for (TSimInstrument* instrument : instruments)
        Perform(*action, *instrument);
}

void TSimControl::SilenceFor(const QString& name, int ms) {
    for (TSimInstrument* instrument : Named(name)) {
        instrument->SetSilent(true);
        QTimer::singleShot(ms, this, [instrument] { Perform(kSpeak, *instrument); });
    }
}

std::vector<TSimInstrument*> TSimControl::Named(const QString& name) const {
    std::vector<TSimInstrument*> named;
    for (const auto& [kind, instrument] : FInstruments)
        if (IsNamed(name, kind, instrument->Port()))
            named.push_back(instrument);
    return named;
}

} // namespace lumocal::sim
