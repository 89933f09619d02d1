#include "platform/AppDir.h"
#include "platform/Text.h"
#include "core/scan/uSourceThread.h"
#include "fixtures/Compress.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/TinyProxy.h"

#include "helper_StatusLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct TOutcome
{
    TSourceStatus Status = -1;
    QString StatusText;
    QString Detail;
    QStringList Notes;
    QStringList Proxies;
    QByteArray Text;
    int Attempts = 0;
    bool Ended = false;
};

TWorkerSettings QuickSettings(qint32 Retries = 0)
{
    TWorkerSettings S;
    S.InetTimeout = 1;
    S.InetRetries = Retries;
    S.AppDir = AppDir();
    return S;
}

QByteArray Utf16(const QByteArray &Latin1, bool BigEndian, bool Mark = true)
{
    QByteArray Out;
    if (Mark)
        Out += BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char C : Latin1)
        Out += BigEndian ? QByteArray(1, '\0') + C : QByteArray(1, C) + '\0';
    return Out;
}

QByteArray CrLfLines(QByteArray Text)
{
    Text.replace("\r\n", "\n").replace('\n', "\r\n");
    if (!Text.endsWith("\r\n"))
        Text += "\r\n";
    return Text;
}

QByteArray ReadAll(const QString &Name)
{
    QFile F(Name);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("(unreadable)");
}

void WriteAll(const QString &Name, const QByteArray &Data)
{
    QFile F(Name);
    QVERIFY(F.open(QIODevice::WriteOnly));
    QCOMPARE(F.write(Data), Data.size());
}

QStringList Sorted(QStringList L)
{
    L.sort();
    return L;
}

} // namespace

class TestSourceThread : public QObject
{
    Q_OBJECT

    THttpTestServer Server;
    QTemporaryDir Dir;
    TSources Sources;
    TStatusLog Recorder;

