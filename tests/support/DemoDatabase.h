#pragma once
#include <QDir>
#include <gtest/gtest.h>

#include "DbScript.h"
#include "XmlSettings.h"

namespace lumocal::test {

// A new SQLite production database with the demo data, file in folder, and the
// settings' section "Database" naming it (a relative file lies beside the settings).
inline ::testing::AssertionResult UseDemoSqlite(TJXxSettings& settings, const QDir& folder,
                                                const QString& file = QStringLiteral("jx.sqlite"))
{
    QString error;
    if (!CreateSqliteDatabase(folder.filePath(file), true, &error))
        return ::testing::AssertionFailure() << error.toStdString();
    settings.WriteString(QStringLiteral("Database"), QStringLiteral("Driver"), QStringLiteral("QSQLITE"));
    settings.WriteString(QStringLiteral("Database"), QStringLiteral("File"), file);
    return ::testing::AssertionSuccess();
}

} // namespace lumocal::test
