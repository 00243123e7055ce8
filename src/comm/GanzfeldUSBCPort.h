#pragma once
#include <QByteArray>

#include "SmallCPort.h"

namespace lumocal {

// The stimulator's port: its line settings, and each received block copied
// into a buffer of its own and handed to the ReceiveData hook.
class TGanzfeldUSBCPort : public TSmallCPort {
    Q_OBJECT
public:
    explicit TGanzfeldUSBCPort(QObject* owner = nullptr);
    ~TGanzfeldUSBCPort() override;

    void OpenUSBCPort(const QString& port, unsigned baud, bool parity);
    virtual void CloseUSBCPort();
    bool Active() const { return Connected(); }

protected:
    virtual void ReceiveData(int count);
    void OnBlock(const uint8_t* bp, uint32_t count);

    int BufLen = 0;
    QByteArray BufPtr;
};

} // namespace lumocal
