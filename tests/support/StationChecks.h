#pragma once
#include <array>
#include <string>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>

#include "LightmeterTypedefs.h"

namespace lumocal::test {

// The six factors of the block a bridge stores: "JXC", then each factor x 10000 in
// two bytes, low byte first.
inline std::array<double, kColorCount> StoredFactors(const std::string& block)
{
    std::array<double, kColorCount> factors{};
    for (size_t c = 0; c < factors.size() && 4 + 2 * c < block.size(); ++c)
        factors[c] = (static_cast<uint8_t>(block[3 + 2 * c]) | static_cast<uint8_t>(block[4 + 2 * c]) << 8) / 10000.0;
    return factors;
}

// The rows a query gives in an SQLite file, read on a connection of its own.
inline QList<QVariantList> SqliteRows(const QString& file, const QString& sql)
{
    QList<QVariantList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql))
                while (query.next()) {
                    QVariantList row;
                    for (int i = 0; i < query.record().count(); ++i)
                        row << query.value(i);
                    rows << row;
                }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

} // namespace lumocal::test
