#include "core/CheckWork.h"

#include "core/check/uJudge.h"
#include "core/filters/CountryDatabase.h"
#include "core/scan/uHistoryFeed.h"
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
    std::vector<TProxyData *> Proxies;
    std::unique_ptr<TCountryDatabase> GeoIP;
    std::unique_ptr<TAsnDatabase> Networks;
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

std::vector<TProxyData *> KeepVerdicts(TProxies &Store, THistory *History, TCountryDatabase *GeoIP,
                                       const TAsnDatabase *Networks,
                                       const std::vector<TProxyData *> &Proxies,
                                       const std::vector<TCheckResult> &Results)
{
    std::vector<TProxyData *> Kept;
    Kept.reserve(Results.size());
    for (const TCheckResult &Result : Results) {
        if (Result.Index >= Proxies.size())
            continue;
        TProxyData *P = Proxies[Result.Index];
        const QString Country = ExitCountryOf(GeoIP, Result.Verdict.Exit);
        quint16 Network = 0;
        if (Networks && Result.Verdict.Exit) {
            TAsnInfo Info;
            Network = Networks->LookupNumber(Result.Verdict.Exit, Info) == grFound
                          ? TProxyData::NetworkIdOf(Info)
                          : TProxyData::NetworkFailedId;
        }
        Store.SetVerdict(P, Result.Verdict,
                         Country.isEmpty() ? 0 : TProxyData::CountryIdOf(Country), Network);
        Kept.push_back(P);
    }
    if (History && !Kept.empty())
        RecordVerdicts(*History, Store, Kept);
    return Kept;
}

TCheckWork::TCheckWork(const TSettings *Settings, TProxies *Proxies, QObject *Parent)
    : QObject(Parent), FSettings(Settings), FProxies(Proxies)
{
}

