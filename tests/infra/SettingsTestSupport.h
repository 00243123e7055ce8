#pragma once
// Files and a store for the settings tests.
#include "XmlSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace lumocal::test {

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// How many lines of captured standard error name both texts.
inline int LinesWith(const std::string& text, const QString& first, const QString& second = {})
{
    int count = 0;
    for (const QString& line : QString::fromStdString(text).split(QLatin1Char('\n')))
        count += line.contains(first) && line.contains(second) ? 1 : 0;
    return count;
}

// A store whose file is s.xml in a fresh folder.
class TSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("s.xml"));
        store.xmlFile = path;
    }

    QTemporaryDir dir;
    QString path;
    TJXxSettings store;
};

} // namespace lumocal::test
