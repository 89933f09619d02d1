#include "core/history/uHistory.h"
#include "core/proxies/uProxies.h"
#include "core/scan/uHistoryFeed.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

struct TServed
{
    QString Source;
    QList<QByteArray> Proxies;
    bool Failed = false;
};

void RecordScan(THistory &H, const QList<TServed> &Sources)
{
    H.BeginScan();
    for (const TServed &S : Sources) {
        THistorySource R;
        R.Source = S.Source;
        R.Failed = S.Failed;
        R.StatusText = S.Failed ? u"Error"_s : u"Complete"_s;
        R.Proxies = S.Proxies.join('\n');
        H.SourceScanned(std::move(R));
    }
    H.EndScan();
    H.Flush();
}

QHash<QString, TSourceHealth> HealthBySource(THistory &H)
{
    std::vector<TSourceHealth> All;
    QString Error;
    if (!H.SourcesHealth(All, &Error))
        qWarning() << Error;
    QHash<QString, TSourceHealth> By;
    for (const TSourceHealth &S : All)
        By.insert(S.Source, S);
    return By;
}

QStringList Keys(const std::vector<THistoryProxy> &Proxies)
{
    QStringList Out;
    for (const THistoryProxy &P : Proxies)
        Out << QString::fromLatin1(P.Key());
    Out.sort();
    return Out;
}

