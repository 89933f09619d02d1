#include "fixtures/CliRun.h"
#include "fixtures/HttpTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <mutex>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QProcessEnvironment CliEnvironment(int BusyMs = -1)
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    Env.remove(u"VEXLUNE_TEST_PROBE_URL"_s);
    if (BusyMs >= 0)
        Env.insert(u"VEXLUNE_TEST_HISTORY_BUSY_MS"_s, QString::number(BusyMs));
    return Env;
}

QByteArray ReadAll(const QString &Name)
{
    QFile F(Name);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("(unreadable)");
}

bool WriteAll(const QString &Name, const QByteArray &Bytes)
{
    QFile F(Name);
    return F.open(QIODevice::WriteOnly) && F.write(Bytes) == Bytes.size();
}

QSet<QByteArray> LineSet(const QByteArray &Text)
{
    QSet<QByteArray> Set;
    for (const QByteArray &L : Text.split('\n'))
        if (!L.isEmpty())
            Set.insert(L);
    return Set;
}

// One row of a query on the file, or the error.
QByteArray Query(const QString &File, const char *Sql)
{
    sqlite3 *Db = nullptr;
    QByteArray Out;
    if (sqlite3_open_v2(QFile::encodeName(File).constData(), &Db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *S = nullptr;
        if (sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr) == SQLITE_OK &&
            sqlite3_step(S) == SQLITE_ROW)
            Out = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(S, 0)));
        else
            Out = "error: " + QByteArray(sqlite3_errmsg(Db));
        sqlite3_finalize(S);
    }
    sqlite3_close(Db);
    return Out;
}

} // namespace

class TestCmdHistory : public QObject
{
    Q_OBJECT

    THttpTestServer Server;
    // What each page of the farm serves now.
    std::mutex PagesLock;
    QHash<QByteArray, QByteArray> Pages;
    QTemporaryDir Dir;
    QString Settings;
    QString History;
    QString List;

    TCliRun Cli(const QStringList &Args, int BusyMs = -1)
    {
        return RunProgram(QStringLiteral(VEXLUNE_CLI), Args, {}, 120000, CliEnvironment(BusyMs));
    }

    TCliRun Scan(const QStringList &Extra = {}, int BusyMs = -1)
    {
        return Cli(QStringList{u"scan"_s, List, u"--settings"_s, Settings,
                               u"--no-check-connection"_s, u"--timeout"_s, u"2"_s, u"--retries"_s,
                               u"0"_s} +
                       Extra,
                   BusyMs);
    }

    void Serve(const QHash<QByteArray, QList<QByteArray>> &Served)
    {
        std::lock_guard Lock(PagesLock);
        Pages.clear();
        for (auto It = Served.cbegin(); It != Served.cend(); ++It)
            Pages.insert(It.key(), It.value().join("\r\n"));
    }

    // Starts a scan that keeps writing for a while: a few large pages.
    std::unique_ptr<QProcess> StartBigScan(const QString &Stall = {})
    {
        QHash<QByteArray, QList<QByteArray>> Big;
        for (int S = 0; S < 4; ++S)
            for (int I = 0; I < 25000; ++I)
                Big["/s" + QByteArray::number(S)] << "10." + QByteArray::number(S) + '.' +
                                                         QByteArray::number(I / 250) + '.' +
                                                         QByteArray::number(I % 250) + ":3128";
        Serve(Big);
        auto P = std::make_unique<QProcess>();
        QProcessEnvironment Env = CliEnvironment();
        if (!Stall.isEmpty())
            Env.insert(u"VEXLUNE_TEST_HISTORY_STALL"_s, Stall);
        P->setProcessEnvironment(Env);
        P->start(QStringLiteral(VEXLUNE_CLI),
                 {u"scan"_s, List, u"--settings"_s, Settings, u"--no-check-connection"_s, u"-o"_s,
                  Dir.filePath(u"big.txt"_s)});
        return P;
    }