    // Runs one worker to its end; During runs on the user-interface thread
    // once the worker has been resumed.
    TOutcome Run(TSourceContent *Item, const TWorkerSettings &Config,
                 TScanActions Actions = saFetch | saParse,
                 const std::function<void(TSourceThread *)> &During = {})
    {
        Recorder.Seen.clear();
        TOutcome Out;
        auto *Worker = new TSourceThread(true, Item, Actions, Config);
        QPointer<TSourceThread> Alive(Worker);
        Worker->OnTerminate = [&Out](TThread *Sender) {
            auto *W = static_cast<TSourceThread *>(Sender);
            Out.Status = W->Status;
            Out.StatusText = W->StatusText;
            Out.Detail = W->ErrorDetail;
            Out.Notes = W->Notes;
            for (const TProxyRec &R : W->Records.ToList())
                Out.Proxies << (R.IP.isEmpty() ? R.Domain : R.IP) + u':' + R.Port;
            Out.Text = W->Text;
            Out.Attempts = W->Attempts();
            Out.Ended = true;
        };
        Worker->Resume();
        if (During)
            During(Worker);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(Alive.isNull(), 20000); }();
        return Out;
    }

    TSourceContent *Url(const QString &Path)
    {
        const QString A = Server.Address(Path);
        return Sources.Root()->AddUrl(A, A, true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        SetAppDir(Dir.path());
        QString Error;
        QVERIFY2(Server.Start(&Error), qPrintable(Error));
        AddCodingRoutes(Server);
        // ListBody() in UTF-16: ?order=le|be, ?bom=0 without the mark,
        // ?charset=C declared in Content-Type.
        Server.AddRoute("/utf16", [](const TTestRequest &Request, TTestReply &Reply) {
            const bool Big = Request.Param("order", "le") == "be";
            QByteArray Body =
                Utf16(THttpTestServer::ListBody(), Big, Request.Param("bom", "1") == "1");
            QByteArray Type = "text/plain";
            if (!Request.Param("charset").isEmpty())
                Type += "; charset=" + Request.Param("charset");
            Reply.Respond(200, "OK", Body, {}, Type);
        });
        Sources.SetView(&Recorder);
    }

    void readSourceLines_data()
    {
        QTest::addColumn<QByteArray>("Data");
        QTest::addColumn<QByteArray>("Expected");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("one line, no break") << QByteArray("a") << QByteArray("a");
        QTest::newRow("one line with LF") << QByteArray("a\n") << QByteArray("a");
        QTest::newRow("mixed breaks")
            << QByteArray("a\rb\nc\r\nd") << QByteArray("a\r\nb\r\nc\r\nd");
        QTest::newRow("empty last line kept") << QByteArray("a\n\n") << QByteArray("a\r\n");
        QTest::newRow("NUL ends the text") << QByteArray("a\nb\0c\n", 6) << QByteArray("a\r\nb");
        QTest::newRow("only a break") << QByteArray("\r\n") << QByteArray();
    }
    void readSourceLines()
    {
        QFETCH(QByteArray, Data);
        QFETCH(QByteArray, Expected);
        QCOMPARE(ReadSourceLines(Data), Expected);
    }

    void fileSource_data()
    {
        QTest::addColumn<QByteArray>("Data");
        QTest::addColumn<QStringList>("Proxies");
        QTest::newRow("three lines")
            << QByteArray("1.2.3.4:80\n5.6.7.8:8080\r\nproxy.example.org:3128")
            << QStringList{u"1.2.3.4:80"_s, u"5.6.7.8:8080"_s, u"proxy.example.org:3128"_s};
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("CR line ends") << QByteArray("1.2.3.4:80\r5.6.7.8:81\r")
                                      << QStringList{u"1.2.3.4:80"_s, u"5.6.7.8:81"_s};
        QTest::newRow("NUL ends the text")
            << QByteArray("1.2.3.4:80\n\0 5.6.7.8:81\n", 23) << QStringList{u"1.2.3.4:80"_s};
        const QByteArray Two("1.2.3.4:80\r\n5.6.7.8:81\r\n");
        const QStringList TwoProxies{u"1.2.3.4:80"_s, u"5.6.7.8:81"_s};
        QTest::newRow("UTF-16 little-endian") << Utf16(Two, false) << TwoProxies;
        QTest::newRow("UTF-16 big-endian") << Utf16(Two, true) << TwoProxies;
    }
    void fileSource()
    {
        QFETCH(QByteArray, Data);
        QFETCH(QStringList, Proxies);
        const QString Name = Dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QFile F(Name);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write(Data);
        F.close();
        TSourceContent *Item = Sources.Root()->AddFile(Name, Name, true);
        const TOutcome Out = Run(Item, QuickSettings());
        QCOMPARE(Out.Status, ssComplete);
        QCOMPARE(Out.Proxies, Proxies);
        QCOMPARE(Recorder.Seen, QList<TSourceStatus>{ssParsing});
    }

    void missingFileIsNotExists()
    {
        const QString Name = Dir.filePath(u"gone.txt"_s);
        TSourceContent *Item = Sources.Root()->AddFile(Name, Name, true);
        const TOutcome Out = Run(Item, QuickSettings());
        QCOMPARE(Out.Status, ssError);
        QCOMPARE(Out.StatusText, u"Not exists"_s);
        QVERIFY(Out.Proxies.isEmpty());
    }

    void fileWithoutParseShowsParsingButKeepsNoRecords()
    {
        const QString Name = Dir.filePath(u"noparse.txt"_s);
        QFile F(Name);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write("1.2.3.4:80\n");
        F.close();
        const TOutcome Out =
            Run(Sources.Root()->AddFile(Name, Name, true), QuickSettings(), saFetch);
        QCOMPARE(Out.Status, ssComplete);
        QVERIFY(Out.Proxies.isEmpty());
        QCOMPARE(Recorder.Seen, QList<TSourceStatus>{ssParsing});
    }

    void download_data()
    {
        QTest::addColumn<QString>("Path");
        QTest::addColumn<int>("Status");
        QTest::addColumn<QString>("StatusText");
        QTest::addColumn<QStringList>("Proxies");
        QTest::addColumn<int>("Attempts");
        const QStringList List = THttpTestServer::ListProxies();
        QTest::newRow("list") << u"/list"_s << ssComplete << QString() << List << 1;
        QTest::newRow("table") << u"/table"_s << ssComplete << QString()
                               << THttpTestServer::TableProxies() << 1;
        QTest::newRow("404 gives the shortened status line")
            << u"/missing"_s << ssError << u"404 Not Found"_s << QStringList() << 1;
        QTest::newRow("302 chain") << u"/redirect?n=3"_s << ssComplete << QString() << List << 1;
        QTest::newRow("too many redirects")
            << u"/loop"_s << ssError << u"302 Found"_s << QStringList() << 1;
        QTest::newRow("redirect to file is refused")
            << u"/to-file"_s << ssError << u"302 Found"_s << QStringList() << 1;
        QTest::newRow("other 2xx is no success")
            << u"/status?code=204&reason=No%20Content"_s << ssError << u"204 No Content"_s
            << QStringList() << 1;
        QTest::newRow("stall before headers")
            << u"/stall-headers?ms=3000"_s << ssError << u"Timeout"_s << QStringList() << 1;
        QTest::newRow("stall mid-body keeps the time-out")
            << u"/stall-body?ms=3000"_s << ssError << u"Timeout"_s << QStringList() << 1;
        QTest::newRow("closed mid-body is an error")
            << u"/cut"_s << ssError << u"Error"_s << QStringList() << 1;
        QTest::newRow("trickle is slow but alive")
            << u"/trickle?chunks=4&ms=300"_s << ssComplete << QString() << List << 1;
        QTest::newRow("NUL ends the page")
            << u"/nul"_s << ssComplete << QString() << QStringList() << 1;
    }
    void download()
    {
        QFETCH(QString, Path);
        QFETCH(int, Status);
        QFETCH(QString, StatusText);
        QFETCH(QStringList, Proxies);
        QFETCH(int, Attempts);
        const TOutcome Out = Run(Url(Path), QuickSettings());
        QCOMPARE(Out.Status, Status);
        QCOMPARE(Out.StatusText, StatusText);
        if (Path == u"/nul"_s) {
            // The parser stops at the NUL: only the proxy before it counts.
            QCOMPARE(Out.Proxies.size(), 1);
        } else {
            QCOMPARE(Sorted(Out.Proxies), Sorted(Proxies));
        }
        QCOMPARE(Out.Attempts, Attempts);
        if (Status == ssComplete)
            QCOMPARE(Recorder.Seen, (QList<TSourceStatus>{ssDownloading, ssParsing}));
    }

    void hostilePagesEndBounded_data()
    {
        QTest::addColumn<QString>("Path");
        QTest::addColumn<int>("Status");
        QTest::addColumn<QString>("StatusText");
        QTest::addColumn<QString>("Detail");
        const QString TooLarge = u"larger than 16 MiB"_s;
        QTest::newRow("endless page") << u"/endless"_s << ssError << u"Error"_s << TooLarge;
        QTest::newRow("gzip bomb") << u"/bomb?enc=gzip"_s << ssError << u"Error"_s << TooLarge;
        QTest::newRow("deflate bomb")
            << u"/bomb?enc=deflate"_s << ssError << u"Error"_s << TooLarge;
        QTest::newRow("compressed page within the limit")
            << u"/bomb?enc=gzip&mb=1"_s << ssComplete << QString() << QString();
        QTest::newRow("trickle below the speed floor")
            << u"/drip?ms=50"_s << ssError << u"Timeout"_s << u"The transfer was too slow"_s;
        // Decodes to a plausible list whose last line is cut mid-port.
        QTest::newRow("gzip page cut in half")
            << u"/coded?enc=gzip&cutafter=1"_s << ssError << u"Error"_s
            << u"The compressed response ends before its stream does"_s;
        QTest::newRow("brotli page cut in half, connection closed")
            << u"/coded?enc=br&cutafter=1&frame=close"_s << ssError << u"Error"_s
            << u"The compressed response ends before its stream does"_s;
        QTest::newRow("1 MiB response head") << u"/big-head?kind=line"_s << ssError << u"Error"_s
                                             << u"The response head is too large"_s;
    }
    void hostilePagesEndBounded()
    {
        QFETCH(QString, Path);
        QFETCH(int, Status);
        QFETCH(QString, StatusText);
        QFETCH(QString, Detail);
        // None of them ends by itself: the limits end them (Run's guard).
        const TOutcome Out = Run(Url(Path), QuickSettings());
        QCOMPARE(Out.Status, Status);
        QCOMPARE(Out.StatusText, StatusText);
        QCOMPARE(Out.Attempts, 1);
        if (Detail.isEmpty()) {
            QCOMPARE(Out.Detail, QString());
        } else {
            QVERIFY2(Out.Detail.contains(Detail), qPrintable(Out.Detail));
            // A page over the limit gives no proxies and is not kept.
            QVERIFY(Out.Proxies.isEmpty());
            QVERIFY(Out.Text.isEmpty());
        }
        if (Status == ssComplete) {
            // 1 MiB of 15-byte lines, decoded.
            QCOMPARE(Out.Proxies.size(), (1 << 20) / 15);
            QCOMPARE(Out.Proxies.first(), u"10.9.8.7:3128"_s);
        }
    }

    void timeoutBelowTheSmallestStillEnds_data()
    {
        QTest::addColumn<int>("Seconds");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }
    void timeoutBelowTheSmallestStillEnds()
    {
        QFETCH(int, Seconds);
        TWorkerSettings S = QuickSettings();
        S.InetTimeout = Seconds;
        // Without a time-out the page would come, a minute later.
        const TOutcome Out = Run(Url(u"/stall-headers?ms=60000"_s), S);
        QCOMPARE(Out.Status, ssError);
        QCOMPARE(Out.StatusText, u"Timeout"_s);
    }

    void specialFilesAreRefused_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<int>("Status");
        QTest::addColumn<QString>("StatusText");
        QTest::addColumn<QString>("Detail");
        const QString Fifo = Dir.filePath(u"fifo"_s);
        if (!QFile::exists(Fifo) && ::mkfifo(QFile::encodeName(Fifo).constData(), 0600) != 0)
            qFatal("mkfifo failed");
        const QString LoopA = Dir.filePath(u"loop-a"_s), LoopB = Dir.filePath(u"loop-b"_s);
        QFile::link(LoopB, LoopA);
        QFile::link(LoopA, LoopB);
        const QString Big = Dir.filePath(u"big"_s), Limit = Dir.filePath(u"limit"_s);
        // Sparse: holes cost no disk.
        for (const auto &[Name, Size] : {std::pair{Big, TSourceThread::MaxSourceSize + 1},
                                         std::pair{Limit, TSourceThread::MaxSourceSize}}) {
            QFile F(Name);
            if (!F.open(QIODevice::WriteOnly) || !F.resize(Size))
                qFatal("cannot make %s", qPrintable(Name));
        }
        const QString Regular = u"not a regular file"_s;
        QTest::newRow("FIFO") << Fifo << ssError << u"Error"_s << Regular;
        QTest::newRow("directory") << Dir.path() << ssError << u"Error"_s << Regular;
        QTest::newRow("endless device") << u"/dev/zero"_s << ssError << u"Error"_s << Regular;
        QTest::newRow("random device") << u"/dev/urandom"_s << ssError << u"Error"_s << Regular;
        QTest::newRow("symlink loop")
            << LoopA << ssError << u"Error"_s << QString::fromLocal8Bit(strerror(ELOOP));
        QTest::newRow("one byte over the limit")
            << Big << ssError << u"Error"_s << u"larger than 16 MiB"_s;
        QTest::newRow("exactly the limit") << Limit << ssComplete << QString() << QString();
    }
    void specialFilesAreRefused()
    {
        QFETCH(QString, Name);
        QFETCH(int, Status);
        QFETCH(QString, StatusText);
        QFETCH(QString, Detail);
        const TOutcome Out = Run(Sources.Root()->AddFile(Name, Name, true), QuickSettings());
        QCOMPARE(Out.Status, Status);
        QCOMPARE(Out.StatusText, StatusText);
        if (Detail.isEmpty())
            QCOMPARE(Out.Detail, QString());
        else
            QVERIFY2(Out.Detail.contains(Detail), qPrintable(Out.Detail));
        QVERIFY(Out.Proxies.isEmpty());
    }

    void workerKeepsTheSourceItWasMadeFor()
    {
        // The user may edit the item while its worker runs.
        Server.ResetCounts();
        TSourceContent *Item = Url(u"/list"_s);
        const QString Made = Item->Source();
        TOutcome Out;
        auto *Worker = new TSourceThread(true, Item, saFetch | saParse, QuickSettings());
        QPointer<TSourceThread> Alive(Worker);
        Worker->OnTerminate = [&Out](TThread *Sender) {
            Out.Status = static_cast<TSourceThread *>(Sender)->Status;
            Out.Proxies << QString::number(static_cast<TSourceThread *>(Sender)->Records.size());
        };
        Item->SetSource(Server.Address(u"/missing"_s));
        QVERIFY(Worker->Resume());
        QTRY_VERIFY_WITH_TIMEOUT(Alive.isNull(), 20000);
        QCOMPARE(Out.Status, ssComplete);
        QCOMPARE(Out.Proxies, QStringList{QString::number(THttpTestServer::ListProxies().size())});
        QCOMPARE(Server.RequestCount("/missing"), 0);
        Item->SetSource(Made);
    }

    void refusedConnectionIsError()
    {
        const QString A = u"127.0.0.1:"_s + QString::number(UnusedLoopbackPort()) + u"/list"_s;
        const TOutcome Out = Run(Sources.Root()->AddUrl(A, A, true), QuickSettings(3));
        QCOMPARE(Out.Status, ssError);
        QCOMPARE(Out.StatusText, u"Error"_s);
        QCOMPARE(Out.Attempts, 1);
    }

    // Every failure carries its reason beside the status text.
    void failureSaysWhy_data()
    {
        // A path on the test server, an address, or "file:" and a name in Dir.
        QTest::addColumn<QString>("Source");
        QTest::addColumn<QString>("StatusText");
        QTest::addColumn<QString>("Reason");
        const QString Closed =
            u"127.0.0.1:"_s + QString::number(UnusedLoopbackPort()) + u"/list"_s;
        QTest::newRow("HTTP status") << u"/missing"_s << u"404 Not Found"_s
                                     << u"HTTP 404 Not Found"_s;
        QTest::newRow("refused connection") << Closed << u"Error"_s << u"Connection refused"_s;
        QTest::newRow("unknown host") << u"nosuch.invalid/list"_s << u"Error"_s
                                      << u"Host not found: nosuch.invalid"_s;
        QTest::newRow("redirect loop: the status and what followed it")
            << u"/loop"_s << u"302 Found"_s << u"HTTP 302 Found, then: More than 15 redirects"_s;
        QTest::newRow("time-out") << u"/stall-headers?ms=3000"_s << u"Timeout"_s
                                  << u"Read timed out (1 attempt of 1 s)"_s;
        QTest::newRow("missing file")
            << u"file:gone.txt"_s << u"Not exists"_s << u"the file does not exist"_s;
    }
    void failureSaysWhy()
    {
        QFETCH(QString, Source);
        QFETCH(QString, StatusText);
        QFETCH(QString, Reason);
        TSourceContent *Item;
        if (Source.startsWith(u"file:"_s)) {
            const QString Name = Dir.filePath(Source.mid(5));
            Item = Sources.Root()->AddFile(Name, Name, true);
        } else if (Source.startsWith(u'/')) {
            Item = Url(Source);
        } else {
            Item = Sources.Root()->AddUrl(Source, Source, true);
        }
        const TOutcome Out = Run(Item, QuickSettings());
        QCOMPARE(Out.Status, ssError);
        QCOMPARE(Out.StatusText, StatusText);
        QCOMPARE(Out.Detail, Reason);
    }

    void readTimeoutsAreRetried_data()
    {
        QTest::addColumn<int>("Stalls");
        QTest::addColumn<int>("Retries");
        QTest::addColumn<int>("Status");
        QTest::addColumn<int>("Attempts");
        QTest::addColumn<int>("ItemRetries");
        QTest::newRow("second attempt succeeds") << 1 << 3 << ssComplete << 2 << 2;
        QTest::newRow("no retries: first time-out ends it") << 5 << 0 << ssError << 1 << 0;
        QTest::newRow("two retries: third time-out ends it") << 5 << 2 << ssError << 3 << 3;
    }
    void readTimeoutsAreRetried()
    {
        QFETCH(int, Stalls);
        QFETCH(int, Retries);
        QFETCH(int, Status);
        QFETCH(int, Attempts);
        QFETCH(int, ItemRetries);
        static int Id = 0;
        const QString Path = u"/flaky?stalls=%1&id=r%2&ms=3000"_s.arg(Stalls).arg(++Id);
        TSourceContent *Item = Url(Path);
        const TOutcome Out = Run(Item, QuickSettings(Retries));
        QCOMPARE(Out.Status, Status);
        if (Status == ssError)
            QCOMPARE(Out.StatusText, u"Timeout"_s);
        QCOMPARE(Out.Attempts, Attempts);
        QCOMPARE(Item->Retries(), ItemRetries);
    }

    void connectTimeoutsCountInTheSameTries()
    {
        TBlackholeListener Hole;
        QString Error;
        QVERIFY2(Hole.Start(&Error), qPrintable(Error));
        const QString A = u"127.0.0.1:"_s + QString::number(Hole.Port()) + u"/list"_s;
        const TOutcome Out = Run(Sources.Root()->AddUrl(A, A, true), QuickSettings(1));
        QCOMPARE(Out.Status, ssError);
        QCOMPARE(Out.StatusText, u"Timeout"_s);
        QCOMPARE(Out.Attempts, 2);
    }

    void streamIsEmptiedBeforeEachAttempt()
    {
        // The first answer sends half the page and stalls; the second is whole.
        std::atomic<int> Calls{0};
        Server.AddRoute("/half-then-whole", [&Calls](const TTestRequest &, TTestReply &Reply) {
            const QByteArray Body = THttpTestServer::ListBody();
            if (Calls++ == 0) {
                Reply.Send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(Body.size()) +
                           "\r\n\r\n" + Body.left(Body.size() / 2));
                Reply.Sleep(3000);
                return;
            }
            Reply.Respond(200, "OK", Body);
        });
        const TOutcome Out = Run(Url(u"/half-then-whole"_s), QuickSettings(1));
        QCOMPARE(Out.Status, ssComplete);
        QCOMPARE(Out.Attempts, 2);
        QCOMPARE(Out.Text, THttpTestServer::ListBody());
        QCOMPARE(Out.Proxies.size(), THttpTestServer::ListProxies().size());
    }

    void withoutParseNoParsingStatus()
    {
        const TOutcome Out = Run(Url(u"/list"_s), QuickSettings(), saFetch);
        QCOMPARE(Out.Status, ssComplete);
        QVERIFY(Out.Proxies.isEmpty());
        QVERIFY(!Recorder.Seen.contains(ssParsing));
    }

    void withoutFetchNothingHappens()
    {
        const TOutcome Out = Run(Url(u"/list"_s), QuickSettings(), saParse);
        QCOMPARE(Out.Status, ssNone);
        QCOMPARE(Out.Attempts, 0);
    }

    void upstreamProxy_data()
    {
        QTest::addColumn<QString>("Password");
        QTest::addColumn<int>("Status");
        QTest::addColumn<bool>("ViaProxy");
        QTest::newRow("right credentials") << u"pass"_s << ssComplete << true;
        QTest::newRow("wrong credentials") << u"wrong"_s << ssError << false;
    }
    void upstreamProxy()
    {
        QFETCH(QString, Password);
        QFETCH(int, Status);
        QFETCH(bool, ViaProxy);
        if (!TTinyProxy::Available())
            QSKIP("tinyproxy is not installed");
        TTinyProxy Proxy;
        QString Error;
        QVERIFY2(Proxy.Start(u"user"_s, u"pass"_s, &Error), qPrintable(Error));
        TWorkerSettings S = QuickSettings();
        S.InetProxyUse = true;
        S.InetProxyServer = Proxy.Host();
        S.InetProxyPort = QString::number(Proxy.Port());
        S.InetProxyUsername = u"user"_s;
        S.InetProxyPassword = Password;
        Server.ResetCounts();
        const TOutcome Out = Run(Url(u"/list"_s), S);
        QCOMPARE(Out.Status, Status);
        QCOMPARE(Server.RequestCount("/list") > 0, ViaProxy);
        if (ViaProxy) {
            QCOMPARE(Out.Proxies.size(), THttpTestServer::ListProxies().size());
        } else {
            QVERIFY2(Out.StatusText.startsWith(u"40"_s), qPrintable(Out.StatusText));
        }
    }

    void proxyPortThatIsNoNumberIsAnError()
    {
        TWorkerSettings S = QuickSettings();
        S.InetProxyUse = true;
        S.InetProxyServer = u"127.0.0.1"_s;
        S.InetProxyPort = u"80.80"_s;
        Server.ResetCounts();
        const TOutcome Out = Run(Url(u"/list"_s), S);
        QCOMPARE(Out.Status, ssError);
        QCOMPARE(Out.StatusText, u"Error"_s);
        QCOMPARE(Out.Attempts, 0);
        QCOMPARE(Server.TotalRequests(), 0);
    }

    void stopDuringDownloadEndsStoppedWithoutCopy()
    {
        QDir(AppDir()).mkpath(u"urls"_s);
        TWorkerSettings S = QuickSettings();
        S.InetTimeout = 10;
        S.OtherSaveUrlToFile = true;
        // Half the body, then a minute of nothing: only the stop ends it in time.
        TSourceContent *Item = Url(u"/stall-body?ms=60000"_s);
        const TOutcome Out = Run(Item, S, saFetch | saParse, [Item](TSourceThread *W) {
            QTRY_COMPARE(Item->Status(), ssDownloading);
            W->Terminate();
        });
        QCOMPARE(Out.Status, ssStopped);
        QVERIFY(!QFile::exists(AppDir() + u"urls/"_s + UrlToFileName(Item->Source())));
        QDir(AppDir() + u"urls"_s).removeRecursively();
    }

    void pauseDoesNotTurnIntoTimeout()
    {
        TSourceContent *Item = Url(u"/trickle?chunks=4&ms=200"_s);
        const TOutcome Out = Run(Item, QuickSettings(), saFetch | saParse, [Item](TSourceThread *W) {
            QTRY_COMPARE(Item->Status(), ssDownloading);
            W->Hold();
            // Held for longer than the read time-out: the hold is what is tested.
            QTest::qWait(2500);
            W->Release();
        });
        QCOMPARE(Out.Status, ssComplete);
        QCOMPARE(Out.Attempts, 1);
        QCOMPARE(Out.Proxies.size(), THttpTestServer::ListProxies().size());
    }

    void utf16PagesAreDecoded_data()
    {
        QTest::addColumn<QString>("Query");
        QTest::newRow("little-endian mark") << u"order=le"_s;
        QTest::newRow("big-endian mark") << u"order=be"_s;
        QTest::newRow("mark over a wrong declaration") << u"order=be&charset=utf-16le"_s;
        QTest::newRow("declared utf-16, no mark") << u"bom=0&charset=utf-16"_s;
        QTest::newRow("declared utf-16be, no mark") << u"order=be&bom=0&charset=UTF-16BE"_s;
        QTest::newRow("declared quoted") << u"bom=0&charset=%22utf-16le%22"_s;
    }
    void utf16PagesAreDecoded()
    {
        QFETCH(QString, Query);
        const TOutcome Out = Run(Url(u"/utf16?"_s + Query), QuickSettings());
        QCOMPARE(Out.Status, ssComplete);
        QCOMPARE(Sorted(Out.Proxies), Sorted(THttpTestServer::ListProxies()));
        QCOMPARE(Out.Notes, QStringList());
    }

    void nulThatEndsATextIsNoted_data()
    {
        QTest::addColumn<QByteArray>("Data");
        QTest::addColumn<QString>("Note");
        QTest::newRow("none") << QByteArray("1.2.3.4:80\n") << QString();
        QTest::newRow("8-bit") << QByteArray("1.2.3.4:80\n\0 5.6.7.8:81\n", 23) << u"byte 11"_s;
        // An offset in the file as it is, mark included.
        QTest::newRow("UTF-16") << Utf16(QByteArray("1.2.3.4:80\n\0 5.6.7.8:81\n", 23), false)
                                << u"byte 24"_s;
        // Without a mark the text is 8-bit, and its second byte a NUL.
        QTest::newRow("UTF-16 without a mark")
            << Utf16("1.2.3.4:80\n", false, false) << u"byte 1"_s;
    }
    void nulThatEndsATextIsNoted()
    {
        QFETCH(QByteArray, Data);
        QFETCH(QString, Note);
        const QString Name = Dir.filePath(u"nul-"_s + QString::fromLatin1(QTest::currentDataTag()));
        WriteAll(Name, Data);
        const TOutcome Out = Run(Sources.Root()->AddFile(Name, Name, true), QuickSettings());
        QCOMPARE(Out.Status, ssComplete);
        if (Note.isEmpty()) {
            QCOMPARE(Out.Notes, QStringList());
            return;
        }
        QCOMPARE(Out.Notes.size(), 1);
        QCOMPARE(Out.Notes.first(),
                 u"a NUL at "_s + Note + u" ends the text; what follows it is not read"_s);
    }

    void nulThatEndsAPageIsNoted()
    {
        const TOutcome Out = Run(Url(u"/nul"_s), QuickSettings());
        QCOMPARE(Out.Status, ssComplete);
        const qsizetype At = THttpTestServer::NulBody().indexOf('\0');
        QCOMPARE(
            Out.Notes,
            QStringList{u"a NUL at byte %1 ends the text; what follows it is not read"_s.arg(At)});
    }

    void copyOfThePage_data()
    {
        QTest::addColumn<QString>("Path");
        QTest::addColumn<bool>("Folder");
        QTest::addColumn<bool>("Earlier");
        QTest::addColumn<bool>("Replaced");
        QTest::newRow("page copied with CR LF lines") << u"/list"_s << true << false << true;
        QTest::newRow("page replaces an earlier copy") << u"/list"_s << true << true << true;
        QTest::newRow("error page is not copied") << u"/missing"_s << true << false << false;
        QTest::newRow("error page leaves an earlier copy")
            << u"/missing"_s << true << true << false;
        QTest::newRow("failed transfer leaves an earlier copy")
            << u"/cut"_s << true << true << false;
        QTest::newRow("cut gzip page leaves an earlier copy")
            << u"/coded?enc=gzip&cutafter=1"_s << true << true << false;
        QTest::newRow("no folder, no copy") << u"/list"_s << false << false << false;
    }
    void copyOfThePage()
    {
        QFETCH(QString, Path);
        QFETCH(bool, Folder);
        QFETCH(bool, Earlier);
        QFETCH(bool, Replaced);
        const QString Urls = AppDir() + u"urls"_s;
        if (Folder)
            QDir().mkpath(Urls);
        TWorkerSettings S = QuickSettings();
        S.OtherSaveUrlToFile = true;
        TSourceContent *Item = Url(Path);
        const QString Name = Urls + u'/' + UrlToFileName(Item->Source());
        if (Earlier)
            WriteAll(Name, "earlier copy\r\n");
        const TOutcome Out = Run(Item, S);
        QCOMPARE(Out.Notes, QStringList());
        if (Replaced) {
            QCOMPARE(Out.Status, ssComplete);
            QCOMPARE(ReadAll(Name), CrLfLines(THttpTestServer::ListBody()));
        } else if (Earlier) {
            QCOMPARE(ReadAll(Name), QByteArray("earlier copy\r\n"));
        } else {
            QVERIFY(!QFile::exists(Name));
        }
        if (Folder)
            QCOMPARE(QDir(Urls).entryList(QDir::Files | QDir::Hidden).size(),
                     Earlier || Replaced ? 1 : 0);
        QDir(Urls).removeRecursively();
    }

    void copyNeverGoesThroughALink_data()
    {
        QTest::addColumn<bool>("Dangling");
        QTest::newRow("link to a file") << false;
        QTest::newRow("dangling link") << true;
    }
    void copyNeverGoesThroughALink()
    {
        QFETCH(bool, Dangling);
        const QString Urls = AppDir() + u"urls"_s;
        QDir().mkpath(Urls);
        const QString Target = Dir.filePath(u"precious.txt"_s);
        QFile::remove(Target);
        if (!Dangling)
            WriteAll(Target, "precious\n");
        TSourceContent *Item = Url(u"/list"_s);
        const QString Name = Urls + u'/' + UrlToFileName(Item->Source());
        QVERIFY(QFile::link(Target, Name));
        TWorkerSettings S = QuickSettings();
        S.OtherSaveUrlToFile = true;
        const TOutcome Out = Run(Item, S);
        QCOMPARE(Out.Status, ssComplete);
        QCOMPARE(Out.Notes.size(), 1);
        QVERIFY2(Out.Notes.first().startsWith(u"no copy is kept: "_s) &&
                     Out.Notes.first().endsWith(u"a link stands in its place"_s),
                 qPrintable(Out.Notes.first()));
        QCOMPARE(QFileInfo(Name).symLinkTarget(), Target);
        if (Dangling)
            QVERIFY(!QFile::exists(Target));
        else
            QCOMPARE(ReadAll(Target), QByteArray("precious\n"));
        // No temporary file is left behind.
        QCOMPARE(QDir(Urls).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
        QDir(Urls).removeRecursively();
    }

    void copyNameFollowsTheSource()
    {
        QCOMPARE(UrlToFileName(u"example.com/list?page=2"_s), u"example.com_list_page=2"_s);
        QCOMPARE(PageCopyName(u"example.com/list?page=2"_s, false), u"example.com_list_page=2"_s);
    }

    void pageCopyName_data()
    {
        QTest::addColumn<QString>("Source");
        QTest::addColumn<bool>("Distinct");
        QTest::addColumn<QString>("Pattern");
        QTest::addColumn<bool>("Shortened");
        QTest::newRow("control characters") << u"a\tb\x01"
                                               u"c\x7F\u0085d"_s
                                            << false << u"^a_b_c__d$"_s << false;
        QTest::newRow("distinct gets a hash")
            << u"a/b"_s << true << u"^a_b~[0-9a-f]{8}$"_s << false;
        QTest::newRow("dot gets a hash") << u"."_s << false << u"^\\.~[0-9a-f]{8}$"_s << false;
        QTest::newRow("255 bytes fit") << QString(255, u'x') << false << u"^x{255}$"_s << false;
        QTest::newRow("256 bytes are shortened")
            << QString(256, u'x') << false << u"^x{246}~[0-9a-f]{8}$"_s << true;
        // Two-byte characters are never cut in half.
        QTest::newRow("shortened by whole characters")
            << QString(200, QChar(0x00E9)) << false << u"^\u00E9{123}~[0-9a-f]{8}$"_s << true;
        QTest::newRow("shortened before a surrogate pair")
            << u"x"_s + QString::fromUcs4(U"\U0001F600").repeated(100) << false
            << u"^x(\U0001F600){61}~[0-9a-f]{8}$"_s << true;
    }
    void pageCopyName()
    {
        QFETCH(QString, Source);
        QFETCH(bool, Distinct);
        QFETCH(QString, Pattern);
        QFETCH(bool, Shortened);
        bool WasShortened = !Shortened;
        const QString Name = PageCopyName(Source, Distinct, &WasShortened);
        QVERIFY2(QRegularExpression(Pattern).match(Name).hasMatch(), qPrintable(Name));
        QCOMPARE(WasShortened, Shortened);
        QVERIFY(QFile::encodeName(Name).size() <= 255);
        // The hash tells sources apart.
        if (Distinct)
            QVERIFY(PageCopyName(Source + u'x', true) != Name + u'x');
    }

    void sourcesNeedingDistinctCopies_data()
    {
        QTest::addColumn<QStringList>("Sources");
        QTest::addColumn<QStringList>("Distinct");
        QTest::newRow("no collision") << QStringList{u"a/b"_s, u"c/d"_s} << QStringList();
        QTest::newRow("slash meets its own name")
            << QStringList{u"a/b"_s, u"a_b"_s} << QStringList{u"a/b"_s};
        QTest::newRow("colon meets semicolon")
            << QStringList{u"a;b"_s, u"a:b"_s} << QStringList{u"a:b"_s};
        QTest::newRow("both mapped")
            << QStringList{u"a/b"_s, u"a\\b"_s, u"x"_s} << QStringList{u"a/b"_s, u"a\\b"_s};
        QTest::newRow("same source twice") << QStringList{u"a/b"_s, u"a/b"_s} << QStringList();
        QTest::newRow("control character")
            << QStringList{u"a\tb"_s, u"a_b"_s} << QStringList{u"a\tb"_s};
    }
    void sourcesNeedingDistinctCopies()
    {
        QFETCH(QStringList, Sources);
        QFETCH(QStringList, Distinct);
        QStringList Got = SourcesNeedingDistinctCopies(Sources).values();
        QCOMPARE(Sorted(Got), Sorted(Distinct));
    }

    void distinctCopiesDoNotOverwriteEachOther()
    {
        const QString Urls = AppDir() + u"urls"_s;
        QDir().mkpath(Urls);
        TWorkerSettings S = QuickSettings();
        S.OtherSaveUrlToFile = true;
        // Both sources map to the same plain name; each copy has its own.
        const QStringList Paths{u"/list?x=a:b"_s, u"/list?x=a;b"_s};
        for (const QString &Path : Paths) {
            TSourceContent *Item = Url(Path);
            auto *Worker = new TSourceThread(true, Item, saFetch | saParse, S);
            Worker->DistinctCopyName = true;
            QPointer<TSourceThread> Alive(Worker);
            Worker->Resume();
            QTRY_VERIFY_WITH_TIMEOUT(Alive.isNull(), 20000);
        }
        const QStringList Files = QDir(Urls).entryList(QDir::Files);
        QCOMPARE(Files.size(), 2);
        QCOMPARE(UrlToFileName(Server.Address(Paths[0])), UrlToFileName(Server.Address(Paths[1])));
        for (const QString &Path : Paths)
            QCOMPARE(ReadAll(Urls + u'/' + PageCopyName(Server.Address(Path), true)),
                     CrLfLines(THttpTestServer::ListBody()));
        QDir(Urls).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestSourceThread)
#include "tst_uSourceThread.moc"
