/*
 * Runs one check of proxies at a time and turns the checker's results into stored verdicts,
 * progress counts and a closing log line. Start() gathers what a run needs in a TRun and hooks up
 * the callbacks; batches then arrive in Received() and the end in Finished(). An ended run moves
 * from FRun to FEnded, where its progress can still be read. Proxies are held as plain pointers,
 * so they must outlive the run that checks them.
 */
#include "core/CheckWork.h"

#include "core/check/uJudge.h"
#include "core/filters/GeoIP.h"
#include "core/proxies/uProxies.h"
#include "core/proxies/uProxiesExport.h"
#include "core/settings/uSettings.h"
#include "platform/AppDir.h"
#include "platform/Log.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

// The settings keep the protocols as the checker's bits.
static_assert(ctHttp == 1 && ctHttps == 2 && ctSocks4 == 4 && ctSocks5 == 8 &&
              SettingDefaults::CheckTypes == AllCheckTypes);

struct TCheckWork::TRun
{
    TChecker Checker;
    // In the order of the targets given to the checker, because a result names its proxy only by
    // index.
    std::vector<TProxyData *> Proxies;
    // Null when countries are not wanted or no database could be opened; verdicts then get country
    // 0.
    std::unique_ptr<TGeoIP> GeoIP;
    TProgress Progress;
    // Verdicts by their failure; cfNone counts the working ones.
    std::array<qint64, 16> ByFailure{};
    // Each judge that answered, with the address it saw.
    QStringList Judges;
    // Lets the closing log line tell judges that stayed silent from a check set up without one.
    bool HasJudges = false;
    bool Ended = false;
    bool StopAsked = false;
    QElapsedTimer Since;
};

TCheckWork::TCheckWork(const TSettings *Settings, TProxies *Proxies)
    : FSettings(Settings), FProxies(Proxies)
{
}

TCheckWork::~TCheckWork()
{
    // The callbacks reach the store and the window: none may come now.
    if (FRun) {
        FRun->Checker.OnResults = nullptr;
        FRun->Checker.OnFinished = nullptr;
        FRun->Checker.OnJudgeReady = nullptr;
        FRun->Checker.OnNotice = nullptr;
    }
}

bool TCheckWork::Start(const std::vector<TProxyData *> &Proxies, QString *Error)
{
    const auto Fail = [Error](const QString &Text) {
        if (Error)
            *Error = Text;
        return false;
    };
    if (Running())
        return Fail(QStringLiteral("A check is already running."));
    if (Proxies.empty())
        return Fail(QStringLiteral("There are no proxies to check."));

    // The run is built in a local and reaches FRun only after the checker has started, so a failed
    // start drops it and leaves the last run's progress readable.
    auto Run = std::make_unique<TRun>();
    Run->Proxies = Proxies;
    Run->Progress.Total = qint64(Proxies.size());
    const TCheckOptions Options = OptionsOf(*FSettings);
    Run->HasJudges = !Options.Judges.isEmpty();
    if (FSettings->ProxiesCountriesGet) {
        const QString FileName =
            GeoIPFileName.isEmpty() ? TGeoIP::FindFile(AppDir()) : GeoIPFileName;
        // A missing or unreadable database is only logged; the check itself goes ahead.
        if (FileName.isEmpty()) {
            Log(QStringLiteral("No country database found (neither %1 nor %2): the exits' "
                               "countries stay unknown")
                    .arg(AppDir() + QLatin1String("geoip.dat"), TGeoIP::SystemFile()));
        } else {
            QString Why;
            Run->GeoIP = TGeoIP::Create(FileName, &Why);
            if (!Run->GeoIP)
                Log(Why);
        }
    }

    // One target for each proxy, in the same order: leaving one out here would put later verdicts
    // on the wrong proxies. The host bytes are copied into the target.
    std::vector<TCheckTarget> Targets;
    Targets.reserve(Proxies.size());
    for (const TProxyData *P : Proxies) {
        TCheckTarget T;
        T.Host = QByteArray(P->HostView().data(), P->HostView().size());
        T.Port = P->Port();
        Targets.push_back(std::move(T));
    }

    // The pointer stays good after Run is moved into FRun, since the move hands over ownership and
    // leaves the object in place.
    TRun *R = Run.get();
    R->Checker.OnJudgeReady = [R](const QString &Judge, quint32 Own) {
        R->Judges.append(
            QStringLiteral("%1 saw this computer as %2")
                .arg(Judge, Own ? ExitAddressText(Own) : QStringLiteral("an IPv6 address")));
    };
    R->Checker.OnNotice = [](const QString &Text) { Log(QStringLiteral("Check: ") + Text); };
    R->Checker.OnResults = [this](std::vector<TCheckResult> &Results) { Received(Results); };
    R->Checker.OnFinished = [this](const QString &Why) { Finished(Why); };
    R->Since.start();
    QString Why;
    if (!R->Checker.Start(std::move(Targets), Options, &Why))
        return Fail(Why);
    if (!R->Checker.LimitNotice().isEmpty())
        Log(R->Checker.LimitNotice());
    // Worked out rather than measured: with a concurrency of 200 and 50 proxies it is 50.
    R->Progress.InFlight = std::min<qint64>(R->Checker.Concurrency(), R->Progress.Total);
    // Runs that ended before are off the stack by now, unless this start
    // comes from the last one's end.
    if (!FFinishing)
        FEnded.clear();
    // Received() and Finished() dereference FRun, so they rely on the checker not calling them
    // from inside its own Start().
    FRun = std::move(Run);
    return true;
}

