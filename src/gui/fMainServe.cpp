// The main window's handlers of the rotating local proxy: the toggle that
// serves the working rows, and the status bar's panel that follows it.

#include "core/AppCore.h"
#include "core/CheckWork.h"
#include "gui/Prompts.h"
#include "gui/fMain.h"
#include "gui/fMainStatusBar.h"
#include "ui_fMain.h"

#include <QAction>
#include <QHash>
#include <QTimer>

#include <vector>

namespace {

// The rows the window shows that their check found working, as the server
// takes them.
std::vector<TUpstream> WorkingRows(const TProxiesModel &Model)
{
    std::vector<TUpstream> Working;
    const TProxies *Store = Model.Proxies();
    for (int Row = 0; Row < Model.rowCount(); ++Row)
        if (TUpstream U; WorkingUpstream(*Store, Model.ProxyAt(Row), U))
            Working.push_back(std::move(U));
    return Working;
}

// The server's options from the settings' serve element; the strategy's
// name as the command line takes it.
TServeOptions ServeOptionsOf(const TSettings &S)
{
    TServeOptions O;
    O.HttpListen = S.ServeHttpListen.trimmed();
    O.SocksListen = S.ServeSocksListen.trimmed();
    if (!ParseServeStrategy(S.ServeStrategy, O.Strategy))
        O.Strategy = TServeStrategy::RoundRobin;
    O.RotateEvery = qMax(1, S.ServeRotateEvery);
    O.User = S.ServeUser.toUtf8();
    O.Password = S.ServePassword.toUtf8();
    O.Tries = qMax(1, S.ServeTries);
    O.MaxFails = qMax(1, S.ServeMaxFails);
    return O;
}

// What the server did through each row's proxy, for the list's use columns.
QHash<const TProxyData *, TProxiesModel::TUse> UseOfRows(const TServePool &Pool,
                                                         const TProxies &Store)
{
    QHash<const TProxyData *, TProxiesModel::TUse> Use;
    for (int I = 0, N = int(Pool.Count()); I < N; ++I) {
        const TUpstream U = Pool.Upstream(I);
        const TProxyData *P =
            Store.FindProxy(QLatin1StringView(U.Host.constData(), U.Host.size()), U.Port);
        if (!P)
            continue;
        // One proxy with credentials of more than one line: their sum.
        const TServePool::TUse Counts = Pool.Use(I);
        TProxiesModel::TUse &Row = Use[P];
        Row.Served += Counts.Served;
        Row.Failures += Counts.Failures;
    }
    return Use;
}

} // namespace

void TMainForm::SetupServe()
{
    // The list's use columns follow about once a second while serving: a
    // figure per request would repaint the list all the time.
    auto *UseTimer = new QTimer(this);
    UseTimer->setInterval(1000);
    const auto UpdateUse = [this] {
        const bool First = !FProxiesModel->AnyUse();
        FProxiesModel->SetUse(UseOfRows(Core.Serve.Pool(), *FProxiesModel->Proxies()));
        if (First && FProxiesModel->AnyUse())
            UpdateColumns();
    };
    connect(UseTimer, &QTimer::timeout, this, UpdateUse);
    // The server may stop or change without the toggle (a re-check, the
    // program's end): the window follows what it tells.
    connect(&Core.Serve, &TServe::Listening, this, [this, UseTimer, UpdateUse] {
        UpdateUse();
        UseTimer->start();
        UpdateServeStatus();
        UpdateActions();
    });
    connect(&Core.Serve, &TServe::StatsChanged, this, &TMainForm::UpdateServeStatus);
    connect(&Core.Serve, &TServe::Stopped, this, [this, UseTimer, UpdateUse] {
        UseTimer->stop();
        UpdateUse();
        UpdateServeStatus();
        UpdateActions();
    });
    UpdateServeStatus();
}

void TMainForm::actnProxiesServeExecute()
{
    if (Core.Serve.Running()) {
        Core.Serve.Stop();
        UpdateActions();
        return;
    }
    const std::vector<TUpstream> Working = WorkingRows(*FProxiesModel);
    if (Working.empty()) {
        UpdateActions();
        Prompts::ShowError(this, tr("None of the proxies in the list works: check them first."));
        return;
    }
    // The pool keeps what earlier serving learnt of a proxy; the ones that
    // no longer work here leave it.
    Core.Serve.RefreshUpstreams(Working);
    Core.Serve.AddUpstreams(Working);
    const qint32 Minutes = qBound(0, Settings->ServeRecheckMinutes, 24 * 60 * 7);
    Core.Serve.SetRecheck(Minutes * 60 * 1000, TCheckWork::OptionsOf(*Settings));
    QString Error;
    if (!Core.Serve.Start(ServeOptionsOf(*Settings), &Error)) {
        Core.Serve.SetRecheck(0, TCheckWork::OptionsOf(*Settings));
        UpdateActions();
        Prompts::ShowError(this, tr("The working proxies cannot be served: %1").arg(Error));
        return;
    }
    UpdateServeStatus();
    UpdateActions();
}

void TMainForm::UpdateServeStatus()
{
    if (!Core.Serve.Running()) {
        FStatusBar->ShowServe(QString(), QString(), 0, 0);
        return;
    }
    const TServePool::TStats S = Core.Serve.Stats();
    FStatusBar->ShowServe(Core.Serve.HttpAddress(), Core.Serve.SocksAddress(), S.Size, S.Requests);
}
