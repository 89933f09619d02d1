#pragma once

#include "core/check/uChecker.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TProxies;
class TProxyData;
class TSettings;

// Checks stored proxies from the window: one run at a time, on a TChecker,
// with the options the settings give. Each verdict is kept beside its proxy
// in the store (with the exit's country when countries are on). A scan may
// run at the same time: the store's proxies never move, and a run works on
// the list it was given.
class TCheckWork
{
public:
    TCheckWork(const TSettings *Settings, TProxies *Proxies);
    ~TCheckWork();
    TCheckWork(const TCheckWork &) = delete;
    TCheckWork &operator=(const TCheckWork &) = delete;

    // Checks Proxies (the store's own). False with a message when a run is
    // going on, the list is empty, or the checker cannot start.
    bool Start(const std::vector<TProxyData *> &Proxies, QString *Error);
    // Ends the run soon; the verdicts received so far stay. OnFinished comes.
    void Stop();
    bool Running() const;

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

    // The country database for the exits when the settings ask for
    // countries; empty: geoip.dat beside the program, else the system's.
    QString GeoIPFileName;

    // On the thread that started the run, from its event loop:
    // a batch of verdicts, already kept in the store;
    std::function<void(const std::vector<TProxyData *> &Checked)> OnVerdicts;
    // the run is over; Error is empty after a whole run or a stop. The run's
    // line (judge, own address, counts by verdict, time) is in the log.
    std::function<void(const QString &Error)> OnFinished;

private:
    struct TRun;
    void Received(std::vector<TCheckResult> &Results);
    void Finished(const QString &Error);

    const TSettings *FSettings;
    TProxies *FProxies;
    std::unique_ptr<TRun> FRun;
    // Runs that ended: the last one's checker may still be on the stack that
    // told of its end (a start from OnFinished adds the new run's end here too).
    std::vector<std::unique_ptr<TRun>> FEnded;
    bool FFinishing = false;
};
