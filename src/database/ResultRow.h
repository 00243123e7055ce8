#pragma once
#include <stdexcept>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "DbTypes.h"

namespace lumocal {

enum class TDbParamType { UInt16, Text, Double };

struct TDbParam {
    QString Name;
    TDbParamType Type;
};

// The columns of db_fb26_96_1 in statement order, each with its parameter's type.
const std::vector<TDbParam>& ResultRowParams();
// "INSERT INTO db_fb26_96_1 (", the columns, ") Values (", the parameters.
QStringList InsertLines();

// A value set for a parameter the statement does not declare.
class TDbParamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parameters' values, every one empty (NULL) until set.
class TResultRow {
public:
    TResultRow();
    // Throws TDbParamError for a name not declared. A float that is not finite
    // is sent empty with a log line: the server would refuse the whole row.
    void Set(const QString& name, const QVariant& value);
    const QVariant& Value(const QString& name) const;
    const std::vector<QVariant>& Values() const { return FValues; }

private:
    size_t IndexOf(const QString& name) const;
    std::vector<QVariant> FValues;
};

// Steps 5 to 7 of the row: identity texts, the per-colour results and the chip data.
// Throws TDbParamError when a colour has more counting entries than columns.
void SetRowResults(TResultRow& row, const TSaveInput& input);

} // namespace lumocal
