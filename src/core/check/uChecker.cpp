#include "core/check/uChecker.h"

#include "core/check/uCheckEngine.h"

#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

// Files kept free for everything but the checks' sockets.
constexpr qint64 ReservedFiles = 64;

} // namespace

QByteArray CheckTargetText(const TCheckTarget &Target)
{
    const QByteArray Address = Target.Host + ':' + QByteArray::number(Target.Port);
    if (Target.User.isEmpty())
        return Address;
    const QByteArray Credentials = Target.Password.isEmpty() && !Target.CredentialsAfter
                                       ? Target.User
                                       : Target.User + ':' + Target.Password;
    return Target.CredentialsAfter ? Address + ':' + Credentials : Credentials + '@' + Address;
}

qint64 RaiseOpenFileLimit(qint64 Wanted)
{
    rlimit Limit{};
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0)
        return 1024;
    if (rlim_t(Wanted) > Limit.rlim_cur) {
        rlimit Raised = Limit;
        Raised.rlim_cur = Limit.rlim_max == RLIM_INFINITY
                              ? rlim_t(Wanted)
                              : std::min(rlim_t(Wanted), Limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &Raised) == 0)
            Limit = Raised;
    }
    return Limit.rlim_cur == RLIM_INFINITY ? Wanted : qint64(Limit.rlim_cur);
}

TChecker::TChecker(QObject *Parent) : QObject(Parent) {}

TChecker::~TChecker()
{
    if (FThread) {
        FThread->RequestStop();
        FThread->wait();
        delete FThread;
        FThread = nullptr;
    }
}

int TChecker::TransfersPerCheck(const TCheckOptions &Options)
{
    const int Types = qPopulationCount(quint32(Options.Types & AllCheckTypes));
    const int Parts = (Options.Judges.isEmpty() ? 0 : 1) + (Options.TargetUrl.isEmpty() ? 0 : 1);
    return std::max(1, Types * Parts);
}

