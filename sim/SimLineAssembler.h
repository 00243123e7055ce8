#pragma once
#include <QByteArray>
#include <QList>

namespace lumocal::sim {

// Splits the station's byte stream into lines. A line longer than the cap is cut there
// and the rest dropped up to its terminator, so a station that never ends a line cannot
// grow memory.
class TSimLineAssembler {
public:
    struct TLine {
        QByteArray Text;
        bool Overlong = false;
    };

    TSimLineAssembler(char terminator, char ignored, qsizetype maxLength);

    QList<TLine> Feed(const QByteArray& bytes);
    void Clear();

private:
    const char FTerminator;
    const char FIgnored;
    const qsizetype FMaxLength;
    QByteArray FLine;
    bool FOverlong = false;
};

} // namespace lumocal::sim
