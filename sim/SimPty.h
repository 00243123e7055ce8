#pragma once
#include <QString>

namespace lumocal::sim {

// One pseudo-terminal pair standing in for a USB serial bridge. The slave side is raw
// from birth, so nothing is echoed or translated before the station opens it, and one
// slave descriptor stays open for the pair's whole life: the station closing its side
// then never hangs the master up.
class TSimPty {
public:
    TSimPty() = default;
    ~TSimPty();
    TSimPty(const TSimPty&) = delete;
    TSimPty& operator=(const TSimPty&) = delete;

    // False, with the reason in *error, when the pair could not be made.
    bool Open(QString* error);
    // Closing the master hangs up every slave descriptor the station still holds.
    void Close();
    bool IsOpen() const { return FMaster >= 0; }
    int MasterFd() const { return FMaster; }
    QString SlavePath() const { return FSlavePath; }

private:
    bool Fail(const char* what, int error, QString* text);

    int FMaster = -1;
    int FHeldSlave = -1; // never read: it only keeps the slave side alive
    QString FSlavePath;
};

} // namespace lumocal::sim