TCheckWork::~TCheckWork()
{
    // The checkers go after this body: what they tell then would reach a
    // half-destroyed run.
    if (FRun)
        FRun->Checker.disconnect(this);
    for (const std::unique_ptr<TRun> &Ended : FEnded)
        Ended->Checker.disconnect(this);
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

    auto Run = std::make_unique<TRun>();
    Run->Proxies = Proxies;
    Run->Progress.Total = qint64(Proxies.size());
    const TCheckOptions Options = OptionsOf(*FSettings);
    Run->HasJudges = !Options.Judges.isEmpty();
    if (FSettings->ProxiesCountriesGet) {
        TCountryDatabaseFound Found = FindCountryDatabase(
            GeoIPFileName.isEmpty() ? FSettings->CountryFile : GeoIPFileName, AppDir());
        for (const QString &Refused : std::as_const(Found.Refused))
            Log(Refused);
        if (!Found.Database)
            Log(Found.Message);
        Run->GeoIP = std::move(Found.Database);
    }
    {
        TAsnDatabaseFound Found =
            FindAsnDatabase(AsnFileName.isEmpty() ? FSettings->AsnFile : AsnFileName, AppDir());
        for (const QString &Refused : std::as_const(Found.Refused))
            Log(Refused);
        Run->Networks = std::move(Found.Database);
    }

    std::vector<TCheckTarget> Targets;
    Targets.reserve(Proxies.size());
    for (const TProxyData *P : Proxies) {
        TCheckTarget T;
        T.Host = QByteArray(P->HostView().data(), P->HostView().size());
        T.Port = P->Port();
        Targets.push_back(std::move(T));
    }

    TRun *R = Run.get();
    connect(&R->Checker, &TChecker::JudgeReady, this, [R](const QString &Judge, quint32 Own) {
        R->Judges.append(
            QStringLiteral("%1 saw this computer as %2")
                .arg(Judge, Own ? ExitAddressText(Own) : QStringLiteral("an IPv6 address")));
    });
    connect(&R->Checker, &TChecker::Notice, this,
            [](const QString &Text) { Log(QStringLiteral("Check: ") + Text); });
    connect(&R->Checker, &TChecker::ResultsReady, this, &TCheckWork::Received);
    connect(&R->Checker, &TChecker::Finished, this, &TCheckWork::RunEnded);
    R->Since.start();
    QString Why;
    if (!R->Checker.Start(std::move(Targets), Options, &Why))
        return Fail(Why);
    if (!R->Checker.LimitNotice().isEmpty())
        Log(R->Checker.LimitNotice());
    R->Progress.InFlight = std::min<qint64>(R->Checker.Concurrency(), R->Progress.Total);
    // Runs that ended before are off the stack by now, unless this start
    // comes from the last one's end.
    if (!FFinishing)
        FEnded.clear();
    FRun = std::move(Run);
    emit Started();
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

bool TCheckWork::Stopping() const
{
    return Running() && FRun->StopAsked;
}

TCheckWork::TProgress TCheckWork::Progress() const
{
    // The current run comes first, then the last ended one; before any run the counts are those of
    // a fresh TProgress.
    if (FRun)
        return FRun->Progress;
    return FEnded.empty() ? TProgress() : FEnded.back()->Progress;
}

void TCheckWork::Received(const std::vector<TCheckResult> &Results)
{
    TRun &R = *FRun;
    const std::vector<TProxyData *> Checked =
        KeepVerdicts(*FProxies, History, R.GeoIP.get(), R.Networks.get(), R.Proxies, Results);
    for (const TProxyData *P : Checked) {
        const TCheckVerdict &V = *FProxies->Verdict(P);
        ++R.Progress.Checked;
        if (V.Works())
            ++R.Progress.Working;
        ++R.ByFailure[V.Works() ? 0 : std::min<size_t>(V.Failure, R.ByFailure.size() - 1)];
    }
    R.Progress.InFlight =
        std::min<qint64>(R.Checker.Concurrency(), R.Progress.Total - R.Progress.Checked);
    if (!Checked.empty())
        emit VerdictsReady(Checked);
}

void TCheckWork::RunEnded(const QString &Error)
{
    TRun &R = *FRun;
    R.Ended = true;
    R.Progress.InFlight = 0;

    QStringList Counts;
    Counts.append(QStringLiteral("%1 working").arg(R.ByFailure[0]));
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
    const QString Ending = !Error.isEmpty() ? QStringLiteral(", failed: ") + Error
                           : R.StopAsked    ? QStringLiteral(", stopped")
                                            : QString();
    Log(QStringLiteral("Check: %1; %2: %3; %4 s%5")
            .arg(Judge, Checked, Counts.join(QStringLiteral(", ")))
            .arg(double(R.Since.elapsed()) / 1000.0, 0, 'f', 1)
            .arg(Ending));

    // The checker is still on the stack: it goes at the next start.
    FEnded.push_back(std::move(FRun));
    FFinishing = true;
    emit Finished(Error);
    FFinishing = false;
}

TCheckOptions TCheckWork::OptionsOf(const TSettings &Settings)
{
    namespace L = SettingLimits;
    TCheckOptions Options;
    Options.Judges = JudgesBeside(Settings.CheckJudge, Settings.CheckTarget);
    Options.TargetUrl = Settings.CheckTarget;
    Options.Expect = Settings.CheckExpect.toUtf8();
    const TCheckTypes Types = Settings.CheckTypes & AllCheckTypes;
    Options.Types = Types ? Types : AllCheckTypes;
    Options.Concurrency =
        std::clamp(Settings.CheckConcurrency, L::CheckConcurrencyMin, L::CheckConcurrencyMax);
    Options.TimeoutMs =
        std::clamp(Settings.CheckTimeoutMs, L::CheckTimeoutMsMin, L::CheckTimeoutMsMax);
    Options.ConnectTimeoutMs =
        std::clamp(Settings.CheckConnectTimeoutMs, L::CheckTimeoutMsMin, Options.TimeoutMs);
    return Options;
}

QStringList TCheckWork::JudgesBeside(const QString &Chosen, const QString &TargetUrl)
{
    if (!TargetUrl.isEmpty() && Chosen == SettingDefaults::CheckJudge)
        return {};
    return SplitJudges(Chosen);
}
