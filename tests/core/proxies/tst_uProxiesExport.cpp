#include "core/proxies/uProxiesExport.h"

#include "core/proxies/uProxies.h"
#include "fixtures/CliRun.h"
#include "fixtures/ProxyFarm.h"
#include "fixtures/Records.h"
#include "fixtures/helper_Proxies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened yields "(missing)", so comparing with "" proves that a file exists
// and is empty.
QByteArray ReadAll(const QString &Name)
{
    QFile F(Name);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("(missing)");
}

// A short write counts as failure. F closes on return, so the data is in place before the code
// under test looks at the file.
bool WriteAll(const QString &Name, const QByteArray &Data)
{
    QFile F(Name);
    return F.open(QIODevice::WriteOnly) && F.write(Data) == Data.size();
}

TProtocolVerdict Worked(quint32 Exit, quint32 Latency, TAnonymity Anonymity)
{
    TProtocolVerdict P;
    P.Tried = true;
    P.Exit = Exit;
    P.LatencyMs = Latency;
    P.Anonymity = Anonymity;
    return P;
}

TProtocolVerdict Failed(TCheckFailure Failure)
{
    TProtocolVerdict P;
    P.Tried = true;
    P.Failure = Failure;
    return P;
}

// Tools that take a proxy from the environment must not here.
QProcessEnvironment NoProxyEnvironment()
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const QString &Name : {u"http_proxy"_s, u"https_proxy"_s, u"all_proxy"_s, u"no_proxy"_s,
                                u"HTTP_PROXY"_s, u"HTTPS_PROXY"_s, u"ALL_PROXY"_s, u"NO_PROXY"_s})
        Env.remove(Name);
    return Env;
}

// The exit the farm's judge saw, from its page.
QByteArray JudgedExit(const QByteArray &Page)
{
    const qsizetype At = Page.indexOf("REMOTE_ADDR = ");
    return At < 0 ? QByteArray() : Page.mid(At + 14, Page.indexOf('\n', At) - At - 14);
}

} // namespace

// Four proxies of every kind a list holds: working over two protocols, failed,
// never checked, working over one; their sources' names hold what CSV must
// quote and JSON must escape.
class TestProxiesExport : public QObject
{
    Q_OBJECT

    TProxies Store;
    // Owns the rows. Each sits behind its own pointer, so its address survives growth of the
    // vector and the raw pointers in Rows stay valid.
    std::vector<std::unique_ptr<TProxyData>> Own;
    std::vector<TProxyData *> Rows;
    QTemporaryDir Dir;

    TProxyData *Add(const QString &IP, const QString &Domain, quint16 Port, const QString &Country,
                    const QString &From)
    {
        Own.push_back(std::make_unique<TProxyData>(IP, Domain, Port, Country, From, nullptr));
        Rows.push_back(Own.back().get());
        return Rows.back();
    }