    // A page of the farm: what it serves now, or 404 when it serves nothing.
    void Page(const QByteArray &Path, TTestReply &R)
    {
        QByteArray Body;
        {
            std::lock_guard Lock(PagesLock);
            if (!Pages.contains(Path)) {
                R.Respond(404, "Not Found", "gone");
                return;
            }
            Body = Pages.value(Path);
        }
        R.Respond(200, "OK", Body);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        // Another user runs the read-only case: the folders are open to all.
        QFile::setPermissions(Dir.path(), QFileDevice::Permissions(0x7755));
        Server.AddRoute("/s0", [this](const TTestRequest &, TTestReply &R) { Page("/s0", R); });
        Server.AddRoute("/s1", [this](const TTestRequest &, TTestReply &R) { Page("/s1", R); });
        Server.AddRoute("/s2", [this](const TTestRequest &, TTestReply &R) { Page("/s2", R); });
        Server.AddRoute("/s3", [this](const TTestRequest &, TTestReply &R) { Page("/s3", R); });
        QString Error;
        QVERIFY2(Server.Start(&Error), qPrintable(Error));
    }

    void init()
    {
        const QString Sub = Dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        QDir(Sub).removeRecursively();
        QVERIFY(QDir().mkpath(Sub));
        QFile::setPermissions(Sub, QFileDevice::Permissions(0x7755));
        Settings = Sub + u"/settings.xml"_s;
        History = Sub + u"/history.db"_s;
        List = Sub + u"/list.txt"_s;
        QVERIFY(WriteAll(Settings, "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
                                   "<vexlune-settings/>"));
        QByteArray Lines;
        for (int S = 0; S < 4; ++S)
            Lines += Server.Address(u"/s%1"_s.arg(S)).toUtf8() + "\n";
        QVERIFY(WriteAll(List, Lines));
        for (const QString &F : {Settings, List})
            QFile::setPermissions(F, QFileDevice::Permissions(0x6644));
    }

    // Scans of a farm whose pages change: the new and unique counts, the
    // weak sources and the new proxies are what the pages served.
    void historyTellsWhatEachSourceServed()
    {
        using TScan = QHash<QByteArray, QList<QByteArray>>;
        // A page missing from a scan answers 404: that source fails.
        const QList<TScan> Scans{
            {{"/s0", {"1.0.0.1:80", "1.0.0.2:80", "1.0.0.3:80"}},
             {"/s1", {"1.0.0.1:80", "2.0.0.1:8080", "2.0.0.1:8080"}},
             {"/s2", {"3.0.0.1:3128"}}},
            {{"/s0", {"1.0.0.1:80", "1.0.0.2:80", "1.0.0.3:80"}},
             {"/s1", {"2.0.0.1:8080", "2.0.0.2:8080"}},
             {"/s2", {"1.0.0.3:80"}},
             {"/s3", {"4.0.0.1:1080", "host.example:8000"}}},
            {{"/s0", {"1.0.0.1:80"}},
             {"/s1", {"2.0.0.3:8080", "1.0.0.1:80"}},
             {"/s3", {"4.0.0.1:1080", "host.example:8000", "4.0.0.2:1080"}}},
        };
        QSet<QByteArray> Seen;
        QHash<QByteArray, int> Failing, Dry;
        for (qsizetype N = 0; N < Scans.size(); ++N) {
            const TScan &Served = Scans[N];
            Serve(Served);
            const TCliRun Run = Scan({u"-o"_s, Dir.filePath(u"out.txt"_s)});
            QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
            QVERIFY2(!Run.Err.contains("history"), Run.Err.constData());

            // The truth, from what the pages served.
            QHash<QByteArray, QByteArray> Expected;
            QSet<QByteArray> All;
            for (const QList<QByteArray> &P : Served)
                for (const QByteArray &Proxy : P)
                    All.insert(Proxy);
            for (int S = 0; S < 4; ++S) {
                const QByteArray Page = "/s" + QByteArray::number(S);
                const QSet<QByteArray> Mine(Served.value(Page).cbegin(), Served.value(Page).cend());
                int New = 0, Unique = 0;
                for (const QByteArray &P : Mine) {
                    New += !Seen.contains(P);
                    bool Other = false;
                    for (auto It = Served.cbegin(); It != Served.cend(); ++It)
                        Other = Other || (It.key() != Page && It.value().contains(P));
                    Unique += !Other;
                }
                Failing[Page] = Mine.isEmpty() ? Failing[Page] + 1 : 0;
                Dry[Page] = New == 0 ? Dry[Page] + 1 : 0;
                Expected[Page] = QByteArray::number(New) + '|' + QByteArray::number(Unique) + '|' +
                                 QByteArray::number(Failing[Page]) + '|' +
                                 QByteArray::number(Dry[Page]);
            }
            QSet<QByteArray> NewProxies = All - Seen;
            Seen += All;

            const TCliRun Sources =
                Cli({u"history"_s, u"sources"_s, u"--settings"_s, Settings, u"--format"_s,
                     u"{source}|{new}|{unique}|{failing}|{dry}"_s});
            QVERIFY2(Sources.ExitCode == 0, Sources.Err.constData());
            QHash<QByteArray, QByteArray> Got;
            for (const QByteArray &Line : Sources.Out.split('\n'))
                if (!Line.isEmpty())
                    Got[Line.mid(Line.indexOf("/s"), 3)] = Line.mid(Line.indexOf('|') + 1);
            QCOMPARE(Got, Expected);

            const TCliRun New =
                Cli({u"history"_s, u"proxies"_s, u"--new"_s, u"--settings"_s, Settings});
            QVERIFY2(New.ExitCode == 0, New.Err.constData());
            QCOMPARE(LineSet(New.Out), NewProxies);
        }
        // s0 and s2 gave nothing new in their last two scans (s2 failed in
        // the last): weak at 2, not at 3.
        const auto Weak = [&](const QString &Scans) {
            const TCliRun R = Cli({u"history"_s, u"sources"_s, u"--weak"_s, u"--scans"_s, Scans,
                                   u"--settings"_s, Settings, u"--format"_s, u"{source}"_s});
            QSet<QByteArray> Names;
            for (const QByteArray &Line : LineSet(R.Out))
                Names.insert(Line.mid(Line.indexOf("/s")));
            return Names;
        };
        QCOMPARE(Weak(u"2"_s), (QSet<QByteArray>{"/s0", "/s2"}));
        QCOMPARE(Weak(u"3"_s), QSet<QByteArray>());
        // The default table has a header and a row per source.
        const TCliRun Table = Cli({u"history"_s, u"sources"_s, u"--settings"_s, Settings});
        QVERIFY(Table.Out.startsWith("NEW\tUNIQUE\tWORKED"));
        QCOMPARE(Table.Out.count('\n'), 5);
    }

