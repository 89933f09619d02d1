#include "core/history/uHistory.h"

#include "platform/Log.h"
#include "platform/Thread.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QScopeGuard>

#include <algorithm>
#include <iterator>

namespace {

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The records one transaction takes at most.
constexpr qsizetype MaxWeight = 10000;

int DefaultBusyMs()
{
#ifdef VEXLUNE_TEST_HOOKS
    bool Ok = false;
    const int Ms = qEnvironmentVariableIntValue("VEXLUNE_TEST_HISTORY_BUSY_MS", &Ok);
    if (Ok && Ms >= 0)
        return Ms;
#endif
    // Another instance's transactions are short; a longer wait means it
    // holds the file for itself.
    return 10000;
}

} // namespace

THistory::THistory(const QString &FileName, QObject *Parent)
    : QObject(Parent), FFileName(FileName), FBusyMs(DefaultBusyMs())
{
}

THistory::~THistory()
{
    // Closing waits for another instance's lock the busy time at most: the
    // Flush hurries the writer.
    Flush();
    {
        std::lock_guard Lock(FMutex);
        FQuit = true;
    }
    FWake.notify_all();
    FAsked.notify_all();
    if (FWriter.joinable())
        FWriter.join();
    if (FReaderThread.joinable())
        FReaderThread.join();
}

QString THistory::FileNameBeside(const QString &SettingsFile)
{
    return QFileInfo(SettingsFile).absoluteDir().filePath(QStringLiteral("history.db"));
}

bool THistory::Failed() const
{
    std::lock_guard Lock(FMutex);
    return FFailed;
}

void THistory::Post(TJob Job, TJobKind Kind, qsizetype Weight)
{
    {
        std::lock_guard Lock(FMutex);
        if (FFailed)
            return;
        FQueue.push_back({std::move(Job), Kind, Weight});
        if (!FWriter.joinable())
            FWriter = std::thread([this] { WriterLoop(); });
    }
    FWake.notify_one();
}

void THistory::BeginScan()
{
    const qint64 Time = Now();
    Post(
        [this, Time](THistoryDb &Db, QString *) {
            Db.StartScan(Time);
            // What the last scan left in the log is folded into the file
            // now, while the pages download, not at the end of this one.
            Db.Checkpoint();
            return true;
        },
        jkGather);
}

void THistory::SourceScanned(THistorySource Source)
{
    // Gathered on the writer thread; the file gets the scan at its end.
    Post(
        [this, Source = std::move(Source)](THistoryDb &Db, QString *Error) {
            if (!FReportNew.load(std::memory_order_relaxed))
                return Db.AddSource(Source, Error);
            QByteArray Keys;
            if (!Db.AddSource(Source, Error, &Keys))
                return false;
            // Told before the scan is committed: one that fails gives the
            // history up, and these proxies were new to it all the same.
            if (!Keys.isEmpty())
                PostToThreadOf(this, [this, Keys] { emit NewProxies(Keys); });
            return true;
        },
        jkGather);
}

void THistory::EndScan()
{
    const qint64 Time = Now();
    const qint64 Before = KeptDays > 0 ? Time - qint64(KeptDays) * 24 * 3600 * 1000 : 0;
    Post(
        [this, Time, Before](THistoryDb &Db, QString *Error) {
            FPruneBefore = Before;
            if (!Db.Scanning())
                return true;
            if (Db.EndScan(Time, Error) > 0)
                return true;
            Db.DropScan();
            return false;
        },
        jkEndScan);
}

void THistory::RecordVerdicts(std::vector<THistoryVerdict> Verdicts)
{
    if (Verdicts.empty())
        return;
    Post([Verdicts = std::move(Verdicts)](
             THistoryDb &Db, QString *Error) { return Db.AddVerdicts(Verdicts, Error); },
         jkVerdicts);
}

void THistory::RecordUse(std::vector<THistoryUse> Use)
{
    if (Use.empty())
        return;
    Post([Use = std::move(Use)](THistoryDb &Db, QString *Error) { return Db.AddUse(Use, Error); },
         jkVerdicts);
}