QByteArray ReadAll(const QString &Name)
{
    QFile F(Name);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

qint64 ScalarOf(const QString &File, const char *Sql)
{
    sqlite3 *Db = nullptr;
    qint64 V = -1;
    if (sqlite3_open_v2(QFile::encodeName(File).constData(), &Db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *S = nullptr;
        if (sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr) == SQLITE_OK &&
            sqlite3_step(S) == SQLITE_ROW)
            V = sqlite3_column_int64(S, 0);
        sqlite3_finalize(S);
    }
    sqlite3_close(Db);
    return V;
}

TCheckVerdict Verdict(bool Works)
{
    TCheckVerdict V;
    if (Works) {
        V.Types = ctHttp;
        V.LatencyMs = 120;
        V.Anonymity = anElite;
        V.Exit = 0x0a000001;
        V.Of(ctHttp).Tried = true;
    } else {
        V.Failure = cfTimedOut;
        V.Of(ctHttp).Tried = true;
        V.Of(ctHttp).Failure = cfTimedOut;
    }
    return V;
}

// Every answer of the history, one line each; without Times, the times a
// scan stamps are left out.
QStringList Answers(THistory &H, bool Times = true)
{
    QStringList Out;
    QString Error;
    std::vector<TSourceHealth> Health;
    if (!H.SourcesHealth(Health, &Error))
        return {Error};
    for (const TSourceHealth &S : Health)
        Out << u"source %1 %2|%3|%4|%5|%6|%7|%8|%9"_s.arg(S.Source)
                   .arg(Times ? S.LastScan : 0)
                   .arg(S.Status)
                   .arg(S.StatusText)
                   .arg(u"%1,%2,%3,%4,%5"_s.arg(S.Found)
                            .arg(S.Allowed)
                            .arg(S.Proxies)
                            .arg(S.New)
                            .arg(S.Unique))
                   .arg(u"%1,%2"_s.arg(S.Checked).arg(S.Worked))
                   .arg(S.FailingRun)
                   .arg(S.DryRun)
                   .arg(Times ? S.LastNew : 0);
    std::vector<THistoryProxy> Proxies;
    QList<QByteArray> Keys;
    for (const auto &[Query, Since] : {std::pair{hqAll, qint64(0)}, std::pair{hqNew, qint64(0)},
                                       std::pair{hqWorkedSince, qint64(1)}}) {
        if (!H.Proxies(Query, Since, Proxies, &Error))
            return {Error};
        for (const THistoryProxy &P : Proxies) {
            if (Query == hqAll)
                Keys << P.Key();
            Out << u"%1 %2 %3|%4|%5|%6|%7|%8|%9"_s.arg(int(Query))
                       .arg(QString::fromLatin1(P.Key()))
                       .arg(Times ? u"%1,%2"_s.arg(P.FirstSeen).arg(P.LastSeen) : QString())
                       .arg(P.TimesSeen)
                       .arg(P.Sources)
                       .arg(P.New)
                       .arg(u"%1,%2"_s.arg(P.Checked).arg(P.LastWorked))
                       .arg(QString::fromLatin1(THistoryDb::VerdictBytes(P.Verdict).toHex()))
                       .arg(u"%1,%2"_s.arg(P.Served).arg(P.UseFailures));
        }
    }
    if (!H.ProxyInfo(Keys, Proxies, &Error))
        return {Error};
    Out << u"info %1"_s.arg(Proxies.size());
    return Out;
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    QString FFile;
    QStringList FLog;

private slots:
    void init()
    {
        FFile = FDir.filePath(u"history.db"_s);
        for (const QString &Name :
             QDir(FDir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFileInfo Info(FDir.filePath(Name));
            if (Info.isDir())
                QDir(Info.filePath()).removeRecursively();
            else
                QFile::remove(Info.filePath());
        }
        FLog.clear();
        SetLogSink([this](const QString &Line) { FLog << Line; });
    }

    void cleanup() { SetLogSink(nullptr); }

    // Three scans whose sources change: each scan's new and unique counts,
    // the runs and the weak sources follow what each source served.
    void countsFollowWhatEachSourceServed()
    {
        THistory H(FFile);
        const QString A = u"http://a.example/list"_s, B = u"/lists/b.txt"_s, C = u"c.example"_s;
        struct TExpect
        {
            QString Source;
            qint32 New, Unique, Dry, Failing;
        };
        const QList<QPair<QList<TServed>, QList<TExpect>>> Scans{
            {{{A, {"1.1.1.1:80", "2.2.2.2:80", "host.example:3128"}},
              {B, {"1.1.1.1:80", "4.4.4.4:1080"}},
              {C, {}, true}},
             {{A, 3, 2, 0, 0}, {B, 2, 1, 0, 0}, {C, 0, 0, 1, 1}}},
            // A repeats itself; B gives one new proxy twice; 1.1.1.1 is A's alone now.
            {{{A, {"1.1.1.1:80", "2.2.2.2:80", "host.example:3128"}},
              {B, {"4.4.4.4:1080", "5.5.5.5:8080", "5.5.5.5:8080"}},
              {C, {}, true}},
             {{A, 0, 3, 1, 0}, {B, 1, 2, 0, 0}, {C, 0, 0, 2, 2}}},
            // C serves again, what A had: no new, nothing of its own.
            {{{A, {"1.1.1.1:80", "2.2.2.2:80"}}, {B, {"6.6.6.6:3128"}}, {C, {"2.2.2.2:80"}}},
             {{A, 0, 1, 2, 0}, {B, 1, 1, 0, 0}, {C, 0, 0, 3, 0}}},
        };
        for (qsizetype I = 0; I < Scans.size(); ++I) {
            RecordScan(H, Scans[I].first);
            const auto Health = HealthBySource(H);
            for (const TExpect &E : Scans[I].second) {
                const TSourceHealth S = Health.value(E.Source);
                const QString Where = u"scan %1, %2"_s.arg(I + 1).arg(E.Source);
                QVERIFY2(S.New == E.New, qPrintable(Where + u" new %1"_s.arg(S.New)));
                QVERIFY2(S.Unique == E.Unique, qPrintable(Where + u" unique %1"_s.arg(S.Unique)));
                QVERIFY2(S.DryRun == E.Dry, qPrintable(Where + u" dry %1"_s.arg(S.DryRun)));
                QVERIFY2(S.FailingRun == E.Failing,
                         qPrintable(Where + u" failing %1"_s.arg(S.FailingRun)));
            }
        }
        const auto Health = HealthBySource(H);
        QVERIFY(Health[C].Weak(3) && !Health[A].Weak(3) && Health[A].Weak(2) && !Health[B].Weak(1));
        QVERIFY(Health[B].LastNew >= Health[A].LastNew && Health[A].LastNew > 0);

        QString Error;
        std::vector<THistoryProxy> Proxies;
        QVERIFY2(H.Proxies(hqNew, 0, Proxies, &Error), qPrintable(Error));
        QCOMPARE(Keys(Proxies), QStringList{u"6.6.6.6:3128"_s});
        QVERIFY2(H.ProxyInfo({"2.2.2.2:80", "host.example:3128", "9.9.9.9:1"}, Proxies, &Error),
                 qPrintable(Error));
        QCOMPARE(Proxies.size(), size_t(2));
        QCOMPARE(Proxies[0].TimesSeen, 3);
        QCOMPARE(Proxies[0].Sources, 2);
        QCOMPARE(Proxies[1].TimesSeen, 2);
        QCOMPARE(Proxies[1].Sources, 1);
        QVERIFY(Proxies[0].FirstSeen < Proxies[0].LastSeen || Proxies[0].FirstSeen > 0);
        QVERIFY(FLog.isEmpty());
    }

    // The window's filter "new in this scan" hears of each new proxy once.
    void newProxiesAreReportedOnce()
    {
        THistory H(FFile);
        QList<QByteArray> Heard;
        QObject::connect(&H, &THistory::NewProxies, &H,
                         [&Heard](const QByteArray &Keys) { Heard += Keys.split('\n'); });
        H.SetReportNew(true);
        RecordScan(
            H, {{u"a"_s, {"1.1.1.1:80", "2.2.2.2:80"}}, {u"b"_s, {"2.2.2.2:80", "h.example:1"}}});
        QTRY_COMPARE(QSet<QByteArray>(Heard.cbegin(), Heard.cend()),
                     (QSet<QByteArray>{"1.1.1.1:80", "2.2.2.2:80", "h.example:1", ""}));
        QCOMPARE(Heard.count("2.2.2.2:80"), 1);
        Heard.clear();
        RecordScan(H, {{u"a"_s, {"1.1.1.1:80", "4.4.4.4:80"}}});
        QTRY_COMPARE(Heard, (QList<QByteArray>{"4.4.4.4:80", ""}));
    }

    // Each source's share counts a proxy once, by its latest verdict; the
    // time a proxy last worked survives a later failure.
    void verdictsGiveSharesAndLastWorked()
    {
        THistory H(FFile);
        RecordScan(
            H, {{u"a"_s, {"1.1.1.1:80", "2.2.2.2:80", "3.3.3.3:80"}}, {u"b"_s, {"1.1.1.1:80"}}});
        const qint64 Now = QDateTime::currentMSecsSinceEpoch();
        H.RecordVerdicts({{"1.1.1.1:80", Verdict(true), Now},
                          {"2.2.2.2:80", Verdict(false), Now},
                          {"7.7.7.7:80", Verdict(true), Now}}); // never recorded by a scan
        H.Flush();
        auto Health = HealthBySource(H);
        QCOMPARE(Health[u"a"_s].Checked, 2);
        QCOMPARE(Health[u"a"_s].Worked, 1);
        QCOMPARE(Health[u"b"_s].WorkedShare(), 1.0);
        // Checked again: 2.2.2.2 now works, 1.1.1.1 no longer.
        H.RecordVerdicts(
            {{"2.2.2.2:80", Verdict(true), Now + 1}, {"1.1.1.1:80", Verdict(false), Now + 2}});
        H.Flush();
        Health = HealthBySource(H);
        QCOMPARE(Health[u"a"_s].Checked, 2);
        QCOMPARE(Health[u"a"_s].Worked, 1);
        QCOMPARE(Health[u"b"_s].WorkedShare(), 0.0);
        QCOMPARE(Health[u"a"_s].WorkedShare(), 0.5);

        QString Error;
        std::vector<THistoryProxy> Proxies;
        QVERIFY2(H.Proxies(hqWorkedSince, Now - 1000, Proxies, &Error), qPrintable(Error));
        QCOMPARE(Keys(Proxies), (QStringList{u"1.1.1.1:80"_s, u"2.2.2.2:80"_s}));
        QVERIFY2(H.ProxyInfo({"1.1.1.1:80"}, Proxies, &Error), qPrintable(Error));
        QCOMPARE(Proxies[0].LastWorked, Now);
        QCOMPARE(Proxies[0].Checked, Now + 2);
        QVERIFY(!Proxies[0].Verdict.Works());
        QCOMPARE(Proxies[0].Verdict.Of(ctHttp).Failure, cfTimedOut);
        QVERIFY2(H.Proxies(hqWorkedSince, Now + 2, Proxies, &Error), qPrintable(Error));
        QVERIFY(Proxies.empty());
    }

    // The window hands the store's proxies a check went over; those without
    // a verdict are passed over.
    void storeVerdictsReachTheHistory()
    {
        THistory H(FFile);
        RecordScan(H, {{u"a"_s, {"1.1.1.1:80", "h.example:8080"}}});
        TProxies Store;
        TProxyRecList Records;
        Records.Append("1.1.1.1", true, "80");
        Records.Append("h.example", false, "08080");
        qint32 Found = 0, Allowed = 0;
        Store.AddFound(Records, nullptr, Found, Allowed);
        QCOMPARE(Found, 2);
        Store.SetVerdict(Store.Proxies()[1], Verdict(true));
        RecordVerdicts(H, Store, Store.Proxies());
        H.Flush();
        QString Error;
        std::vector<THistoryProxy> Proxies;
        QVERIFY2(H.ProxyInfo({"1.1.1.1:80", "h.example:8080"}, Proxies, &Error), qPrintable(Error));
        QCOMPARE(Proxies.size(), size_t(2));
        QCOMPARE(Proxies[0].Checked, 0);
        QVERIFY(Proxies[1].Checked > 0 && Proxies[1].Verdict.Works());
        QCOMPARE(HealthBySource(H)[u"a"_s].Worked, 1);
    }

    // Questions go to a reading thread of their own: another instance's
    // write transaction holds up the writer, never the answers. The writer
    // tells once the verdicts are in the file.
    void questionsAreAnsweredWhileAnotherInstanceWrites()
    {
        THistory H(FFile);
        RecordScan(H, {{u"a"_s, {"1.1.1.1:80", "2.2.2.2:80"}}});
        sqlite3 *Other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(FFile).constData(), &Other), SQLITE_OK);
        const auto Close = qScopeGuard([Other] { sqlite3_close(Other); });
        QCOMPARE(sqlite3_exec(Other, "BEGIN IMMEDIATE; INSERT INTO scans(started) VALUES(1)",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        QSignalSpy Recorded(&H, &THistory::VerdictsRecorded);
        QSignalSpy Info(&H, &THistory::ProxyInfoAnswered);
        QSignalSpy Health(&H, &THistory::SourcesHealthAnswered);
        H.RecordVerdicts({{"1.1.1.1:80", Verdict(true), QDateTime::currentMSecsSinceEpoch()}});
        const quint64 First = H.AskProxyInfo({"9.9.9.9:80", "1.1.1.1:80"});
        const quint64 Second = H.AskSourcesHealth();
        QVERIFY(Second > First);
        QTRY_COMPARE(Health.size(), 1);
        QCOMPARE(Info.size(), 1);
        QCOMPARE(Info[0][0].toULongLong(), First);
        QCOMPARE(Info[0][2].toString(), QString());
        const auto Known = Info[0][1].value<std::vector<THistoryProxy>>();
        QCOMPARE(Known.size(), size_t(1));
        QCOMPARE(Known[0].Key(), QByteArray("1.1.1.1:80"));
        // The verdict still waits for the other writer.
        QCOMPARE(Known[0].Checked, 0);
        QCOMPARE(Health[0][0].toULongLong(), Second);
        QCOMPARE(Health[0][1].value<std::vector<TSourceHealth>>().size(), size_t(1));
        QCOMPARE(Recorded.size(), 0);

        QCOMPARE(sqlite3_exec(Other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        QTRY_COMPARE(Recorded.size(), 1);
        std::vector<THistoryProxy> Proxies;
        QString Error;
        QVERIFY2(H.ProxyInfo({"1.1.1.1:80"}, Proxies, &Error), qPrintable(Error));
        QVERIFY(Proxies[0].Checked > 0);
        QVERIFY(FLog.isEmpty());
    }

    // Another instance holding its write transaction past the busy time is
    // waited out: what gathers meanwhile lands once it lets go. A close
    // while it holds on gives up after about the busy time, not the minutes
    // the running program waits.
    void anotherInstancesLongWriteIsWaitedOut()
    {
        sqlite3 *Other = nullptr;
        const auto Close = qScopeGuard([&Other] { sqlite3_close(Other); });
        const auto Hold = [&] {
            return sqlite3_exec(Other, "BEGIN IMMEDIATE; INSERT INTO scans(started) VALUES(1)",
                                nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        const qint64 Now = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer Closing;
        {
            THistory H(FFile);
            H.SetBusyTimeoutMs(200);
            RecordScan(H, {{u"a"_s, {"1.1.1.1:80"}}});
            QCOMPARE(sqlite3_open(QFile::encodeName(FFile).constData(), &Other), SQLITE_OK);
            QVERIFY(Hold());
            H.BeginScan();
            H.SourceScanned(
                {u"b"_s, 31, u"Complete"_s, 2, 2, false, false, "2.2.2.2:80\n3.3.3.3:80"});
            H.EndScan();
            H.RecordVerdicts({{"1.1.1.1:80", Verdict(true), Now}});
            QTest::qWait(1000);
            H.RecordVerdicts({{"2.2.2.2:80", Verdict(false), Now}});
            QTest::qWait(500);
            QVERIFY(!H.Failed());
            QCOMPARE(sqlite3_exec(Other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
            H.Flush();
            QVERIFY(!H.Failed());
            QVERIFY(FLog.isEmpty());
            const auto Health = HealthBySource(H);
            QCOMPARE(Health.keys().size(), 2);
            QCOMPARE(Health[u"b"_s].Proxies, 2);
            QCOMPARE(Health[u"b"_s].Checked, 1);
            QCOMPARE(Health[u"a"_s].Worked, 1);

            QVERIFY(Hold());
            H.RecordVerdicts({{"3.3.3.3:80", Verdict(true), Now + 1}});
            QTest::qWait(500);
            Closing.start();
        }
        QVERIFY2(Closing.elapsed() < 5000,
                 qPrintable(u"closing took %1 ms"_s.arg(Closing.elapsed())));
        QCOMPARE(FLog.size(), 1);
        QVERIFY2(FLog[0].contains(u"The history is not kept: "_s + FFile), qPrintable(FLog[0]));
    }

    void verdictsRoundTripThroughTheirBytes()
    {
        TCheckVerdict V = Verdict(true);
        V.Of(ctSocks5) = {0x01020304, 77, anAnonymous, cfNone, true};
        V.Of(ctHttps) = {0, 0, anUnknown, cfDenied, true};
        TCheckVerdict Back;
        QVERIFY(THistoryDb::VerdictFromBytes(THistoryDb::VerdictBytes(V), Back));
        QCOMPARE(THistoryDb::VerdictBytes(Back), THistoryDb::VerdictBytes(V));
        QVERIFY(!THistoryDb::VerdictFromBytes(QByteArray("\x01\x02"), Back));
    }

    void keysSplitAndJoin_data()
    {
        QTest::addColumn<QByteArray>("Key");
        QTest::addColumn<QByteArray>("Host"); // empty: no key
        QTest::addColumn<int>("Port");
        QTest::newRow("address") << "1.2.3.4:80"_ba << "1.2.3.4"_ba << 80;
        QTest::newRow("name") << "h.example:8080"_ba << "h.example"_ba << 8080;
        QTest::newRow("last colon splits") << "[::1]:65535"_ba << "[::1]"_ba << 65535;
        QTest::newRow("leading zero") << "h:080"_ba << "h"_ba << 80;
        QTest::newRow("no host") << ":80"_ba << QByteArray() << 0;
        QTest::newRow("no port") << "h:"_ba << QByteArray() << 0;
        QTest::newRow("no colon") << "h"_ba << QByteArray() << 0;
        QTest::newRow("port 0") << "h:0"_ba << QByteArray() << 0;
        QTest::newRow("port too large") << "h:65536"_ba << QByteArray() << 0;
        QTest::newRow("blank after") << "h:80 "_ba << QByteArray() << 0;
    }
    void keysSplitAndJoin()
    {
        QFETCH(QByteArray, Key);
        QFETCH(QByteArray, Host);
        QFETCH(int, Port);
        QByteArrayView GotHost;
        quint16 GotPort = 0;
        QCOMPARE(SplitHistoryKey(Key, GotHost, GotPort), !Host.isEmpty());
        if (Host.isEmpty())
            return;
        QCOMPARE(GotHost.toByteArray(), Host);
        QCOMPARE(int(GotPort), Port);
        QCOMPARE(HistoryKey(GotHost, GotPort), Host + ':' + QByteArray::number(Port));
    }

    // A file of the first schema, with a checked proxy, is brought up to date
    // with its data: the proxy that worked at its check last worked then.
    void olderFileIsUpgraded()
    {
        sqlite3 *Db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(FFile).constData(), &Db), SQLITE_OK);
        QString Error;
        QVERIFY2(THistoryDb::CreateSchema(Db, 1, &Error), qPrintable(Error));
        QCOMPARE(
            sqlite3_exec(Db,
                         "INSERT INTO scans VALUES(1, 1000, 2000);"
                         "INSERT INTO sources VALUES(1, 'a', 1, 0, 0, 1000);"
                         "INSERT INTO scan_sources VALUES(1, 1, 31, 'Complete', 1, 1, 1, 1, 1);"
                         "INSERT INTO proxies VALUES(16843009 * 65536 + 80, '1.1.1.1', 80,"
                         " 1000, 1000, 1, 1, 1, 1, 1500, 1, NULL);"
                         "INSERT INTO source_proxies VALUES(1, 16843009 * 65536 + 80);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(Db);

        THistory H(FFile);
        H.KeptDays = 0; // the scan of 1970 stays
        std::vector<THistoryProxy> Proxies;
        QVERIFY2(H.Proxies(hqWorkedSince, 1400, Proxies, &Error), qPrintable(Error));
        QCOMPARE(Keys(Proxies), QStringList{u"1.1.1.1:80"_s});
        QCOMPARE(Proxies[0].LastWorked, 1500);
        QCOMPARE(ScalarOf(FFile, "PRAGMA user_version"), qint64(THistoryDb::SchemaVersion));
        // And it takes new scans.
        RecordScan(H, {{u"a"_s, {"1.1.1.1:80"}}});
        QCOMPARE(HealthBySource(H)[u"a"_s].DryRun, 1);
        QVERIFY(FLog.isEmpty());
    }

    void olderVersionsMigrateInPlace_data()
    {
        QTest::addColumn<int>("Version");
        QTest::newRow("version 2") << 2;
        QTest::newRow("version 3") << 3;
    }

    // A file of an older version, holding what three scans, verdicts and
    // the rotating server's use left, is brought up to date in place: every
    // answer stays (a version-2 file knows no use), and it records on as a
    // file made new does.
    void olderVersionsMigrateInPlace()
    {
        QFETCH(int, Version);
        const QString Old = FDir.filePath(u"old.db"_s);
        const qint64 Now = QDateTime::currentMSecsSinceEpoch();
        const QList<QList<TServed>> Scans{
            {{u"a"_s, {"1.1.1.1:80", "2.2.2.2:80", "h.example:3128"}}, {u"b"_s, {"1.1.1.1:80"}}},
            {{u"a"_s, {"2.2.2.2:80", "3.3.3.3:80"}}, {u"b"_s, {}, true}, {u"c"_s, {"9.9.9.9:1"}}},
            {{u"a"_s, {"2.2.2.2:80", "h.example:3128", "4.4.4.4:80"}}, {u"c"_s, {"4.4.4.4:80"}}},
        };
        const QList<TServed> Next{{u"a"_s, {"2.2.2.2:80", "5.5.5.5:80"}}, {u"b"_s, {"1.1.1.1:80"}}};
        QStringList Before;
        {
            THistory H(FFile);
            for (const QList<TServed> &Scan : Scans)
                RecordScan(H, Scan);
            H.RecordVerdicts({{"2.2.2.2:80", Verdict(true), Now},
                              {"h.example:3128", Verdict(false), Now},
                              {"4.4.4.4:80", Verdict(true), Now + 1}});
            H.RecordUse({{"2.2.2.2:80", 7, 2, Now + 2}, {"4.4.4.4:80", 0, 3, Now + 2}});
            H.Flush();
            Before = Answers(H);
        }
        // The old file: its schema, with the rows the new one holds.
        sqlite3 *Db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(Old).constData(), &Db), SQLITE_OK);
        QString Error;
        QVERIFY2(THistoryDb::CreateSchema(Db, Version, &Error), qPrintable(Error));
        const QByteArray Copy =
            "ATTACH '" + QFile::encodeName(FFile) +
            "' AS cur;"
            "INSERT INTO scans SELECT * FROM cur.scans;"
            "INSERT INTO sources SELECT * FROM cur.sources;"
            "INSERT INTO scan_sources SELECT * FROM cur.scan_sources;"
            "INSERT INTO source_proxies(source, proxy) SELECT source, proxy FROM "
            "cur.source_proxies;" +
            (Version == 2 ? QByteArray("INSERT INTO proxies SELECT id, host, port, first_seen, "
                                       "last_seen, first_scan, last_scan, times_seen, sources, "
                                       "checked, works, verdict, last_worked FROM cur.proxies;")
                          : QByteArray("INSERT INTO proxies SELECT * FROM cur.proxies;")) +
            "DETACH cur;";
        QCOMPARE(sqlite3_exec(Db, Copy.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(Db);
        QCOMPARE(ScalarOf(Old, "PRAGMA user_version"), qint64(Version));
        QVERIFY(Before.join(u'\n').contains(u"2.2.2.2:80"_s) &&
                Before.join(u'\n').contains(u"|7,2"_s));
        if (Version == 2)
            for (QString &Line : Before)
                Line.replace(u"|7,2"_s, u"|0,0"_s).replace(u"|0,3"_s, u"|0,0"_s);

        THistory Migrated(Old);
        Migrated.KeptDays = 0;
        QCOMPARE(Answers(Migrated), Before);
        QCOMPARE(ScalarOf(Old, "PRAGMA user_version"), qint64(THistoryDb::SchemaVersion));
        QCOMPARE(ScalarOf(Old, "SELECT count(*) FROM source_proxies"),
                 ScalarOf(FFile, "SELECT count(*) FROM source_proxies"));
        RecordScan(Migrated, Next);
        THistory Fresh(FFile);
        RecordScan(Fresh, Next);
        QStringList Expected = Answers(Fresh, false);
        if (Version == 2)
            for (QString &Line : Expected)
                Line.replace(u"|7,2"_s, u"|0,0"_s).replace(u"|0,3"_s, u"|0,0"_s);
        QCOMPARE(Answers(Migrated, false), Expected);
        // What each source served last: a and b as they are now, c as before.
        const char *const Served =
            "SELECT sum((proxy % 1000003) * source) + 1000 * count(*) FROM source_proxies";
        QCOMPARE(ScalarOf(Old, Served), ScalarOf(FFile, Served));
        QCOMPARE(ScalarOf(Old, "SELECT count(*) FROM source_proxies"), 4);
        QVERIFY(FLog.isEmpty());
    }

    // Scans before the kept period go, with the proxies and sources only
    // they saw; what a kept scan saw stays.
    // The sources' figures over the last scans that ended, oldest first: a
    // scan that did not take a source leaves a gap, one still being recorded
    // is left out, and verdicts count for the sources' last scans.
    void sourceTrendsGoBackTheScansAsked()
    {
        THistory H(FFile);
        const QString A = u"a"_s, B = u"b"_s;
        RecordScan(H, {{A, {"1.1.1.1:80", "2.2.2.2:80"}}, {B, {"3.3.3.3:80"}}});
        RecordScan(H, {{A, {"1.1.1.1:80", "2.2.2.2:80", "4.4.4.4:80"}}, {B, {}, true}});
        RecordScan(H, {{A, {"1.1.1.1:80", "5.5.5.5:80"}}});
        H.RecordVerdicts({{"1.1.1.1:80", Verdict(true), QDateTime::currentMSecsSinceEpoch()},
                          {"5.5.5.5:80", Verdict(false), QDateTime::currentMSecsSinceEpoch()}});
        // Begun, not ended: its source is in no scan asked for.
        H.BeginScan();
        H.SourceScanned({u"c"_s, 31, u"Complete"_s, 1, 1, false, false, "6.6.6.6:80"});
        H.Flush();

        QSignalSpy Answered(&H, &THistory::SourceTrendsAnswered);
        const quint64 Ticket = H.AskSourceTrends(2);
        QTRY_COMPARE(Answered.size(), 1);
        QCOMPARE(Answered[0][0].toULongLong(), Ticket);
        QCOMPARE(Answered[0][2].toString(), QString());
        const auto Trends = Answered[0][1].value<TSourceTrends>();
        QCOMPARE(Trends.Scans.size(), size_t(2));
        QVERIFY(Trends.Scans[0] <= Trends.Scans[1]);
        QCOMPARE(Trends.Sources.size(), size_t(2));
        const TSourceTrends::TSource &TA = Trends.Sources[0], &TB = Trends.Sources[1];
        QCOMPARE(TA.Source, A);
        QCOMPARE(TB.Source, B);
        struct TExpect
        {
            bool Scanned;
            qint32 Found, New, Worked;
        };
        const auto Same = [](const TSourceTrends::TPoint &P, TExpect E) {
            return P.Scanned == E.Scanned && P.Found == E.Found && P.New == E.New &&
                   P.Worked == E.Worked;
        };
        QVERIFY(Same(TA.Points[0], {true, 3, 1, 0}));
        QVERIFY(Same(TA.Points[1], {true, 2, 1, 1}));
        QVERIFY(Same(TB.Points[0], {true, 0, 0, 0}));
        QVERIFY(Same(TB.Points[1], {false, 0, 0, 0}));
        QCOMPARE(TB.FailingRun, 1);

        // More scans asked for than kept; none at all.
        QString Error;
        THistoryDb Db;
        QVERIFY2(Db.Open(FFile, false, 1000, &Error), qPrintable(Error));
        TSourceTrends All;
        QVERIFY2(Db.SourceTrends(10, All, &Error), qPrintable(Error));
        QCOMPARE(All.Scans.size(), size_t(3));
        QVERIFY(Same(All.Sources[1].Points[0], {true, 1, 1, 0}));
        QVERIFY(Db.SourceTrends(0, All, &Error));
        QVERIFY(All.Scans.empty() && All.Sources.empty());
    }

    void oldScansArePruned()
    {
        {
            THistoryDb Db;
            QString Error;
            QVERIFY2(Db.Open(FFile, true, 1000, &Error), qPrintable(Error));
            const qint64 Old = QDateTime::currentMSecsSinceEpoch() - qint64(100) * 24 * 3600 * 1000;
            Db.StartScan(Old);
            THistorySource A{u"a"_s, 31,    u"Complete"_s, 2,
                             2,      false, false,         "1.1.1.1:80\n9.9.9.9:80"};
            THistorySource Gone{u"gone"_s, 31, u"Complete"_s, 1, 1, false, false, "8.8.8.8:80"};
            QVERIFY(Db.AddSource(A, &Error) && Db.AddSource(Gone, &Error));
            QVERIFY(Db.Begin(&Error));
            QVERIFY(Db.EndScan(Old + 1, &Error) > 0 && Db.Commit(&Error));
        }
        THistory H(FFile);
        RecordScan(H, {{u"a"_s, {"1.1.1.1:80"}}});
        const auto Health = HealthBySource(H);
        QCOMPARE(Health.keys(), QList<QString>{u"a"_s});
        QString Error;
        std::vector<THistoryProxy> Proxies;
        QVERIFY2(H.Proxies(hqAll, 0, Proxies, &Error), qPrintable(Error));
        QCOMPARE(Keys(Proxies), QStringList{u"1.1.1.1:80"_s});
        QCOMPARE(Proxies[0].TimesSeen, 2);
        QCOMPARE(ScalarOf(FFile, "SELECT count(*) FROM scans"), 1);
        QCOMPARE(ScalarOf(FFile, "SELECT count(*) FROM source_proxies"), 1);
    }

    void nothingIsTouchedUntilUsed()
    {
        {
            THistory H(FFile);
            std::vector<TSourceHealth> Health;
            QString Error;
            QVERIFY(H.SourcesHealth(Health, &Error) && Health.empty());
        }
        QVERIFY(!QFileInfo::exists(FFile));
    }

    void unusableFileIsGivenUpOnceAndLeftAsItWas_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::newRow("random bytes") << u"random"_s;
        QTest::newRow("truncated") << u"truncated"_s;
        QTest::newRow("directory") << u"directory"_s;
        QTest::newRow("newer schema") << u"newer"_s;
    }

    // The program goes on without the history: the log says so once, the
    // calls after it do nothing, and the file keeps its bytes.
    void unusableFileIsGivenUpOnceAndLeftAsItWas()
    {
        QFETCH(QString, Kind);
        if (Kind == u"directory") {
            QVERIFY(QDir().mkdir(FFile));
        } else if (Kind == u"random") {
            QFile F(FFile);
            QVERIFY(F.open(QIODevice::WriteOnly));
            QByteArray Bytes(64 * 1024, Qt::Uninitialized);
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(Bytes.data()),
                                          Bytes.size() / 4);
            F.write(Bytes);
        } else {
            {
                THistory Good(FFile);
                QList<QByteArray> Many;
                for (int I = 0; I < 20000; ++I)
                    Many << "10.0." + QByteArray::number(I / 256) + '.' +
                                QByteArray::number(I % 256) + ":8080";
                RecordScan(Good, {{u"a"_s, Many}});
            }
            if (Kind == u"truncated") {
                QFile F(FFile);
                QVERIFY(F.resize(F.size() / 3));
            } else {
                sqlite3 *Db = nullptr;
                sqlite3_open(QFile::encodeName(FFile).constData(), &Db);
                sqlite3_exec(Db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
                sqlite3_close(Db);
            }
        }
        const QByteArray Before = ReadAll(FFile);
        {
            THistory H(FFile);
            H.SetBusyTimeoutMs(100);
            RecordScan(H, {{u"a"_s, {"1.1.1.1:80"}}});
            RecordScan(H, {{u"a"_s, {"2.2.2.2:80"}}});
            QVERIFY(H.Failed());
        }
        QCOMPARE(FLog.size(), 1);
        QVERIFY2(FLog[0].contains(u"The history is not kept: "_s + FFile), qPrintable(FLog[0]));
        QCOMPARE(ReadAll(FFile), Before);
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_uHistory.moc"
