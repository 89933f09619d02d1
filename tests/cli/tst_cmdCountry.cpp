#include "core/filters/GeoIP.h"
#include "fixtures/CliRun.h"

#include "fixtures/GeoIPOracle.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/MmdbWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <signal.h>

namespace {

TCliRun RunCli(const QStringList &Args, const QByteArray &Input = QByteArray(),
               const QString &Program = QStringLiteral(VEXLUNE_CLI))
{
    return RunProgram(Program, QStringList{QStringLiteral("country")} + Args, Input);
}

// What the command must print for Text, from the C library's inet_addr and
// libgeoip: the code of libgeoip's index in our table, "--" when there is none.
QByteArray ExpectedCode(const TGeoIPOracle &Oracle, const QByteArray &Text)
{
    const in_addr_t Address = inet_addr(Text.constData());
    if (Address == INADDR_NONE || Address == 0)
        return "--";
    const int Id = Oracle.IdByNumber(ntohl(Address));
    if (Id <= 0 || Id >= TGeoIP::CountryCount)
        return "--";
    return TGeoIP::CountryCode(Id).toLatin1();
}

} // namespace

class TestCmdCountry : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir Dir;

// The real database and libgeoip answer for the tests that compare.
#ifdef VEXLUNE_GEOIP_ORACLE
#define REQUIRE_REAL_DATABASE()                                                                    \
    if (!QFile::exists(RealDatabasePath()))                                                        \
    QSKIP("geoip-database is not installed")