void THistory::Flush()
{
    {
        std::unique_lock Lock(FMutex);
        if (FHurried++ == 0)
            FHurriedSince = std::chrono::steady_clock::now();
        FIdle.wait(Lock, [this] { return FQueue.empty() && !FBusy; });
        --FHurried;
    }
    LogFailure();
}

void THistory::LogFailure()
{
    QString Text;
    {
        std::lock_guard Lock(FMutex);
        if (!FFailed || FFailureLogged)
            return;
        FFailureLogged = true;
        Text = FFailure;
    }
    Log(Text);
}

void THistory::GiveUp(const QString &Why)
{
    {
        std::lock_guard Lock(FMutex);
        if (FFailed)
            return;
        FFailed = true;
        FFailure =
            tr("The history is not kept: %1: %2. The program goes on without it.")
                .arg(QDir::toNativeSeparators(FFileName), Why);
        FQueue.clear();
    }
    FDb.Close();
    // The log belongs to the user-interface thread.
    PostToThreadOf(this, [this] { LogFailure(); });
}

bool THistory::Retried(const std::function<bool(int WaitMs)> &Step)
{
    // The busy handler covers most waits, but SQLite answers some at once
    // (another instance closing the log, or recovering it): those are tried
    // again within the same time. Each try waits no longer than what is
    // left, so that a Flush that begins meanwhile is not held past its own
    // busy time.
    using TClock = std::chrono::steady_clock;
    const TClock::time_point Start = TClock::now();
    const auto Restore = qScopeGuard([this] {
        if (FDb.IsOpen())
            FDb.SetBusyTimeoutMs(BusyTimeoutMs());
    });
    for (;;) {
        const std::chrono::milliseconds Busy(std::max(BusyTimeoutMs(), 0));
        TClock::time_point Deadline =
            Start + std::max(Busy, std::chrono::milliseconds(PatientBusyMs));
        {
            std::lock_guard Lock(FMutex);
            if (FHurried > 0)
                Deadline = std::min(Deadline, std::max(Start, FHurriedSince) + Busy);
        }
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
        // The first try always gets the whole busy time.
        if (Left.count() < 0)
            return false;
        const int WaitMs = int(std::min(Left, Busy).count());
        if (FDb.IsOpen())
            FDb.SetBusyTimeoutMs(WaitMs);
        if (Step(WaitMs))
            return true;
        if (!FDb.WasBusy())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void THistory::WriterLoop()
{
    for (;;) {
        std::deque<TQueued> Batch;
        {
            std::unique_lock Lock(FMutex);
            FBusy = false;
            FIdle.notify_all();
            FWake.wait(Lock, [this] { return FQuit || !FQueue.empty(); });
            if (FQueue.empty())
                return;
            Batch.swap(FQueue);
            FBusy = true;
        }
        QString Why;
        if (!FDb.IsOpen()) {
            if (!Retried([&](int WaitMs) { return FDb.Open(FFileName, true, WaitMs, &Why); })) {
                GiveUp(Why);
                continue;
            }
            FDb.SizeCacheForScans();
        }
        // Everything that gathered meanwhile goes in one transaction; a scan's
        // end closes one, so that its upkeep runs on what it committed. What
        // a scan gathers needs none.
        while (!Batch.empty()) {
            if (Batch.front().Kind == jkGather) {
                const bool Ok = Batch.front().Job(FDb, &Why);
                Batch.pop_front();
                if (!Ok) {
                    GiveUp(QStringLiteral("cannot read: ") + Why);
                    break;
                }
                continue;
            }
            if (!Retried([&](int) { return FDb.Begin(&Why); })) {
                GiveUp(QStringLiteral("cannot start writing: ") + Why);
                break;
            }
            {
                // What gathered while it waited goes in too.
                std::lock_guard Lock(FMutex);
                std::move(FQueue.begin(), FQueue.end(), std::back_inserter(Batch));
                FQueue.clear();
            }
            bool Ended = false;
            bool Verdicts = false;
            bool Ok = true;
            qsizetype Weight = 0;
            while (Ok && !Batch.empty() && Batch.front().Kind != jkGather && !Ended &&
                   Weight < MaxWeight) {
                Ended = Batch.front().Kind == jkEndScan;
                Verdicts = Verdicts || Batch.front().Kind == jkVerdicts;
                Weight += Batch.front().Weight;
                Ok = Batch.front().Job(FDb, &Why);
                Batch.pop_front();
            }
            if (!Ok || !FDb.Commit(&Why)) {
                FDb.Rollback();
                GiveUp((Ok ? QStringLiteral("cannot commit: ") : QStringLiteral("cannot write: ")) +
                       Why);
                break;
            }
            if (Verdicts)
                PostToThreadOf(this, [this] { emit VerdictsRecorded(); });
            if (!Ended) {
                if (Batch.empty())
                    FDb.Checkpoint();
                continue;
            }
            if (FPruneBefore > 0) {
                if (!Retried([&](int) { return FDb.Begin(&Why); }) ||
                    !FDb.Prune(FPruneBefore, &Why) || !FDb.Commit(&Why)) {
                    FDb.Rollback();
                    GiveUp(QStringLiteral("cannot prune: ") + Why);
                    break;
                }
                // Another instance writing: the pages are given back after
                // a later scan.
                if (!FDb.Compact(&Why) && !FDb.WasBusy()) {
                    GiveUp(QStringLiteral("cannot compact: ") + Why);
                    break;
                }
            }
            // The log is folded into the file by the next commit or scan,
            // not here: the end of a scan waits for nothing more.
            PostToThreadOf(this, [this] { emit ScanRecorded(); });
        }
    }
}

// ---------------------------------------------------------------- questions

quint64 THistory::Ask(TQuestion Question)
{
    quint64 Ticket = 0;
    {
        std::lock_guard Lock(FMutex);
        if (Question.Kind != qkProxies && !Question.Answer)
            for (TQuestion &Waiting : FQuestions)
                if (Waiting.Kind == Question.Kind && !Waiting.Answer) {
                    Waiting.Keys = std::move(Question.Keys);
                    Waiting.Scans = Question.Scans;
                    return Waiting.Ticket;
                }
        Ticket = Question.Ticket = ++FLastTicket;
        FQuestions.push_back(std::move(Question));
        if (!FReaderThread.joinable())
            FReaderThread = std::thread([this] { ReaderLoop(); });
    }
    FAsked.notify_one();
    return Ticket;
}

THistory::TAnswer THistory::AskAndWait(TQuestion Question)
{
    TAnswer Answer;
    bool Answered = false;
    Question.Answer = &Answer;
    Question.Answered = &Answered;
    Ask(std::move(Question));
    std::unique_lock Lock(FMutex);
    FAnswered.wait(Lock, [&Answered] { return Answered; });
    return Answer;
}

void THistory::ReaderLoop()
{
    for (;;) {
        TQuestion Question;
        {
            std::unique_lock Lock(FMutex);
            FAsked.wait(Lock, [this] { return FQuit || !FQuestions.empty(); });
            if (FQuit) {
                // Whoever still waits is told, not left waiting.
                for (TQuestion &Left : FQuestions)
                    if (Left.Answer) {
                        Left.Answer->Ok = false;
                        Left.Answer->Error = QStringLiteral("the history is closing");
                        *Left.Answered = true;
                    }
                FQuestions.clear();
                FAnswered.notify_all();
                return;
            }
            Question = std::move(FQuestions.front());
            FQuestions.pop_front();
        }
        TAnswer Answer = Read(Question);
        if (Question.Answer) {
            std::lock_guard Lock(FMutex);
            *Question.Answer = std::move(Answer);
            *Question.Answered = true;
            FAnswered.notify_all();
            continue;
        }
        const quint64 Ticket = Question.Ticket;
        const QString Error = Answer.Ok ? QString() : Answer.Error;
        switch (Question.Kind) {
        case qkHealth:
            PostToThreadOf(this, [this, Ticket, Error, Health = std::move(Answer.Health)] {
                emit SourcesHealthAnswered(Ticket, Health, Error);
            });
            break;
        case qkProxies:
        case qkInfo:
            PostToThreadOf(this, [this, Ticket, Error, Info = Question.Kind == qkInfo,
                                  Proxies = std::move(Answer.Proxies)] {
                if (Info)
                    emit ProxyInfoAnswered(Ticket, Proxies, Error);
                else
                    emit ProxiesAnswered(Ticket, Proxies, Error);
            });
            break;
        case qkTrends:
            PostToThreadOf(this, [this, Ticket, Error, Trends = std::move(Answer.Trends)] {
                emit SourceTrendsAnswered(Ticket, Trends, Error);
            });
            break;
        }
    }
}

THistory::TAnswer THistory::Read(const TQuestion &Question)
{
    TAnswer Answer;
    bool Missing = false;
    if (!OpenReader(&Answer.Error, &Missing))
        Answer.Ok = false;
    else if (Missing)
        return Answer;
    else if (Question.Kind == qkHealth)
        Answer.Ok = FReader.SourcesHealth(Answer.Health, &Answer.Error);
    else if (Question.Kind == qkTrends)
        Answer.Ok = FReader.SourceTrends(Question.Scans, Answer.Trends, &Answer.Error);
    else if (Question.Kind == qkProxies)
        Answer.Ok = FReader.Proxies(Question.Query, Question.Since, Answer.Proxies, &Answer.Error);
    else
        Answer.Ok = FReader.ProxyInfo(Question.Keys, Answer.Proxies, &Answer.Error);
    if (!Answer.Ok && Answer.Error.isEmpty())
        Answer.Error = tr("it cannot be read");
    return Answer;
}

bool THistory::OpenReader(QString *Error, bool *Missing)
{
    *Missing = false;
    if (FReader.IsOpen())
        return true;
    if (!QFileInfo::exists(FFileName)) {
        *Missing = true;
        return true;
    }
    QString Why;
    if (!FReader.Open(FFileName, false, BusyTimeoutMs(), &Why)) {
        if (Error)
            *Error = tr("The history %1 cannot be read: %2")
                         .arg(QDir::toNativeSeparators(FFileName), Why);
        return false;
    }
    return true;
}

quint64 THistory::AskSourcesHealth()
{
    TQuestion Question;
    Question.Kind = qkHealth;
    return Ask(std::move(Question));
}

quint64 THistory::AskProxies(THistoryProxyQuery Query, qint64 Since)
{
    TQuestion Question;
    Question.Kind = qkProxies;
    Question.Query = Query;
    Question.Since = Since;
    return Ask(std::move(Question));
}

quint64 THistory::AskProxyInfo(QList<QByteArray> Keys)
{
    TQuestion Question;
    Question.Kind = qkInfo;
    Question.Keys = std::move(Keys);
    return Ask(std::move(Question));
}

quint64 THistory::AskSourceTrends(int Scans)
{
    TQuestion Question;
    Question.Kind = qkTrends;
    Question.Scans = Scans;
    return Ask(std::move(Question));
}

bool THistory::SourcesHealth(std::vector<TSourceHealth> &Out, QString *Error)
{
    TQuestion Question;
    Question.Kind = qkHealth;
    TAnswer Answer = AskAndWait(std::move(Question));
    Out = std::move(Answer.Health);
    if (!Answer.Ok && Error)
        *Error = Answer.Error;
    return Answer.Ok;
}

bool THistory::Proxies(THistoryProxyQuery Query, qint64 Since, std::vector<THistoryProxy> &Out,
                       QString *Error)
{
    TQuestion Question;
    Question.Kind = qkProxies;
    Question.Query = Query;
    Question.Since = Since;
    TAnswer Answer = AskAndWait(std::move(Question));
    Out = std::move(Answer.Proxies);
    if (!Answer.Ok && Error)
        *Error = Answer.Error;
    return Answer.Ok;
}

bool THistory::ProxyInfo(const QList<QByteArray> &Keys, std::vector<THistoryProxy> &Out,
                         QString *Error)
{
    TQuestion Question;
    Question.Kind = qkInfo;
    Question.Keys = Keys;
    TAnswer Answer = AskAndWait(std::move(Question));
    Out = std::move(Answer.Proxies);
    if (!Answer.Ok && Error)
        *Error = Answer.Error;
    return Answer.Ok;
}