    // Field name to text for each row's "proxy": what both formats must hold.
    TRecordMap Expected() const
    {
        const QStringList Fields = ExportFields();
        const QList<QStringList> Values = {
            // Its protocols differ in anonymity: the summary says so.
            {u"1.2.3.4:80"_s, u"1.2.3.4"_s, u"80"_s, u"DE"_s, u"/Lists, \"best\"/daily"_s,
             QString(), QString(), u"ok"_s, QString(), u"http,https"_s, u"120"_s,
             u"anonymous (varies)"_s, u"5.6.7.8"_s, u"FR"_s, u"working"_s, u"working"_s, QString(),
             QString(), u"150"_s, u"anonymous"_s, u"5.6.7.8"_s, u"120"_s, u"elite"_s, u"5.6.7.8"_s,
             QString(), QString(), QString(), QString(), QString(), QString(), QString(),
             QString(), u"AS15169"_s, u"Google, \"LLC\""_s},
            {u"proxy.example:3128"_s, u"proxy.example"_s, u"3128"_s, QString(),
             u"/a\\b\t\"c\"\n\u00e9\u4e2d"_s, QString(), QString(), u"refused"_s,
             u"http refused, socks5 timed out"_s, QString(), QString(), QString(), QString(),
             QString(), u"refused"_s, QString(), QString(), u"timed out"_s, QString(), QString(),
             QString(), QString(), QString(), QString(), QString(), QString(), QString(),
             QString(), QString(), QString(), QString(), QString(), QString(), QString()},
            {u"9.9.9.9:1080"_s, u"9.9.9.9"_s, u"1080"_s, u"--"_s, u"/x"_s, QString(), QString(),
             QString(), QString(), QString(), QString(), QString(), QString(), QString(),
             QString(), QString(), QString(), QString(), QString(), QString(), QString(),
             QString(), QString(), QString(), QString(), QString(), QString(), QString(),
             QString(), QString(), QString(), QString(), QString(), QString()},
            {u"8.8.8.8:1080"_s, u"8.8.8.8"_s, u"1080"_s, QString(), u"/x"_s, QString(), QString(),
             u"ok"_s, u"socks4 denied"_s, u"socks5"_s, u"40"_s, u"elite"_s, u"8.8.4.4"_s,
             QString(), QString(), QString(), u"denied"_s, u"working"_s, QString(), QString(),
             QString(), QString(), QString(), QString(), QString(), QString(), QString(), u"40"_s,
             u"elite"_s, u"8.8.4.4"_s, QString(), QString(), u"--"_s, QString()},
            // Credentials: in "proxy" as the list wrote them, and each in its field.
            {u"bob:s,ec@7.7.7.7:8080"_s, u"7.7.7.7"_s, u"8080"_s, QString(), u"/x"_s, u"bob"_s,
             u"s,ec"_s, QString(), QString(), QString(), QString(), QString(), QString(),
             QString(), QString(), QString(), QString(), QString(), QString(), QString(),
             QString(), QString(), QString(), QString(), QString(), QString(), QString(),
             QString(), QString(), QString(), QString(), QString(), QString(), QString()},
        };
        TRecordMap Map;
        for (const QStringList &V : Values) {
            QMap<QString, QString> Record;
            for (qsizetype I = 0; I < Fields.size(); ++I)
                Record.insert(Fields[I], V[I]);
            Map.insert(V[0], Record);
        }
        return Map;
    }

private slots:
    void initTestCase()
    {
        TProxyData *A = Add(u"1.2.3.4"_s, QString(), 80, u"DE"_s, u"/Lists, \"best\"/daily"_s);
        TProxyData *B =
            Add(QString(), u"proxy.example"_s, 3128, QString(), u"/a\\b\t\"c\"\n\u00e9\u4e2d"_s);
        Add(u"9.9.9.9"_s, QString(), 1080, u"--"_s, u"/x"_s);
        TProxyData *D = Add(u"8.8.8.8"_s, QString(), 1080, QString(), u"/x"_s);
        Store.SetCredentials(Add(u"7.7.7.7"_s, QString(), 8080, QString(), u"/x"_s),
                             {"bob", "s,ec", false});

        TCheckVerdict V;
        V.Of(ctHttp) = Worked(0x05060708, 150, anAnonymous);
        V.Of(ctHttps) = Worked(0x05060708, 120, anElite);
        V.Exit = 0x05060708;
        V.LatencyMs = 120;
        V.Types = ctHttp | ctHttps;
        V.Anonymity = anAnonymous;
        TAsnInfo Google;
        Google.Number = 15169;
        Google.Organisation = u"Google, \"LLC\""_s;
        Store.SetVerdict(A, V, TProxyData::CountryIdOf(u"FR"_s), TProxyData::NetworkIdOf(Google));

        TCheckVerdict F;
        F.Of(ctHttp) = Failed(cfRefused);
        F.Of(ctSocks5) = Failed(cfTimedOut);
        F.Failure = cfRefused;
        Store.SetVerdict(B, F);

        TCheckVerdict S;
        S.Of(ctSocks4) = Failed(cfDenied);
        S.Of(ctSocks5) = Worked(0x08080404, 40, anElite);
        S.Exit = 0x08080404;
        S.LatencyMs = 40;
        S.Types = ctSocks5;
        S.Anonymity = anElite;
        Store.SetVerdict(D, S, 0, TProxyData::NetworkFailedId);
        QVERIFY(Dir.isValid());
    }