void TCheckWork::Stop()
{
    if (!Running())
        return;
    // Set before the checker is told, so the closing line says "stopped" even if the end is
    // reported from within Stop().
    FRun->StopAsked = true;
    FRun->Checker.Stop();
}

bool TCheckWork::Running() const
{
    return FRun && !FRun->Ended;
}

TCheckWork::TProgress TCheckWork::Progress() const
{
    // The current run comes first, then the last ended one; before any run the counts are those of
    // a fresh TProgress.
    if (FRun)
        return FRun->Progress;
    return FEnded.empty() ? TProgress() : FEnded.back()->Progress;
}

void TCheckWork::Received(std::vector<TCheckResult> &Results)
{
    TRun &R = *FRun;
    std::vector<TProxyData *> Checked;
    Checked.reserve(Results.size());
    for (const TCheckResult &Result : Results) {
        if (Result.Index >= R.Proxies.size())
            continue;
        TProxyData *P = R.Proxies[Result.Index];
        const TCheckVerdict &V = Result.Verdict;
        // Country 0 stands for unknown: there is no database, or the verdict carries no exit
        // address.
        const quint16 Country =
            R.GeoIP && V.Exit ? TProxyData::CountryIdOf(ExitCountryOf(R.GeoIP.get(), V.Exit)) : 0;
        FProxies->SetVerdict(P, V, Country);
        Checked.push_back(P);
        ++R.Progress.Checked;
        if (V.Works())
            ++R.Progress.Working;
        // Slot 0 takes the working proxies. Failure codes past the array share its last slot, so a
        // code of 20 is counted in slot 15.
        ++R.ByFailure[V.Works() ? 0 : std::min<size_t>(V.Failure, R.ByFailure.size() - 1)];
    }
    // Shrinks towards the end: with a concurrency of 100 and 200 of 250 checked, 50 are left in
    // flight.
    R.Progress.InFlight =
        std::min<qint64>(R.Checker.Concurrency(), R.Progress.Total - R.Progress.Checked);
    // Called once per batch, after the store has the new verdicts, so a listener can read them
    // there.
    if (OnVerdicts && !Checked.empty())
        OnVerdicts(Checked);
}

void TCheckWork::Finished(const QString &Error)
{
    TRun &R = *FRun;
    R.Ended = true;
    R.Progress.InFlight = 0;

    QStringList Counts;
    Counts.append(QStringLiteral("%1 working").arg(R.ByFailure[0]));
    // Starts at 1 because the working count is already listed, even when it is zero.
    for (size_t F = 1; F < R.ByFailure.size(); ++F)
        if (R.ByFailure[F] > 0)
            Counts.append(QStringLiteral("%1 %2")
                              .arg(R.ByFailure[F])
                              .arg(CheckFailureText(TCheckFailure(F))));
    const QString Judge = !R.Judges.isEmpty() ? R.Judges.join(QStringLiteral("; "))
                          : R.HasJudges       ? QStringLiteral("no judge answered")
                                              : QStringLiteral("no judge, the target page only");
    const QString Checked =
        R.Progress.Checked == R.Progress.Total
            ? QStringLiteral("%1 checked").arg(R.Progress.Checked)
            : QStringLiteral("%1 of %2 checked").arg(R.Progress.Checked).arg(R.Progress.Total);
    // An error outranks a stop request when both apply.
    const QString Ending = !Error.isEmpty() ? QStringLiteral(", failed: ") + Error
                           : R.StopAsked    ? QStringLiteral(", stopped")
                                            : QString();
    Log(QStringLiteral("Check: %1; %2: %3; %4 s%5")
            .arg(Judge, Checked, Counts.join(QStringLiteral(", ")))
            .arg(double(R.Since.elapsed()) / 1000.0, 0, 'f', 1)
            .arg(Ending));

    // The checker is still on the stack: it goes at the next start.
    FEnded.push_back(std::move(FRun));
    // While this is set, a Start() called from OnFinished keeps FEnded as it is; clearing it would
    // destroy the checker whose callback is still running.
    FFinishing = true;
    if (OnFinished)
        OnFinished(Error);
    FFinishing = false;
}

TCheckOptions TCheckWork::OptionsOf(const TSettings &Settings)
{
    namespace L = SettingLimits;
    TCheckOptions Options;
    Options.Judges = SplitJudges(Settings.CheckJudge);
    Options.TargetUrl = Settings.CheckTarget;
    Options.Expect = Settings.CheckExpect.toUtf8();
    // Beside a target, a judge only when one was chosen.
    if (!Options.TargetUrl.isEmpty() && Settings.CheckJudge == SettingDefaults::CheckJudge)
        Options.Judges.clear();
    // Unknown bits are dropped, and a setting with no known bit left means all types rather than
    // none.
    const TCheckTypes Types = Settings.CheckTypes & AllCheckTypes;
    Options.Types = Types ? Types : AllCheckTypes;
    Options.Concurrency =
        std::clamp(Settings.CheckConcurrency, L::CheckConcurrencyMin, L::CheckConcurrencyMax);
    Options.TimeoutMs =
        std::clamp(Settings.CheckTimeoutMs, L::CheckTimeoutMsMin, L::CheckTimeoutMsMax);
    // The upper bound is the total timeout clamped just above, so that has to be set first. A
    // connect timeout of 8000 beside a total of 5000 becomes 5000.
    Options.ConnectTimeoutMs =
        std::clamp(Settings.CheckConnectTimeoutMs, L::CheckTimeoutMsMin, Options.TimeoutMs);
    return Options;
}
