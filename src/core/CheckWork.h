#pragma once

#include "core/check/uChecker.h"
#include "core/proxies/uProxies.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TCountryDatabase;
class THistory;
class TSettings;

// The one way a verdict goes: beside its proxy in the store, with the exit's
// country when there is a country database (its network when there is a
// network database), and into the history when there is one.
// Proxies[Result.Index] is the proxy of each result; gives the proxies kept,
// in the results' order. For the window's checks and the command line's alike.
std::vector<TProxyData *> KeepVerdicts(TProxies &Store, THistory *History, TCountryDatabase *GeoIP,
                                       const TAsnDatabase *Networks,
                                       const std::vector<TProxyData *> &Proxies,
                                       const std::vector<TCheckResult> &Results);

// Checks stored proxies from the window: one run at a time, on a TChecker,
// with the options the settings give. Each verdict is kept beside its proxy
// in the store (with the exit's country when countries are on). A scan may
// run at the same time: the store's proxies never move, and a run works on
// the list it was given.
class TCheckWork : public QObject
{
    Q_OBJECT

public:
    TCheckWork(const TSettings *Settings, TProxies *Proxies, QObject *Parent = nullptr);
    // A run still going is stopped; nothing is told of it.
    ~TCheckWork() override;
    TCheckWork(const TCheckWork &) = delete;
    TCheckWork &operator=(const TCheckWork &) = delete;

    // Checks Proxies (the store's own). False with a message when a run is
    // going on, the list is empty, or the checker cannot start.
    bool Start(const std::vector<TProxyData *> &Proxies, QString *Error);
    // Ends the run soon; the verdicts received so far stay. Finished comes.
    void Stop();
    bool Running() const;
    // A stop was asked of the run going on; its end is awaited.
    bool Stopping() const;

    // The current run's figures, or the last run's once it is over.
    struct TProgress
    {
        qint64 Total = 0;    // proxies in the run
        qint64 Checked = 0;  // verdicts received
        qint64 Working = 0;  // of those, working
        qint64 InFlight = 0; // waiting for their verdicts: the checks in flight at
                             // once, or fewer when fewer are left
    };
    TProgress Progress() const;

    // The checker's options from the settings' check element; values out of
    // their ranges are brought within them.
    static TCheckOptions OptionsOf(const TSettings &Settings);
    // The judges of a check from the judges chosen in the settings (Chosen,
    // a list) and its target: beside a target, a judge only when one was
    // chosen, not the built-in one.
    static QStringList JudgesBeside(const QString &Chosen, const QString &TargetUrl);

    // The country database for the exits when the settings ask for
    // countries; empty: the settings' choice, else the usual search.
    QString GeoIPFileName;
    // The network database for the exits; empty: the settings' choice, else
    // asn.mmdb. Used whenever one is found.
    QString AsnFileName;
    // Where each batch of verdicts is also recorded; none: nowhere.
    THistory *History = nullptr;

signals:
    // A run has started (Start gave true).
    void Started();
    // On the thread that started the run, from its event loop:
    // a batch of verdicts, already kept in the store;
    void VerdictsReady(const std::vector<TProxyData *> &Checked);
    // the run is over; Error is empty after a whole run or a stop. The run's
    // line (judge, own address, counts by verdict, time) is in the log.
    void Finished(const QString &Error);

private:
    struct TRun;
    void Received(const std::vector<TCheckResult> &Results);
    void RunEnded(const QString &Error);

    const TSettings *FSettings;
    TProxies *FProxies;
    std::unique_ptr<TRun> FRun;
    // Runs that ended: the last one's checker may still be on the stack that
    // told of its end (a start from Finished adds the new run's end here too).
    std::vector<std::unique_ptr<TRun>> FEnded;
    bool FFinishing = false;
};