    // An address written with padded octets is the same proxy as its plain
    // form: the output, the sources' counts and the history name it alike.
    void paddedOctetsNameTheSameProxy()
    {
        Serve({{"/s0", {"001.002.003.004:91", "010.000.000.001:80"}},
               {"/s1", {"1.2.3.4:91"}}});
        const QString Out = Dir.filePath(u"padded.txt"_s);
        const TCliRun Run = Scan({u"-o"_s, Out});
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QCOMPARE(LineSet(ReadAll(Out)), (QSet<QByteArray>{"1.2.3.4:91", "10.0.0.1:80"}));
        const TCliRun Known = Cli({u"history"_s, u"proxies"_s, u"--settings"_s, Settings});
        QVERIFY2(Known.ExitCode == 0, Known.Err.constData());
        QCOMPARE(LineSet(Known.Out), (QSet<QByteArray>{"1.2.3.4:91", "10.0.0.1:80"}));
        const TCliRun Sources = Cli({u"history"_s, u"sources"_s, u"--settings"_s, Settings,
                                     u"--format"_s, u"{source}|{unique}"_s});
        QVERIFY(Sources.Out.contains("/s0|1"));
        QVERIFY(Sources.Out.contains("/s1|0"));
    }

    void noHistoryLeavesTheFileAlone()
    {
        Serve({{"/s0", {"1.0.0.1:80"}}});
        const TCliRun Run = Scan({u"--no-history"_s});
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QCOMPARE(Run.Out, QByteArray("1.0.0.1:80\n"));
        QVERIFY(!QFileInfo::exists(History));
        const TCliRun Read = Cli({u"history"_s, u"proxies"_s, u"--settings"_s, Settings});
        QCOMPARE(Read.ExitCode, 0);
        QVERIFY(Read.Out.isEmpty());
        QVERIFY(Read.Err.contains("does not exist yet"));
    }