#else
#define REQUIRE_REAL_DATABASE() QSKIP("libgeoip is not installed")
#endif

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
    }

    void linesOfStandardInputMatchLibGeoIP()
    {
        REQUIRE_REAL_DATABASE();
        TGeoIPOracle Oracle(RealDatabasePath());
        QVERIFY(Oracle.IsOpen());
        QRandomGenerator Random(777);
        QList<QByteArray> Lines;
        for (int I = 0; I < 20000; ++I) {
            const quint32 N = Random.generate();
            Lines.append(QByteArray::number(N >> 24) + '.' + QByteArray::number(N >> 16 & 0xFF) + '.' +
                         QByteArray::number(N >> 8 & 0xFF) + '.' + QByteArray::number(N & 0xFF));
        }
        Lines << "010.001.002.003" << "8.8.8.8 trailing words" << "127.1" << "0x08080808"
              << "proxy.example.com" << "" << "999.1.1.1" << "0.0.0.0" << "255.255.255.255"
              << " 8.8.8.8"
              << "193.0.6.139\r"   // a CR LF line end
              << "81.2.69.160"; // the last line without a line break
        const QByteArray Input = Lines.join('\n');

        const TCliRun Run = RunCli({QStringLiteral("--db"), RealDatabasePath()}, Input);
        QCOMPARE(Run.ExitCode, 0);
        QVERIFY(Run.Err.isEmpty());
        const QList<QByteArray> Output = Run.Out.split('\n');
        QCOMPARE(Output.size(), Lines.size() + 1);
        QVERIFY(Output.last().isEmpty());
        int Found = 0;
        for (qsizetype I = 0; I < Lines.size(); ++I) {
            QByteArray Shown = Lines.at(I);
            Shown.replace("\r", "");
            const QByteArray Expected = Shown + '\t' + ExpectedCode(Oracle, Lines.at(I));
            QVERIFY2(Output.at(I) == Expected, QByteArray(Output.at(I) + " instead of " + Expected).constData());
            Found += !Expected.endsWith("--");
        }
        QVERIFY(Found > Lines.size() / 2);
    }

    void argumentsAreLookedUpInOrder()
    {
        REQUIRE_REAL_DATABASE();
        TGeoIPOracle Oracle(RealDatabasePath());
        const QList<QByteArray> Addresses = {"193.0.6.139", "example.com", "8.8.8.8", "0.0.0.0"};
        QStringList Args = {QStringLiteral("--db"), RealDatabasePath()};
        QByteArray Expected;
        for (const QByteArray &Address : Addresses) {
            Args.append(QString::fromLatin1(Address));
            Expected += Address + '\t' + ExpectedCode(Oracle, Address) + '\n';
        }
        const TCliRun Run = RunCli(Args, "1.2.3.4\n");
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, Expected);
        QVERIFY(Expected.startsWith("193.0.6.139\tNL\n")); // the address is well known
    }

    void unusableDatabaseIsNamedAndExitsWithOne_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("missing") << Dir.filePath(QStringLiteral("nowhere/geoip.dat"));
        QTest::newRow("directory") << Dir.path();
    }
    void unusableDatabaseIsNamedAndExitsWithOne()
    {
        QFETCH(QString, fileName);
        const TCliRun Run = RunCli({QStringLiteral("--db"), fileName, QStringLiteral("8.8.8.8")});
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY(Run.Out.isEmpty());
        QVERIFY2(Run.Err.contains(fileName.toLocal8Bit()), Run.Err.constData());
    }

    void defaultDatabaseIsGeoipDatBesideTheProgramElseTheSystemOne()
    {
        REQUIRE_REAL_DATABASE();
        // A copy of the program in a folder of its own.
        QTemporaryDir AppDir;
        QVERIFY(AppDir.isValid());
        const QString Program = AppDir.filePath(QStringLiteral("vexlune-cli"));
        QVERIFY(QFile::copy(QStringLiteral(VEXLUNE_CLI), Program));

        // No geoip.dat beside it: the installed database answers.
        TCliRun Run = RunCli({QStringLiteral("8.8.8.8")}, QByteArray(), Program);
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, QByteArray("8.8.8.8\tUS\n"));

        // geoip.dat beside it wins: a one-node tree that puts every address in
        // the United Kingdom (index 77).
        QFile Own(AppDir.filePath(QStringLiteral("geoip.dat")));
        QVERIFY(Own.open(QIODevice::WriteOnly));
        Own.write(QByteArray::fromHex("4dffff4dffff"));
        Own.close();
        Run = RunCli({QStringLiteral("8.8.8.8")}, QByteArray(), Program);
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, QByteArray("8.8.8.8\tGB\n"));

        // --db still wins over both.
        Run = RunCli({QStringLiteral("--db"), RealDatabasePath(), QStringLiteral("8.8.8.8")},
                     QByteArray(), Program);
        QCOMPARE(Run.Out, QByteArray("8.8.8.8\tUS\n"));
    }

    void damagedDatabaseAnswersEveryAddress()
    {
        QRandomGenerator Random(5);
        QByteArray Garbage(5000, 0);
        for (char &C : Garbage)
            C = char(Random.bounded(256));
        const QString FileName = Dir.filePath(QStringLiteral("damaged.dat"));
        QFile File(FileName);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(Garbage);
        File.close();

        QByteArray Input;
        for (int I = 0; I < 2000; ++I)
            Input += QByteArray::number(Random.bounded(256)) + '.' + QByteArray::number(Random.bounded(256)) +
                     ".1.1\n";
        const TCliRun Run = RunCli({QStringLiteral("--db"), FileName}, Input);
        QCOMPARE(Run.ExitCode, 0);
        const QList<QByteArray> Output = Run.Out.split('\n');
        QCOMPARE(Output.size(), 2001);
        const QList<QByteArray> Addresses = Input.split('\n');
        for (int I = 0; I < 2000; ++I) {
            const QList<QByteArray> Fields = Output.at(I).split('\t');
            QCOMPARE(Fields.size(), 2);
            QCOMPARE(Fields.at(0), Addresses.at(I));
            bool Known = Fields.at(1) == "--";
            for (int Index = 1; Index < TGeoIP::CountryCount && !Known; ++Index)
                Known = TGeoIP::CountryCode(Index).toLatin1() == Fields.at(1);
            QVERIFY2(Known, Output.at(I).constData());
        }
    }

    void controlCharactersOfTheAddressesNeverReachTheTerminal()
    {
        // A one-node tree: every address is in the United Kingdom.
        const QString FileName = Dir.filePath(QStringLiteral("gb.dat"));
        QFile File(FileName);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(QByteArray::fromHex("4dffff4dffff"));
        File.close();
        const TCliRun FromInput =
            RunCli({QStringLiteral("--db"), FileName}, "8.8.8.8\x1b[2J\n\x1b]0;owned\x07\r\n");
        QCOMPARE(FromInput.ExitCode, 0);
        QVERIFY2(FromInput.Out.startsWith("8.8.8.8?[2J\t"), FromInput.Out.constData());
        QVERIFY2(FromInput.Out.contains("\n?]0;owned?\t"), FromInput.Out.constData());
        QCOMPARE(FromInput.Out.count('\n'), 2);
        const TCliRun FromArgument =
            RunCli({QStringLiteral("--db"), FileName, QStringLiteral("1.2.3.4\u009b31m")});
        QCOMPARE(FromArgument.ExitCode, 0);
        QVERIFY2(FromArgument.Out.startsWith("1.2.3.4?31m\t"), FromArgument.Out.constData());
    }

    void badOptionsExitWithOne_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--db without a file") << QStringList{QStringLiteral("--db")};
        QTest::newRow("--db with an empty name") << QStringList{QStringLiteral("--db="), QStringLiteral("8.8.8.8")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--database"), QStringLiteral("x")};
        QTest::newRow("--update with addresses") << QStringList{QStringLiteral("--update"), QStringLiteral("8.8.8.8")};
    }
    void badOptionsExitWithOne()
    {
        QFETCH(QStringList, args);
        const TCliRun Run = RunCli(args);
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY(Run.Out.isEmpty());
        QVERIFY(!Run.Err.isEmpty());
    }

    void maxMindDatabaseAnswersIPv4AndIPv6()
    {
        TMmdbWriter Writer;
        Writer.Insert(QStringLiteral("8.8.8.0/24"), TMmdbWriter::CountryRecord("US"));
        Writer.Insert(QStringLiteral("2a00:1450::/32"), TMmdbWriter::FlatCountryRecord("IE"));
        const QString FileName = Dir.filePath(QStringLiteral("both.mmdb"));
        QVERIFY(WriteTestFile(FileName, Writer.Build()));
        const TCliRun Run = RunCli({QStringLiteral("--geoip"), FileName, QStringLiteral("--info")},
                                   "8.8.8.8\n8.8.9.1\n2a00:1450:4001::1\n::8.8.8.8\nexample.com\n");
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, QByteArray("8.8.8.8\tUS\n8.8.9.1\t--\n2a00:1450:4001::1\tIE\n::8.8.8.8\tUS\n"
                                     "example.com\t--\n"));
        QVERIFY2(Run.Err.contains(QByteArray("Country database: " + FileName.toLocal8Bit() + " (built 2023-11-14)")),
                 Run.Err.constData());
    }

    void networkDatabaseAddsNumberAndOrganisation()
    {
        TMmdbWriter Country;
        Country.Insert(QStringLiteral("8.8.8.0/24"), TMmdbWriter::CountryRecord("US"));
        const QString CountryName = Dir.filePath(QStringLiteral("c.mmdb"));
        QVERIFY(WriteTestFile(CountryName, Country.Build()));
        TMmdbWriter Asn;
        Asn.DatabaseType = "GeoLite2-ASN";
        Asn.Insert(QStringLiteral("8.8.8.0/24"),
                   TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(15169)},
                                     {"autonomous_system_organization", TMmdbWriter::Text("Google\tLLC")}}));
        Asn.Insert(QStringLiteral("2001:4860::/32"),
                   TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(15169)}}));
        const QString AsnName = Dir.filePath(QStringLiteral("a.mmdb"));
        QVERIFY(WriteTestFile(AsnName, Asn.Build()));
        TCliRun Run = RunCli({QStringLiteral("--db"), CountryName, QStringLiteral("--asn"), AsnName,
                              QStringLiteral("--info")},
                             "8.8.8.8\n2001:4860::1\n9.9.9.9\nexample.com\n");
        QCOMPARE(Run.ExitCode, 0);
        // A tab inside the organisation would start a field: it shows as "?".
        QCOMPARE(Run.Out, QByteArray("8.8.8.8\tUS\tAS15169\tGoogle?LLC\n2001:4860::1\t--\tAS15169\t\n"
                                     "9.9.9.9\t--\t--\t\nexample.com\t--\t--\t\n"));
        QVERIFY2(Run.Err.contains(QByteArray("Network database: " + AsnName.toLocal8Bit())), Run.Err.constData());
        // Each file chosen as the other kind: a refusal that says so.
        Run = RunCli({QStringLiteral("--db"), CountryName, QStringLiteral("--asn"), CountryName,
                      QStringLiteral("8.8.8.8")});
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY2(Run.Err.contains("not a network (ASN) database (it holds country data"), Run.Err.constData());
        Run = RunCli({QStringLiteral("--db"), AsnName, QStringLiteral("8.8.8.8")});
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY2(Run.Err.contains("not a country database (it holds network data"), Run.Err.constData());
    }

    // The update in a copy of the program, whose folder holds its files.
    void updateReplacesCountryMmdbOnlyWithACheckedFile()
    {
        QTemporaryDir App;
        QVERIFY(App.isValid());
        const QString Program = App.filePath(QStringLiteral("vexlune-cli"));
        QVERIFY(QFile::copy(QStringLiteral(VEXLUNE_CLI), Program));
        const auto Database = [](const QByteArray &Code) {
            TMmdbWriter W;
            W.Insert(QStringLiteral("0.0.0.0/1"), TMmdbWriter::CountryRecord(Code));
            W.Insert(QStringLiteral("128.0.0.0/1"), TMmdbWriter::CountryRecord(Code));
            return W.Build();
        };
        const QByteArray Good = Database("NZ");
        THttpTestServer Server;
        QVERIFY(Server.Start());
        Server.AddStatic("/good.mmdb", 200, "OK", Good);
        Server.AddStatic("/bad.mmdb", 200, "OK", Good.left(Good.size() - 30));
        Server.AddRoute("/slow.mmdb", [&Good](const TTestRequest &, TTestReply &Reply) {
            Reply.Send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(Good.size()) + "\r\n\r\n" +
                       Good.left(10));
            for (qsizetype I = 10; I < Good.size() && Reply.Sleep(200); ++I)
                Reply.Send(Good.mid(I, 1));
        });
        const auto Lookup = [&Program] {
            return RunProgram(Program, {QStringLiteral("country"), QStringLiteral("8.8.8.8")}).Out;
        };
        const auto Update = [&](const QString &Path) {
            return RunProgram(Program, {QStringLiteral("country"), QStringLiteral("--update"),
                                        QStringLiteral("--url"), Server.Url(Path)});
        };

        TCliRun Run = Update(QStringLiteral("/good.mmdb"));
        QCOMPARE(Run.ExitCode, 0);
        QVERIFY2(Run.Err.contains("Country database updated: "), Run.Err.constData());
        QCOMPARE(Lookup(), QByteArray("8.8.8.8\tNZ\n"));

        Run = Update(QStringLiteral("/bad.mmdb"));
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY2(Run.Err.contains("is not usable"), Run.Err.constData());
        QCOMPARE(Lookup(), QByteArray("8.8.8.8\tNZ\n"));

        // Ctrl+C in the middle of the download.
        QProcess Slow;
        Slow.start(Program, {QStringLiteral("country"), QStringLiteral("--update"), QStringLiteral("--url"),
                             Server.Url(QStringLiteral("/slow.mmdb"))});
        QVERIFY(Slow.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(Server.RequestCount("/slow.mmdb") == 1, 20000);
        QTest::qWait(300);
        ::kill(pid_t(Slow.processId()), SIGINT);
        QVERIFY(Slow.waitForFinished(20000));
        QCOMPARE(Slow.exitCode(), 130);
        QVERIFY2(Slow.readAllStandardError().contains("was stopped"), "no word of the stop");
        QCOMPARE(Lookup(), QByteArray("8.8.8.8\tNZ\n"));
        QCOMPARE(QDir(App.path()).entryList({QStringLiteral("country.mmdb*")}, QDir::Files),
                 QStringList{QStringLiteral("country.mmdb")});

        // The network database beside it, by the same road.
        TMmdbWriter Asn;
        Asn.DatabaseType = "asn ipv4";
        Asn.IPVersion = 4;
        for (const QString &Half : {QStringLiteral("0.0.0.0/1"), QStringLiteral("128.0.0.0/1")})
            Asn.Insert(Half, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(15169)},
                                               {"autonomous_system_organization", TMmdbWriter::Text("Google LLC")}}));
        Server.AddStatic("/asn.mmdb", 200, "OK", Asn.Build());
        Run = RunProgram(Program, {QStringLiteral("country"), QStringLiteral("--update-network"),
                                   QStringLiteral("--url"), Server.Url(QStringLiteral("/good.mmdb"))});
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY2(Run.Err.contains("not a network (ASN) database"), Run.Err.constData());
        Run = RunProgram(Program, {QStringLiteral("country"), QStringLiteral("--update-network"),
                                   QStringLiteral("--url"), Server.Url(QStringLiteral("/asn.mmdb"))});
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QVERIFY2(Run.Err.contains(QByteArray("Network database updated: " + App.filePath(QStringLiteral("asn.mmdb")).toLocal8Bit())),
                 Run.Err.constData());
        QCOMPARE(RunProgram(Program, {QStringLiteral("country"), QStringLiteral("--asn"), QStringLiteral("-"),
                                      QStringLiteral("8.8.8.8")})
                     .Out,
                 QByteArray("8.8.8.8\tNZ\tAS15169\tGoogle LLC\n"));
        Server.Stop();
    }
};

QTEST_GUILESS_MAIN(TestCmdCountry)
#include "tst_cmdCountry.moc"
