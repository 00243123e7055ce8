/*
 * A read-only, fixed-height log view in green monospace text that adds text line by line and can
 * echo each line to standard output. The echo switch is one process-wide atomic flag shared by
 * every memo, set through SetEchoToStdout.
 */
#include "ConsoleMemo.h"

#include <atomic>
#include <cstdio>

#include <QTextBlock>

namespace lumocal {

namespace {
std::atomic<bool> gEcho{false};
} // namespace

TConsoleMemo::TConsoleMemo(const QString& name, QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
    setReadOnly(true);
    setFixedHeight(140);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, QColor(0x00, 0x80, 0x00));
    setPalette(pal);
}

void TConsoleMemo::SetEchoToStdout(bool on) { gEcho = on; }

void TConsoleMemo::Add(const QString& text)
{
    QString normalized = text;
    // Both "\r\n" and a lone "\r" become "\n" before the split, so "a\r\nb\rc" adds three lines,
    // and a trailing newline adds an empty line.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : normalized.split(QLatin1Char('\n'))) {
        appendPlainText(line);
        if (gEcho) {
            // Each echoed line starts with the memo's object name and a tab, and is flushed at
            // once so it is not held in the buffer.
            std::fprintf(stdout, "%s\t%s\n", qPrintable(objectName()), line.toUtf8().constData());
            std::fflush(stdout);
        }
    }
}

void TConsoleMemo::Clear() { clear(); }

QStringList TConsoleMemo::Lines() const
{
    QStringList lines;
    // An empty document still has one empty block, so without this check it would give one empty
    // line instead of none.
    if (document()->isEmpty())
        return lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

void TConsoleMemo::CaretToStart()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);
    // Scrolls the view back to the top along with the caret.
    ensureCursorVisible();
}

} // namespace lumocal