    // Another program holds the file for itself: the scan gives its results,
    // the log says once that the history is not kept, and what was committed
    // before stays.
    void lockedFileLeavesTheScanWhole()
    {
        Serve({{"/s0", {"1.0.0.1:80"}}});
        QCOMPARE(Scan().ExitCode, 0);
        QProcess Locker;
        Locker.start(u"sqlite3"_s, {History});
        QVERIFY(Locker.waitForStarted());
        Locker.write("BEGIN EXCLUSIVE;\nINSERT INTO scans(started) VALUES(0);\nSELECT 'held';\n");
        QDeadlineTimer Deadline(10000);
        while (!Locker.readAllStandardOutput().contains("held") && !Deadline.hasExpired())
            Locker.waitForReadyRead(100);
        QVERIFY(!Deadline.hasExpired());

        Serve({{"/s0", {"1.0.0.1:80", "1.0.0.2:80"}}});
        const TCliRun Run = Scan({}, 300);
        Locker.closeWriteChannel();
        QVERIFY(Locker.waitForFinished(5000));
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QCOMPARE(LineSet(Run.Out), (QSet<QByteArray>{"1.0.0.1:80", "1.0.0.2:80"}));
        QCOMPARE(Run.Err.count("The history is not kept"), 1);
        QVERIFY(Run.Err.contains(QFile::encodeName(History)));
        QCOMPARE(Query(History, "SELECT count(*) FROM scans"), QByteArray("1"));
        QCOMPARE(Query(History, "PRAGMA integrity_check"), QByteArray("ok"));
    }

