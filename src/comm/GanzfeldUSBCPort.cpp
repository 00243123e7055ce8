/*
 * Opens the stimulator's serial line with fixed settings and feeds each received block through
 * OnBlock into BufPtr. It then calls the ReceiveData hook, which a derived class overrides to
 * parse the first count bytes.
 */
#include "GanzfeldUSBCPort.h"

#include "Log.h"

namespace lumocal {

TGanzfeldUSBCPort::TGanzfeldUSBCPort(QObject* owner) : TSmallCPort(owner) {}

TGanzfeldUSBCPort::~TGanzfeldUSBCPort()
{
    // Close here, while the derived object is still whole.
    TGanzfeldUSBCPort::CloseUSBCPort();
}

void TGanzfeldUSBCPort::OpenUSBCPort(const QString& port, unsigned baud, bool parity)
{
    LogSource(DEB_VCOM, QString::asprintf("open VCP %s for %s at %d baud, FlowCtrl=%d (small)",
                                          qPrintable(Port()), "", static_cast<int>(baud), 0));
    SetProtocol(baud, 8, 1, 0, parity, false);
    SetOnRxData([this](TSmallCPort*, const uint8_t* bp, uint32_t count) { OnBlock(bp, count); });
    Open(port);
}

void TGanzfeldUSBCPort::CloseUSBCPort()
{
    if (!Active())
        return;
    LogSource(DEB_VCOM, QStringLiteral("closed: ") + Port());
    Close();
}

void TGanzfeldUSBCPort::ReceiveData(int /*count*/) {}

void TGanzfeldUSBCPort::OnBlock(const uint8_t* bp, uint32_t count)
{
    if (count == 0)
        return;
    // BufPtr only grows. After a 64-byte block, a 10-byte one fills bytes 0 to 9 and leaves older
    // bytes behind, so readers must use count.
    if (BufLen < static_cast<int>(count)) {
        BufPtr.resize(static_cast<qsizetype>(count));
        BufLen = static_cast<int>(count);
    }
    std::copy(bp, bp + count, BufPtr.data());
    ReceiveData(static_cast<int>(count));
}

} // namespace lumocal
