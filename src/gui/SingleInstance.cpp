#include "gui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <memory>

namespace {

// One line per file name, UTF-8, then an empty line.
QByteArray Message(const QStringList &Files)
{
    QByteArray Out;
    for (const QString &File : Files)
        Out += File.toUtf8() + '\n';
    return Out + '\n';
}

} // namespace

TSingleInstance::TSingleInstance(const QString &Dir, QObject *Parent)
    : QObject(Parent), FName(ServerName(Dir))
{
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ServerName(const QString &Dir)
{
    const QString InDir = QDir(Dir).filePath(QStringLiteral(".vexlune.lock"));
    // A local socket's path holds about a hundred bytes.
    if (InDir.toLocal8Bit().size() < 100)
        return InDir;
    return QStringLiteral("vexlune-") +
           QString::fromLatin1(
               QCryptographicHash::hash(QDir(Dir).absolutePath().toUtf8(), QCryptographicHash::Sha1)
                   .toHex()
                   .left(16));
}

bool TSingleInstance::Listen()
{
    if (FServer)
        return true;
    // Someone answers there: the running instance. (Asked first: a server
    // limited to the user takes the name over even where one listens.)
    {
        QLocalSocket Probe;
        Probe.connectToServer(FName);
        if (Probe.waitForConnected(500))
            return false;
    }
    // A socket file left behind by an instance that is gone.
    QLocalServer::removeServer(FName);
    auto *Server = new QLocalServer(this);
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!Server->listen(FName)) {
        delete Server;
        // Without a socket of its own the program still runs.
        return true;
    }
    FServer = Server;
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::NewConnection);
    return true;
}

bool TSingleInstance::Send(const QStringList &Files, int TimeoutMs) const
{
    QLocalSocket Socket;
    Socket.connectToServer(FName);
    if (!Socket.waitForConnected(TimeoutMs))
        return false;
    QStringList Absolute;
    for (const QString &File : Files)
        Absolute << QFileInfo(File).absoluteFilePath();
    Socket.write(Message(Absolute));
    return Socket.waitForBytesWritten(TimeoutMs) && (Socket.disconnectFromServer(), true);
}

void TSingleInstance::NewConnection()
{
    while (QLocalSocket *Socket = FServer->nextPendingConnection()) {
        connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
        // The message may come in several reads; an empty line ends it.
        auto Got = std::make_shared<QByteArray>();
        connect(Socket, &QLocalSocket::readyRead, this, [this, Socket, Got] {
            *Got += Socket->readAll();
            if (!Got->endsWith("\n\n") && *Got != "\n")
                return;
            QStringList Files;
            for (const QByteArray &Line : Got->split('\n'))
                if (!Line.isEmpty())
                    Files << QString::fromUtf8(Line);
            Got->clear();
            emit Asked(Files);
        });
    }
}
