/*
 * Splits bytes into lines one byte at a time, carrying the partial line and its overlong flag
 * across calls so a line split over reads is joined.
 */
#include "SimLineAssembler.h"

namespace lumocal::sim {

TSimLineAssembler::TSimLineAssembler(char terminator, char ignored, qsizetype maxLength)
    : FTerminator(terminator), FIgnored(ignored), FMaxLength(maxLength) {}

QList<TSimLineAssembler::TLine> TSimLineAssembler::Feed(const QByteArray& bytes) {
    QList<TLine> lines;
    for (const char byte : bytes) {
        if (byte == FTerminator) {
            // Every terminator yields a line, even an empty one.
            lines.append({FLine, FOverlong});
            Clear();
        } else if (byte == FIgnored) {
            // Ignored bytes never count toward the cap.
            continue;
        } else if (FLine.size() < FMaxLength) {
            FLine.append(byte);
        } else {
            FOverlong = true;
        }
    }
    return lines;
}

void TSimLineAssembler::Clear() {
    FLine.clear();
    FOverlong = false;
}

} // namespace lumocal::sim
