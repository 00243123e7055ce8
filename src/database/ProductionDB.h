#pragma once
#include <functional>

#include <QString>

#include "DbConnection.h"
#include "DbTypes.h"

class QSqlQuery;

namespace lumocal {

class TJXxSettings;

// The production database's routines. Widgets stay out: the lists come back as
// values, and a message for the operator goes to the message callback (the
// station shows a box, lumocal-cli prints it). All of it runs on the UI thread.
//
// Every routine opens conDB when it is not connected, or when the server has ended
// the session the insert left open; an opening that fails throws TDbOpenError. A read
// that fails throws TDbReadError: a list is never cut short or empty because of an
// error. The reads close conDB when they end, the insert leaves it open.
class TProductionDB {
public:
    static inline const QString kNoSerialOrHead = QStringLiteral("Ohne Serial und Head geht gar nix.");

    explicit TProductionDB(TJXxSettings& settings);

    void SetOnMessage(std::function<void(const QString&)> show) { FOnMessage = std::move(show); }
    // Sets the connection fields and opens; throws TDbOpenError when it cannot.
    void ConnectDB();
    bool Connected() const { return FconDB.Connected(); }

    // The active heads, the stored one ("Config"/"Head") selected.
    TDbList LoadHeadList();
    // Whether the serial list selects the item: its text contains the meter's serial
    // ("NOTHING" with the IL1700).
    static bool SelectsSerial(const TDbMeter& meter, const QString& text);
    // The serial numbers of the product group; each that contains the meter's
    // serial is selected in turn and its state read into state.
    void GetSerialFromDB(const TDbMeter& meter, TDbList& serials, QString& state);
    // The product state of the meter's serial (and the selected serial's PID).
    void GetStatusFromDB(const TDbMeter& meter, const std::optional<TDbItem>& serial, QString& state);
    // How many products hold exactly the selected serial, or end with the meter's
    // serial when none is selected.
    int CountSerialInDB(const TDbMeter& meter, const std::optional<TDbItem>& serial);
    // Exactly one product matches.
    bool CheckSerialInDB(const TDbMeter& meter, const std::optional<TDbItem>& serial);
    // Inserts the result row, all of it or nothing; true when it went in.
    bool SaveResultsToDB(const TSaveInput& input);

private:
    // The common opening; a session the server ended is opened again, once.
    void Open();
    void Message(const QString& text) const;
    qint64 CountSerials();
    void ReadSerials(std::vector<TDbItem>& serials);
    bool InsertRow(const QStringList& lines, const std::vector<QVariant>& values, QString& error);
    bool IdsFit(const TSaveInput& input);

    TJXxSettings& FSettings;
    TDbConnection FconDB;
    std::function<void(const QString&)> FOnMessage;
};

} // namespace lumocal
