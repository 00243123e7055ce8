#pragma once
#include <QPlainTextEdit>

namespace lumocal {

// A device's read-only report box. Text added with line breaks becomes one line
// per piece, empty pieces included. When echo is on (headless runs) every line
// added also goes to standard output as "<objectName>\t<line>".
class TConsoleMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    TConsoleMemo(const QString& name, QWidget* parent);

    void Add(const QString& text);
    void Clear();
    QStringList Lines() const;
    void CaretToStart();

    static void SetEchoToStdout(bool on);
};

} // namespace lumocal
