#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class TProxies;
class TProxyData;

// Looks up again the country of every stored address and of every checked
// proxy's exit, once the country database changed: rows found before keep
// no stale code. The lookups run on a thread of their own over a copy of the
// addresses, with a database of its own; the answers go into the store on
// the starting thread, which must run an event loop, for the proxies the
// store still holds.
class TCountryRefresh : public QObject
{
    Q_OBJECT

public:
    explicit TCountryRefresh(TProxies &Store, QObject *Parent = nullptr);
    // A refresh still going is stopped and waited for; nothing is told.
    ~TCountryRefresh() override;
    TCountryRefresh(const TCountryRefresh &) = delete;
    TCountryRefresh &operator=(const TCountryRefresh &) = delete;

    // Takes the database as FindCountryDatabase(Chosen, Dir) finds it (Dir
    // ends with a separator, as AppDir does). A
    // refresh asked for while one runs starts again once it is over, so the
    // last database is the one that counts.
    void Start(const QString &Chosen, const QString &Dir);
    bool Running() const { return FThread.joinable(); }

signals:
    // The store holds the new codes: Changed proxies got another country or
    // exit country. Error, when no database opened, says why; the codes
    // then stay as they were.
    void Finished(qsizetype Changed, const QString &Error);

private:
    struct TJob;
    void Apply(TJob *Job);

    TProxies &FStore;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::unique_ptr<TJob> FJob;
    // A start asked for during a run.
    bool FAgain = false;
    QString FChosen;
    QString FDir;
};