    // Corrupt files are given up at the core's level too; this is the whole
    // program with files that are no history of its own, and with a folder
    // it cannot write in. None of them is written to, and the scan's output
    // is whole; the history's reader says what the file is.
    void unwritablePlacesLeaveTheScanWhole_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::addColumn<QByteArray>("Says");
        QTest::newRow("random bytes") << u"random"_s << QByteArray("not a database");
        QTest::newRow("read-only folder") << u"read-only"_s << QByteArray("readonly");
        QTest::newRow("schema 2 without tables") << u"empty-schema"_s
                                                 << QByteArray("lacks the table");
        QTest::newRow("a table lost") << u"lost-table"_s << QByteArray("lacks the table scan_sources");
        QTest::newRow("a column lost") << u"lost-column"_s << QByteArray("do not match a history");
        QTest::newRow("damaged pages") << u"damaged"_s << QByteArray("it is damaged");
        QTest::newRow("schema -1") << u"negative"_s << QByteArray("schema number is -1");
        QTest::newRow("another program's database") << u"foreign"_s
                                                    << QByteArray("database of another program");
        QTest::newRow("another program's mark") << u"foreign-mark"_s
                                                << QByteArray("database of another program");
        QTest::newRow("link outside the folder") << u"link-out"_s
                                                 << QByteArray("outside the program's folder");
        QTest::newRow("dangling link") << u"link-dangling"_s << QByteArray("which does not exist");
        QTest::newRow("FIFO") << u"fifo"_s << QByteArray("named pipe (FIFO)");
        QTest::newRow("character device") << u"device"_s << QByteArray("character device");
    }

    void unwritablePlacesLeaveTheScanWhole()
    {
        QFETCH(QString, Kind);
        QFETCH(QByteArray, Says);
        Serve({{"/s0", {"1.0.0.1:80"}}});
        QStringList Prefix;
        const auto Sql = [&](const char *Text) {
            sqlite3 *Db = nullptr;
            const bool Ok = sqlite3_open(QFile::encodeName(History).constData(), &Db) == SQLITE_OK &&
                            sqlite3_exec(Db, Text, nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(Db);
            return Ok;
        };
        // Where a link leads; it must stay as it was.
        QString Target;
        bool Special = false;
        if (Kind == u"random") {
            QByteArray Noise(8192, 'x');
            for (int I = 0; I < Noise.size(); ++I)
                Noise[I] = char((I * 7919) ^ (I >> 3));
            QVERIFY(WriteAll(History, Noise));
        } else if (Kind == u"read-only") {
            QCOMPARE(Scan().ExitCode, 0);
            QFile::setPermissions(History, QFileDevice::Permissions(0x6644));
            QFile::setPermissions(QFileInfo(History).path(), QFileDevice::Permissions(0x5555));
            // The folder's permissions do not hold for the superuser.
            if (geteuid() == 0)
                Prefix = {u"setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s,
                          u"--clear-groups"_s};
        } else if (Kind == u"empty-schema") {
            QVERIFY(Sql("PRAGMA user_version = 2"));
        } else if (Kind == u"lost-table" || Kind == u"lost-column" || Kind == u"damaged") {
            Serve({{"/s0", {"1.0.0.1:80"}},
                   {"/s1", {"1.0.1.1:80", "1.0.1.2:80"}},
                   {"/s2", {"1.0.2.1:80"}}});
            QCOMPARE(Scan().ExitCode, 0);
            if (Kind == u"lost-table")
                QVERIFY(Sql("DROP TABLE scan_sources"));
            else if (Kind == u"lost-column")
                QVERIFY(Sql("ALTER TABLE proxies DROP COLUMN served"));
            else {
                // The proxies' table: its page says it is no b-tree page.
                QFile F(History);
                QVERIFY(F.open(QIODevice::ReadWrite));
                const QByteArray Head = F.read(100);
                const int PageSize = (quint8(Head[16]) << 8 | quint8(Head[17])) == 1
                                         ? 65536
                                         : (quint8(Head[16]) << 8 | quint8(Head[17]));
                for (qint64 Page = 2; Page * PageSize < F.size(); Page += 2) {
                    F.seek((Page - 1) * PageSize);
                    F.write(QByteArray(16, char(0x7f)));
                }
            }
            Serve({{"/s0", {"1.0.0.1:80"}}});
        } else if (Kind == u"negative") {
            QVERIFY(Sql("PRAGMA user_version = -1"));
        } else if (Kind == u"foreign") {
            QVERIFY(Sql("CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine')"));
        } else if (Kind == u"foreign-mark") {
            QVERIFY(Sql("PRAGMA application_id = 1234; PRAGMA user_version = 4"));
        } else if (Kind == u"link-out" || Kind == u"link-dangling") {
            Target = Dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".db"_s);
            QFile::remove(Target);
            if (Kind == u"link-out")
                QVERIFY(WriteAll(Target, {}));
            QVERIFY(QFile::link(Target, History));
        } else if (Kind == u"fifo") {
            QCOMPARE(mkfifo(QFile::encodeName(History).constData(), 0644), 0);
            Special = true;
        } else if (Kind == u"device") {
            if (geteuid() != 0)
                QSKIP("making a device needs the superuser");
            QCOMPARE(mknod(QFile::encodeName(History).constData(), S_IFCHR | 0666, makedev(1, 3)),
                     0);
            Special = true;
        }
        const QByteArray Before = Special ? QByteArray() : ReadAll(History);
        const bool TargetExisted = !Target.isEmpty() && QFileInfo::exists(Target);
        Serve({{"/s0", {"1.0.0.1:80", "1.0.0.2:80"}}});
        const auto RunAs = [&](const QStringList &Args) {
            return Prefix.isEmpty()
                       ? Cli(Args)
                       : RunProgram(Prefix.first(),
                                    Prefix.mid(1) + QStringList{QStringLiteral(VEXLUNE_CLI)} + Args,
                                    {}, 120000, CliEnvironment());
        };
        const TCliRun Run = RunAs({u"scan"_s, List, u"--settings"_s, Settings,
                                   u"--no-check-connection"_s});
        const TCliRun Read = RunAs({u"history"_s, u"proxies"_s, u"--settings"_s, Settings});
        QFile::setPermissions(QFileInfo(History).path(), QFileDevice::Permissions(0x7755));
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QCOMPARE(LineSet(Run.Out), (QSet<QByteArray>{"1.0.0.1:80", "1.0.0.2:80"}));
        QCOMPARE(Run.Err.count("The history is not kept"), 1);
        QVERIFY2(Run.Err.contains(Says), Run.Err.constData());
        if (Kind == u"read-only") {
            // A history in a place it cannot write in is still read.
            QVERIFY2(Read.ExitCode == 0, Read.Err.constData());
            QCOMPARE(Read.Out, QByteArray("1.0.0.1:80\n"));
        } else {
            // Refused, or nothing to read: never a crash.
            QVERIFY2(Read.ExitCode == 0 || Read.ExitCode == 1, Read.Err.constData());
        }
        if (!Special)
            QVERIFY(ReadAll(History) == Before);
        if (!Target.isEmpty())
            QCOMPARE(QFileInfo::exists(Target), TargetExisted);
        QVERIFY(!QFileInfo::exists(History + u"-journal"_s));
    }

    void killedWriterLeavesASoundFile_data()
    {
        QTest::addColumn<bool>("Halfway");
        QTest::newRow("once its log has grown") << false;
        QTest::newRow("halfway through the scan's proxies") << true;
    }

    // A writer killed in the middle of recording a scan leaves a sound file
    // that holds every scan committed before, and that scan whole or not at
    // all.
    void killedWriterLeavesASoundFile()
    {
        QFETCH(bool, Halfway);
        Serve({{"/s0", {"1.0.0.1:80"}}});
        QCOMPARE(Scan().ExitCode, 0);
        const QString Stall = Halfway ? Dir.filePath(u"stalled"_s) : QString();
        if (Halfway)
            QFile::remove(Stall);
        std::unique_ptr<QProcess> Big = StartBigScan(Stall);
        QVERIFY(Big->waitForStarted());
        const QString Wal = History + u"-wal"_s;
        QDeadlineTimer Deadline(60000);
        const auto Writing = [&] {
            return Halfway ? QFileInfo::exists(Stall) : QFileInfo(Wal).size() >= 2 * 1024 * 1024;
        };
        while (!Writing() && Big->state() == QProcess::Running && !Deadline.hasExpired())
            QThread::msleep(5);
        const bool KilledHalfway = Big->state() == QProcess::Running;
        ::kill(pid_t(Big->processId()), SIGKILL);
        Big->waitForFinished(5000);
        if (Halfway)
            QVERIFY(KilledHalfway);
        else if (!KilledHalfway)
            qWarning("the scan ended before it could be killed");
        QCOMPARE(Query(History, "PRAGMA integrity_check"), QByteArray("ok"));
        const int Ended =
            Query(History, "SELECT count(*) FROM scans WHERE ended IS NOT NULL").toInt();
        QCOMPARE(Query(History, "SELECT count(*) FROM scans"), QByteArray::number(Ended));
        QVERIFY2(Ended == 1 || Ended == 2, QByteArray::number(Ended).constData());
        // Whole or none: its proxies, what its sources served, their rows.
        const QByteArray Proxies = Ended == 2 ? "100001" : "1";
        QCOMPARE(Query(History, "SELECT count(*) FROM proxies"), Proxies);
        QCOMPARE(Query(History, "SELECT count(*) FROM source_proxies"),
                 Ended == 2 ? QByteArray("100000") : QByteArray("1"));
        QCOMPARE(Query(History, "SELECT count(*) FROM scan_sources"),
                 Ended == 2 ? QByteArray("8") : QByteArray("4"));
        if (Halfway)
            QCOMPARE(Ended, 1);
        QCOMPARE(Query(History, "SELECT count(*) FROM proxies WHERE host = '1.0.0.1'"),
                 QByteArray("1"));
        // And the next scan records as usual.
        Serve({{"/s0", {"1.0.0.9:80"}}});
        const TCliRun Run = Scan();
        QVERIFY2(Run.ExitCode == 0 && !Run.Err.contains("history"), Run.Err.constData());
        const TCliRun New =
            Cli({u"history"_s, u"proxies"_s, u"--new"_s, u"--settings"_s, Settings});
        QCOMPARE(New.Out, QByteArray("1.0.0.9:80\n"));
    }

    // Two instances scanning at once both record, one transaction after
    // the other.
    void twoInstancesRecordBoth()
    {
        std::unique_ptr<QProcess> First = StartBigScan();
        std::unique_ptr<QProcess> Second = StartBigScan();
        QVERIFY(First->waitForFinished(120000) && Second->waitForFinished(120000));
        for (QProcess *P : {First.get(), Second.get()}) {
            const QByteArray Err = P->readAllStandardError();
            QVERIFY2(P->exitCode() == 0 && !Err.contains("history"), Err.constData());
        }
        QCOMPARE(Query(History, "SELECT count(*) FROM scans WHERE ended IS NOT NULL"),
                 QByteArray("2"));
        QCOMPARE(Query(History, "SELECT count(*) FROM proxies"), QByteArray("100000"));
        QCOMPARE(Query(History, "SELECT min(times_seen) FROM proxies"), QByteArray("2"));
        QCOMPARE(Query(History, "PRAGMA integrity_check"), QByteArray("ok"));
    }
};

QTEST_GUILESS_MAIN(TestCmdHistory)
#include "tst_cmdHistory.moc"
