#include "SimBoxChannel.h"

#include <QLocalSocket>

#include "SimIL1700.h"
#include "SimLog.h"

namespace lumocal::sim {

TSimBoxChannel::TSimBoxChannel(const QString& socketPath, TSimIL1700& il1700) : FIL1700(il1700) {
    // A socket file left by a simulator that died would refuse the name.
    QLocalServer::removeServer(socketPath);
    FServer.setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer.listen(socketPath))
        qCWarning(lcSim).noquote() << "box channel" << socketPath << "not made:" << FServer.errorString();
    connect(&FServer, &QLocalServer::newConnection, this, &TSimBoxChannel::Accept);
}

TSimBoxChannel::~TSimBoxChannel() {
    FServer.close();
}

void TSimBoxChannel::Accept() {
    while (QLocalSocket* socket = FServer.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (socket->canReadLine()) {
                socket->write(Answer(socket->readLine().trimmed()) + '\n');
                socket->disconnectFromServer();
            } else if (socket->bytesAvailable() > kMaxRequest) {
                socket->write("ERROR\n");
                socket->disconnectFromServer();
            }
        });
    }
}

QByteArray TSimBoxChannel::Answer(const QByteArray& request) {
    if (request == "HELLO")
        return "OK";
    if (request == "STATE")
        return FIL1700.Integrating() ? "1" : "0";
    if (request == "PORT")
        return FIL1700.BoxPort();
    if (request.startsWith("BUTTON ")) {
        bool ok = false;
        const int button = request.mid(7).toInt(&ok);
        return ok && FIL1700.PressButton(button) ? "OK" : "ERROR";
    }
    qCWarning(lcSim).noquote() << "box channel: unknown request" << request.left(kMaxRequest);
    return "ERROR";
}

} // namespace lumocal::sim
