#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One window per program folder: two would read and write the same
// settings, filters, history and lists, each over the other's changes. The
// first start listens on a local socket named after the folder; a later one
// hands it the lists of its command line and ends.
class TSingleInstance : public QObject
{
    Q_OBJECT

public:
    // Dir: the program's folder (AppDir).
    explicit TSingleInstance(const QString &Dir, QObject *Parent = nullptr);
    ~TSingleInstance() override;

    // Becomes the running instance: true when no other answers for Dir. A
    // socket left by one that crashed is taken over.
    bool Listen();
    // Hands Files to the running instance, which brings its window forward
    // and opens them; false when none answered in time.
    bool Send(const QStringList &Files, int TimeoutMs = 3000) const;

    // The socket's name: a path in Dir when it fits, else a name of its own.
    static QString ServerName(const QString &Dir);

signals:
    // Another start asked; Files are its lists, absolute, maybe none.
    void Asked(const QStringList &Files);

private:
    void NewConnection();

    QString FName;
    QLocalServer *FServer = nullptr;
};