bool TChecker::Start(std::vector<TCheckTarget> Targets, const TCheckOptions &Options,
                     QString *Error)
{
    const auto Fail = [Error](const QString &Text) {
        if (Error)
            *Error = Text;
        return false;
    };
    if (FThread)
        return Fail(QStringLiteral("A check is running already."));
    if (Options.Judges.isEmpty() && Options.TargetUrl.isEmpty())
        return Fail(QStringLiteral("No judge and no target to check against."));
    for (const QString &J : Options.Judges) {
        const QUrl Judge(J, QUrl::StrictMode);
        if (!Judge.isValid() || Judge.scheme() != QLatin1String("http") || Judge.host().isEmpty())
            return Fail(QStringLiteral("The judge must be an http:// address, not \"%1\".").arg(J));
    }
    if (!Options.TargetUrl.isEmpty()) {
        const QUrl Target(Options.TargetUrl, QUrl::StrictMode);
        if (!Target.isValid() ||
            (Target.scheme() != QLatin1String("http") &&
             Target.scheme() != QLatin1String("https")) ||
            Target.host().isEmpty())
            return Fail(QStringLiteral("The target must be an http:// or https:// address, not "
                                       "\"%1\".")
                            .arg(Options.TargetUrl));
    }
    if (Options.Concurrency < 1)
        return Fail(QStringLiteral("The concurrency must be at least 1."));
    if (Options.JudgeRate < 0)
        return Fail(QStringLiteral("The rate of checks per judge cannot be negative."));
    if (Options.TimeoutMs < 1 || Options.ConnectTimeoutMs < 1)
        return Fail(QStringLiteral("The time-outs must be positive."));
    if ((Options.Types & AllCheckTypes) == 0)
        return Fail(QStringLiteral("No protocol to check."));
    if (Targets.size() > size_t(std::numeric_limits<quint32>::max()))
        return Fail(QStringLiteral("Too many proxies for one check."));

    // One socket per protocol of each check in flight.
    const int PerCheck = TransfersPerCheck(Options);
    const qint64 Wanted = qint64(Options.Concurrency) * PerCheck + ReservedFiles;
    const qint64 Limit = RaiseOpenFileLimit(Wanted);
    const qint64 Budget = std::max<qint64>(1, Limit - ReservedFiles);
    FConcurrency = int(std::clamp<qint64>(Budget / PerCheck, 1, Options.Concurrency));
    FLimitNotice.clear();
    if (FConcurrency < Options.Concurrency)
        FLimitNotice = (FConcurrency == 1
                            ? QStringLiteral("The open-file limit (%1) allows %2 check at once, "
                                             "not %3.")
                            : QStringLiteral("The open-file limit (%1) allows %2 checks at once, "
                                             "not %3."))
                           .arg(Limit)
                           .arg(FConcurrency)
                           .arg(Options.Concurrency);
    const qint64 MaxTransfers = std::min<qint64>(Budget, qint64(FConcurrency) * PerCheck);
    // Each transfer is a connection a router between here and the proxies
    // must track; a home router holds a few thousand and then drops some.
    FCrowdNotice.clear();
    const qint64 InFlight = std::min<qint64>(FConcurrency, qint64(Targets.size()));
    if (std::min(InFlight * PerCheck, MaxTransfers) > RouterConnections)
        FCrowdNotice = QStringLiteral("%1 connections at once (%2 checks in flight) may pass what a "
                                      "home router's connection table holds (about %3); on a home "
                                      "line lower \"Checks in flight\" (the concurrency setting, "
                                      "--concurrency).")
                           .arg(std::min(InFlight * PerCheck, MaxTransfers))
                           .arg(InFlight)
                           .arg(RouterConnections);

    FContext = std::make_unique<QObject>();
    TCheckThread::TConfig Config;
    Config.Concurrency = FConcurrency;
    Config.MaxTransfers = MaxTransfers;
#ifdef VEXLUNE_TEST_HOOKS
    Config.LoopThrows = Faults.LoopThrows;
#endif
    FThread = new TCheckThread(
        FContext.get(), [this] { Deliver(); }, std::move(Targets), Options, Config);
    FThread->FreeOnTerminate = false;
    FThread->OnTerminate = [this](TThread *) { ThreadEnded(); };
#ifdef VEXLUNE_TEST_HOOKS
    if (Faults.NoThread)
        FThread->setStackSize(1);
#endif
    if (!FThread->Resume()) {
        // No end hook comes for a thread that never ran.
        delete FThread;
        FThread = nullptr;
        FContext.reset();
        return Fail(QStringLiteral("The checks cannot run: no thread could be started."));
    }
    return true;
}

void TChecker::Stop()
{
    if (FThread)
        FThread->RequestStop();
}

void TChecker::Deliver()
{
    if (!FThread)
        return;
    std::vector<TCheckResult> Batch;
    std::vector<TCheckThread::TEvent> Events;
    {
        const std::lock_guard<std::mutex> Guard(FThread->Lock);
        Batch.swap(FThread->Ready);
        Events.swap(FThread->Events);
        FThread->DeliveryPosted = false;
    }
    for (const TCheckThread::TEvent &E : Events) {
        if (E.Text.isEmpty())
            emit JudgeReady(E.Judge, E.Own);
        else
            emit Notice(E.Text);
    }
    if (!Batch.empty())
        emit ResultsReady(Batch);
}

void TChecker::ThreadEnded()
{
    Deliver();
    QString Error;
    {
        const std::lock_guard<std::mutex> Guard(FThread->Lock);
        Error = FThread->Error;
    }
    // What escaped the loop's own handling.
    if (Error.isEmpty() && !FThread->FatalError().isEmpty())
        Error = QStringLiteral("The checks failed: %1").arg(FThread->FatalError());
    // The thread facility still reads the object after this hook.
    FThread->deleteLater();
    FThread = nullptr;
    emit Finished(Error);
}