    void recordsHoldEveryFieldInBothForms()
    {
        const QByteArray Csv = ExportCsv(Rows, Store);
        const QByteArray Json = ExportJson(Rows, Store);
        TRecordMap FromCsv;
        TRecordMap FromJson;
        QString Error;
        QVERIFY2(CsvRecords(Csv, u"proxy"_s, FromCsv, &Error), qPrintable(Error));
        QVERIFY2(JsonRecords(Json, u"proxy"_s, FromJson, &Error), qPrintable(Error));
        const TRecordMap Want = Expected();
        for (auto It = Want.cbegin(); It != Want.cend(); ++It)
            for (auto F = It->cbegin(); F != It->cend(); ++F) {
                const QString Where = It.key() + u' ' + F.key();
                QVERIFY2(FromCsv[It.key()].value(F.key()) == F.value(), qPrintable(Where));
                // A lookup that found nothing is "--" in CSV and null in JSON.
                const QString InJson = F.value() == u"--"_s ? QString() : F.value();
                QVERIFY2(FromJson[It.key()].value(F.key()) == InJson, qPrintable(Where));
                QVERIFY2(FromJson[It.key()].contains(F.key()), qPrintable(Where));
            }
        QCOMPARE(FromCsv.size(), 5);
        QCOMPARE(FromJson.size(), 5);

        // The forms themselves: the header and the rows in the order given,
        // quoting only where needed, JSON escapes, numbers and nulls.
        QVERIFY(
            Csv.startsWith(QByteArray(ExportFields().join(u',').toLatin1() + "\r\n1.2.3.4:80,")));
        QVERIFY2(Csv.contains(",DE,\"/Lists, \"\"best\"\"/daily\",,,ok,,\"http,https\",120,"),
                 Csv.constData());
        QVERIFY(Csv.indexOf("9.9.9.9:1080") < Csv.indexOf("8.8.8.8:1080"));
        QVERIFY2(
            Json.contains(QByteArray(R"("from": "/a\\b\t\"c\"\n)" + u"\u00e9\u4e2d\""_s.toUtf8())),
            Json.constData());
        QVERIFY(Json.contains(R"("port": 80, "country": "DE")"));
        QVERIFY(Json.contains(R"("latency": 120,)"));
        QVERIFY(Json.contains(R"("proxy": "9.9.9.9:1080", "host": "9.9.9.9", "port": 1080, )"
                              R"("country": null, "from": "/x", "user": null, "password": null, )"
                              R"("status": null)"));

        // Records written one at a time, as the command line prints them, are
        // the same bytes.
        for (const TListFormat F : {TListFormat::Csv, TListFormat::Json}) {
            TRecordWriter Writer(F, ExportFields());
            QByteArray One = Writer.Begin();
            for (const TProxyData *P : Rows)
                One += Writer.Record(ExportValues(P, Store));
            QCOMPARE(One + Writer.End(), F == TListFormat::Csv ? Csv : Json);
        }

        QCOMPARE(ExportCsv({}, Store), ExportFields().join(u',').toLatin1() + "\r\n");
        QCOMPARE(ExportJson({}, Store), "[]\n");
        QCOMPARE(ExportText({Rows[2], Rows[0], Rows[1]}),
                 "9.9.9.9:1080\r\n1.2.3.4:80\r\nproxy.example:3128\r\n");
        // Text keeps the credentials in the form the list gave.
        QCOMPARE(ExportText({Rows[4]}, &Store), "bob:s,ec@7.7.7.7:8080\r\n");
        Store.SetCredentials(Rows[4], {"bob", "s,ec", true});
        QCOMPARE(ExportText({Rows[4]}, &Store), "7.7.7.7:8080:bob:s,ec\r\n");
        Store.SetCredentials(Rows[4], {"bob", "s,ec", false});
    }

    // A cell a spreadsheet would run as a formula is written as text; quoting
    // still follows the cell as written.
    void formulaCellsAreNeutralised_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("cell");
        QTest::newRow("=") << u"=HYPERLINK(\"http://x\")"_s << QByteArray("\"'=HYPERLINK(\"\"http://x\"\")\"");
        QTest::newRow("+") << u"+1+1"_s << QByteArray("'+1+1");
        QTest::newRow("-") << u"-2+3+cmd|' /C calc'!A0"_s << QByteArray("'-2+3+cmd|' /C calc'!A0");
        QTest::newRow("@") << u"@SUM(A1:A9)"_s << QByteArray("'@SUM(A1:A9)");
        QTest::newRow("with a comma") << u"=1,2"_s << QByteArray("\"'=1,2\"");
        QTest::newRow("inside is fine") << u"/a=b+c"_s << QByteArray("/a=b+c");
        QTest::newRow("unknown country") << u"--"_s << QByteArray("--");
        QTest::newRow("blank first") << u" =1"_s << QByteArray("\" =1\"");
    }
    void formulaCellsAreNeutralised()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, cell);
        TRecordWriter Writer(TListFormat::Csv, {u"a"_s, u"b"_s});
        QCOMPARE(Writer.Record({value, u"x"_s}), cell + ",x\r\n");
    }

    // A long list goes out a block of rows at a time, the same bytes as the
    // whole export; a failing sink stops it at once.
    void recordsGoOutInBlocks()
    {
        std::vector<TProxyData *> Long;
        for (size_t I = 0; I < 2 * RecordsPerBlock + 5; ++I)
            Long.push_back(Rows[I % Rows.size()]);
        for (const TListFormat F : {TListFormat::Csv, TListFormat::Json}) {
            QByteArray All;
            int Blocks = 0;
            qsizetype Largest = 0;
            QVERIFY(PutRecords(F, Long, Store, [&](const QByteArray &Block) {
                ++Blocks;
                Largest = std::max(Largest, Block.size());
                All += Block;
                return true;
            }));
            QCOMPARE(All, ExportRows(F, Long, Store));
            QCOMPARE(Blocks, 4); // three of rows, then the end
            QVERIFY(Largest < All.size() / 2);
            int Calls = 0;
            QVERIFY(!PutRecords(F, Long, Store, [&](const QByteArray &) { return ++Calls < 2; }));
            QCOMPARE(Calls, 2);
        }
    }

    // Plain text is the saved list's form, whichever way it is asked for.
    void textIsTheSavedList()
    {
        TProxies Shown;
        TProxyRecList List = Records({u"10.0.0.1:8080"_s, u"a.example:3128"_s, u"10.0.0.2:1"_s});
        qint32 Found = 0;
        qint32 Allowed = 0;
        Shown.AddFound(List, nullptr, Found, Allowed);
        const QByteArray Text = "10.0.0.1:8080\r\na.example:3128\r\n10.0.0.2:1\r\n";
        QCOMPARE(Shown.ExportData(emShown), Text);
        QCOMPARE(ExportRows(TListFormat::Text, Shown.Proxies(), Shown), Text);
        const QString Name = Dir.filePath(u"list.txt"_s);
        QString Error;
        QVERIFY2(SaveRows(Name, TListFormat::Text, Shown.Proxies(), Shown, &Error),
                 qPrintable(Error));
        QCOMPARE(ReadAll(Name), Text);
        for (const TListFormat F : {TListFormat::Csv, TListFormat::Json}) {
            // The same file is saved over each time, so a match also proves that nothing of the
            // previous format is left behind.
            QVERIFY2(SaveRows(Name, F, Rows, Store, &Error), qPrintable(Error));
            QCOMPARE(ReadAll(Name), ExportRows(F, Rows, Store));
        }
        // The folder "none" does not exist, so the save must fail and name the path in its error.
        QVERIFY(!SaveRows(Dir.filePath(u"none/list.txt"_s), TListFormat::Csv, Rows, Store, &Error));
        QVERIFY2(Error.contains(u"none/list.txt"_s), qPrintable(Error));
    }

    void oneFilePerProtocolOfTheProxiesThatWorkOverIt()
    {
        const QString Folder = Dir.filePath(u"by-protocol"_s);
        QVERIFY(QDir().mkpath(Folder));
        // An older list of a protocol that nothing works over now goes too.
        QVERIFY(WriteAll(Folder + u"/socks4.txt"_s, "old\r\n"));
        QString Error;
        QStringList Written;
        QVERIFY2(SaveByProtocol(Folder, Rows, Store, &Error, &Written), qPrintable(Error));
        QCOMPARE(ProtocolFileNames(),
                 (QStringList{u"http.txt"_s, u"https.txt"_s, u"socks4.txt"_s, u"socks5.txt"_s}));
        // The count includes socks4.txt, which is written empty because no row works over socks4.
        QCOMPARE(Written.size(), 4);
        QCOMPARE(ReadAll(Folder + u"/http.txt"_s), "1.2.3.4:80\r\n");
        QCOMPARE(ReadAll(Folder + u"/https.txt"_s), "1.2.3.4:80\r\n");
        QCOMPARE(ReadAll(Folder + u"/socks4.txt"_s), "");
        QCOMPARE(ReadAll(Folder + u"/socks5.txt"_s), "8.8.8.8:1080\r\n");

        // One file that cannot be written: none of the four is replaced.
        QVERIFY(QFile::remove(Folder + u"/socks4.txt"_s));
        // A folder now holds the name socks4.txt, so that list cannot be put in place. It is third
        // of the four names, which would expose a save that replaces files one by one.
        QVERIFY(QDir().mkpath(Folder + u"/socks4.txt"_s));
        QVERIFY(WriteAll(Folder + u"/http.txt"_s, "old http\r\n"));
        QVERIFY(!SaveByProtocol(Folder, Rows, Store, &Error));
        QVERIFY2(Error.contains(u"socks4.txt"_s), qPrintable(Error));
        QCOMPARE(ReadAll(Folder + u"/http.txt"_s), "old http\r\n");
        // The three are the http, https and socks5 lists; the socks4.txt folder is not counted as
        // a file. Hidden entries are included so that a leftover temporary file would raise the
        // count.
        QCOMPARE(QDir(Folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
        QVERIFY(!SaveByProtocol(Dir.filePath(u"no-such-folder"_s), Rows, Store, &Error));
    }

    // Links planted in the chosen folder are never written through: the save
    // is refused, the link's target stays as it was and a dangling one is
    // not created.
    void oneFilePerProtocolNeverWritesThroughALink()
    {
        const QString Folder = Dir.filePath(u"planted"_s);
        QVERIFY(QDir().mkpath(Folder));
        const QString Victim = Dir.filePath(u"victim"_s);
        const QString Elsewhere = Dir.filePath(u"elsewhere"_s);
        QVERIFY(WriteAll(Victim, "precious\n"));
        QString Error;
        QVERIFY(QFile::link(Elsewhere, Folder + u"/socks5.txt"_s));
        QVERIFY(!SaveByProtocol(Folder, Rows, Store, &Error));
        QVERIFY2(Error.contains(u"socks5.txt"_s), qPrintable(Error));
        QVERIFY(!QFileInfo::exists(Elsewhere));
        QVERIFY(QFile::remove(Folder + u"/socks5.txt"_s));

        QVERIFY(QFile::link(Victim, Folder + u"/http.txt"_s));
        QVERIFY(!SaveByProtocol(Folder, Rows, Store, &Error));
        QVERIFY2(Error.contains(u"http.txt"_s), qPrintable(Error));
        QCOMPARE(ReadAll(Victim), "precious\n");
        // Nothing else was left in the folder.
        QCOMPARE(QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot),
                 QStringList{u"http.txt"_s});
    }

    // A line per protocol a proxy works over (https folded into http), http
    // for one never checked, nothing for one that failed; credentials
    // percent-encoded in a URL, words in proxychains, left out of a PAC file,
    // which lists only what worked, fastest first.
    void toolForms()
    {
        QCOMPARE(ExportRows(TListFormat::Url, Rows, Store),
                 "http://1.2.3.4:80\nhttp://9.9.9.9:1080\nsocks5://8.8.8.8:1080\n"
                 "http://bob:s%2Cec@7.7.7.7:8080\n");
        const QByteArray Chains = ExportRows(TListFormat::Proxychains, Rows, Store);
        QVERIFY2(Chains.endsWith("\n[ProxyList]\nhttp 1.2.3.4 80\nhttp 9.9.9.9 1080\n"
                                 "socks5 8.8.8.8 1080\nhttp 7.7.7.7 8080 bob s,ec\n"),
                 Chains.constData());
        QVERIFY(Chains.contains("random_chain\nchain_len = 1\n"));
        QVERIFY(ExportRows(TListFormat::Pac, Rows, Store)
                    .contains("return \"SOCKS5 8.8.8.8:1080; PROXY 1.2.3.4:80\";"));
        QVERIFY(ExportRows(TListFormat::Pac, Rows, Store, true)
                    .contains("return \"SOCKS5 8.8.8.8:1080; PROXY 1.2.3.4:80; DIRECT\";"));

        // IPv6 hosts bracketed where a port follows; proxychains takes them bare.
        TProxies Six;
        TProxyData P(u"2001:db8::1"_s, QString(), 3128, QString(), u"/x"_s, nullptr);
        TCheckVerdict V;
        V.Of(ctSocks4) = Worked(1, 30, anElite);
        V.Exit = 1;
        V.LatencyMs = 30;
        V.Types = ctSocks4;
        Six.SetVerdict(&P, V);
        QCOMPARE(ExportUrls({&P}, Six), "socks4://[2001:db8::1]:3128\n");
        QVERIFY(ExportProxychains({&P}, Six).endsWith("\nsocks4 2001:db8::1 3128\n"));
        QVERIFY(ExportPac({&P}, Six).contains("return \"SOCKS [2001:db8::1]:3128\";"));

        // Saved through the same path as the other forms.
        QString Error;
        const QString Name = Dir.filePath(u"list.pac"_s);
        QVERIFY2(SaveRows(Name, TListFormat::Pac, Rows, Store, &Error, true), qPrintable(Error));
        QCOMPARE(ReadAll(Name), ExportPac(Rows, Store, true));
    }

    // Each form read by the tool it is for, against the loopback farm: curl
    // takes every url line, proxychains4 the written file, node the PAC file.
    void toolsReadTheirForms()
    {
        TProxyFarm Farm;
        QString Error;
        QVERIFY2(Farm.Start(&Error), qPrintable(Error));
        TProxies Farmed;
        std::vector<std::unique_ptr<TProxyData>> Kept;
        std::vector<TProxyData *> Listed;
        const auto Put = [&](TFarmKind Kind, TCheckTypes Types, quint32 Latency, int N = 0) {
            const QString Address = QString::fromLatin1(Farm.Address(Kind, N));
            Kept.push_back(std::make_unique<TProxyData>(
                Address.section(u':', 0, 0), QString(), quint16(Address.section(u':', 1).toUInt()),
                QString(), u"/farm"_s, nullptr));
            TProxyData *P = Kept.back().get();
            Listed.push_back(P);
            if (Types == 0)
                return P;
            TCheckVerdict V;
            for (const TCheckType Type : CheckTypeOrder)
                V.Of(Type) = (Types & Type) ? Worked(1, Latency, anElite) : Failed(cfRefused);
            V.Types = Types;
            V.Exit = 1;
            V.LatencyMs = Latency;
            Farmed.SetVerdict(P, V);
            return P;
        };
        Put(fkConnect, ctHttp | ctHttps, 50);
        Put(fkSocks4, ctSocks4, 30);
        Put(fkSocks5, ctSocks5, 10);
        Farmed.SetCredentials(Put(fkAuth, ctHttp | ctHttps, 20), {"farm", "secret", false});
        // Forwarding alone: no tunnel for proxychains.
        Put(fkElite, ctHttp, 5);
        // Never checked: http, in the lists but not in the PAC file.
        Put(fkConnect, 0, 0, 1);
        // Failed: nowhere.
        Put(fkRefused, 0, 0);
        Farmed.SetVerdict(Listed.back(), TCheckVerdict());
        const QSet<QByteArray> Tunnels = {TProxyFarm::Host(fkConnect), TProxyFarm::Host(fkSocks4),
                                          TProxyFarm::Host(fkSocks5), TProxyFarm::Host(fkAuth),
                                          TProxyFarm::Host(fkConnect, 1)};
        const QSet<QByteArray> Exits = Tunnels + QSet<QByteArray>{TProxyFarm::Host(fkElite)};
        const QProcessEnvironment Env = NoProxyEnvironment();

        const QByteArrayList Urls = ExportUrls(Listed, Farmed).trimmed().split('\n');
        QCOMPARE(Urls.size(), 6);
        QSet<QByteArray> Seen;
        for (const QByteArray &Url : Urls) {
            const TCliRun Run = RunProgram(u"/usr/bin/curl"_s,
                                           {u"-sS"_s, u"-f"_s, u"-m"_s, u"15"_s, u"-x"_s,
                                            QString::fromLatin1(Url), Farm.JudgeUrl()},
                                           {}, 30000, Env);
            QVERIFY2(Run.ExitCode == 0, QByteArray(Url + ": " + Run.Err).constData());
            Seen.insert(JudgedExit(Run.Out));
        }
        QCOMPARE(Seen, Exits);

        if (QFileInfo::exists(u"/usr/bin/proxychains4"_s)) {
            // One proxy of the list a run: each run leaves by one of them,
            // the one that wants credentials included.
            const QString Config = Dir.filePath(u"farm.conf"_s);
            QVERIFY(SaveRows(Config, TListFormat::Proxychains, Listed, Farmed, &Error));
            Seen.clear();
            for (int I = 0; I < 12; ++I) {
                const TCliRun Run = RunProgram(
                    u"/usr/bin/proxychains4"_s,
                    {u"-q"_s, u"-f"_s, Config, u"/usr/bin/curl"_s, u"-sS"_s, u"-f"_s, u"-m"_s,
                     u"15"_s, Farm.JudgeUrl()},
                    {}, 30000, Env);
                QVERIFY2(Run.ExitCode == 0, QByteArray(Run.Err + Run.Out).constData());
                Seen.insert(JudgedExit(Run.Out));
            }
            QVERIFY(Tunnels.contains(Seen));
            QVERIFY(!ReadAll(Config).contains(TProxyFarm::Host(fkElite)));
        }

        const QString Node = QStandardPaths::findExecutable(u"node"_s);
        if (Node.isEmpty())
            QSKIP("node is not installed");
        for (const bool Direct : {false, true}) {
            const QString Pac = Dir.filePath(u"farm.pac"_s);
            QVERIFY(SaveRows(Pac, TListFormat::Pac, Listed, Farmed, &Error, Direct));
            const TCliRun Run = RunProgram(
                Node,
                {u"-e"_s,
                 u"eval(require('fs').readFileSync(process.argv[1], 'utf8'));\n"
                 "for (const u of process.argv.slice(2))\n"
                 "  console.log(FindProxyForURL(u, new URL(u).hostname));"_s,
                 Pac, u"http://example.com/"_s, u"https://[::1]:8443/x?y"_s, Farm.JudgeUrl()},
                {}, 30000, Env);
            QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
            const QByteArray Order = "PROXY " + Farm.Address(fkElite) + "; SOCKS5 " +
                                     Farm.Address(fkSocks5) + "; PROXY " +
                                     Farm.Address(fkAuth) + "; SOCKS " + Farm.Address(fkSocks4) +
                                     "; PROXY " + Farm.Address(fkConnect) +
                                     (Direct ? "; DIRECT" : "");
            QCOMPARE(Run.Out, Order + '\n' + Order + '\n' + Order + '\n');
        }
    }

    void formatNames()
    {
        for (const TListFormat F : {TListFormat::Text, TListFormat::Csv, TListFormat::Json,
                                    TListFormat::Url, TListFormat::Proxychains, TListFormat::Pac}) {
            TListFormat Back = TListFormat::Text;
            QVERIFY(ParseListFormat(ListFormatName(F), Back));
            QCOMPARE(Back, F);
        }
        QCOMPARE(ListFormatSuffix(TListFormat::Json), u".json"_s);
        QCOMPARE(ListFormatSuffix(TListFormat::Proxychains), u".conf"_s);
        QCOMPARE(ListFormatSuffix(TListFormat::Pac), u".pac"_s);
        TListFormat Unchanged = TListFormat::Json;
        for (const QString &Bad : {u"CSV"_s, u""_s, u"xml"_s, u"text"_s})
            QVERIFY2(!ParseListFormat(Bad, Unchanged) && Unchanged == TListFormat::Json,
                     qPrintable(Bad));
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestProxiesExport)
#include "tst_uProxiesExport.moc"
