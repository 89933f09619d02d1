#include "platform/AppDir.h"
#include "core/filters/uFilters.h"
#include "fixtures/CliRun.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/MmdbWriter.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSources.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QProcessEnvironment CliEnvironment(const QString &ProbeUrl = QString())
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    if (ProbeUrl.isEmpty())
        Env.remove(u"VEXLUNE_TEST_PROBE_URL"_s);
    else
        Env.insert(u"VEXLUNE_TEST_PROBE_URL"_s, ProbeUrl);
    return Env;
}

TCliRun RunCommand(const QStringList &Args, const QString &ProbeUrl = QString(),
                   const QString &WorkingDir = QString())
{
    return RunProgram(QStringLiteral(VEXLUNE_CLI), Args, {}, 60000, CliEnvironment(ProbeUrl),
                      WorkingDir);
}

TCliRun RunCli(const QStringList &Args, const QString &ProbeUrl = QString())
{
    return RunCommand(QStringList{u"scan"_s} + Args, ProbeUrl);
}

QByteArray ReadFile(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("(unreadable)");
}

QSet<QString> Lines(const QByteArray &Text)
{
    QSet<QString> Set;
    for (const QByteArray &L : Text.split('\n'))
        if (!L.isEmpty())
            Set.insert(QString::fromUtf8(L));
    return Set;
}

} // namespace

class TestCmdScan : public QObject
{
    Q_OBJECT

    THttpTestServer Server;
    QTemporaryDir Dir;
    QString SettingsFile;

    QString WriteFile(const QString &Name, const QByteArray &Text)
    {
        const QString Path = Dir.filePath(Name);
        QFile File(Path);
        if (!File.open(QIODevice::WriteOnly) || File.write(Text) != Text.size())
            qFatal("cannot write %s", qPrintable(Path));
        return Path;
    }

    // A sources list of web pages of the test server (paths) and files.
    QString WriteSources(const QString &Name, const QStringList &Paths,
                         const QStringList &Files = {})
    {
        TSources Sources;
        TSourceSection *Section = Sources.Root()->AddSection(u"Farm"_s);
        for (const QString &P : Paths)
            Section->AddUrl(P, Server.Address(P), true);
        for (const QString &F : Files)
            Section->AddFile(F, F, true);
        Section->AddUrl(u"unchecked"_s, Server.Address(u"/unchecked"_s), false);
        const QString Path = Dir.filePath(Name);
        QString Error;
        if (!Sources.SaveToFile(Path, &Error))
            qFatal("%s", qPrintable(Error));
        return Path;
    }

    QStringList Common() const
    {
        return {u"--settings"_s,
                SettingsFile,
                u"--filters"_s,
                Dir.filePath(u"no-filters.xml"_s),
                u"--timeout"_s,
                u"1"_s,
                u"--retries"_s,
                u"0"_s,
                u"--no-check-connection"_s};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        SetAppDir(Dir.path());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        SettingsFile = Dir.filePath(u"settings.xml"_s);
        TSettings Defaults(SettingsFile);
        QVERIFY(QFile::exists(SettingsFile));
        WriteFile(u"no-filters.xml"_s,
                  "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<filters/>");
        QString Error;
        QVERIFY2(Server.Start(&Error), qPrintable(Error));
    }

    void harvestsAFarmOfPages()
    {
        const QString File = WriteFile(u"local.txt"_s, "10.0.0.1:3128\r\nlocal.example.net:8000\n");
        const QString List =
            WriteSources(u"farm.vxs"_s,
                         {u"/list"_s, u"/table"_s, u"/missing"_s, u"/redirect?n=3"_s, u"/loop"_s,
                          u"/to-file"_s, u"/stall-headers?ms=3000"_s, u"/stall-body?ms=3000"_s,
                          u"/trickle?chunks=4&ms=200"_s, u"/cut"_s, u"/nul"_s},
                         {File, Dir.filePath(u"gone.txt"_s)});
        const TCliRun Run = RunCli(QStringList{List, u"--threads"_s, u"4"_s} + Common());
        QCOMPARE(Run.ExitCode, 0);
        QSet<QString> Expected;
        for (const QString &P : THttpTestServer::ListProxies() + THttpTestServer::TableProxies())
            Expected.insert(P);
        Expected.insert(u"10.0.0.1:3128"_s);
        Expected.insert(u"local.example.net:8000"_s);
        const QSet<QString> Found = Lines(Run.Out);
        QVERIFY2(Expected - Found == QSet<QString>(), qPrintable(QString::fromUtf8(Run.Out)));
        // Only the NUL page may add one proxy of its own.
        QVERIFY(Found.size() - Expected.size() <= 1);
        const QString Err = QString::fromUtf8(Run.Err);
        for (const QString &Status :
             {u"/missing: 404 Not Found"_s, u"/loop: 302 Found"_s, u"/to-file: 302 Found"_s,
              u"/stall-headers?ms=3000: Timeout"_s, u"/stall-body?ms=3000: Timeout"_s,
              u"/cut: Error"_s, u"/list: Complete"_s, u"/trickle?chunks=4&ms=200: Complete"_s,
              u"gone.txt: Not exists"_s})
            QVERIFY2(Err.contains(Status), qPrintable(Status + u"\n"_s + Err));
        QVERIFY(Err.contains(u"13/13 "_s));
        QVERIFY(!Err.contains(u"unchecked"_s));
    }

    void plainListImportsEveryEntry()
    {
        const QString A = WriteFile(u"a.txt"_s, "1.1.1.1:80\n");
        const QString B = WriteFile(u"b.txt"_s, "2.2.2.2:81\n");
        const QString List = WriteFile(u"plain.txt"_s, (A + u"\r\n"_s + B + u"\r\n"_s).toUtf8());
        const TCliRun Run =
            RunCli(QStringList{List, u"--format"_s, u"{host}:{port} {from}"_s} + Common());
        QCOMPARE(Run.ExitCode, 0);
        // A plain list's entries stand at the top: {from} is each file's path.
        QCOMPARE(Lines(Run.Out), (QSet<QString>{u"1.1.1.1:80 "_s + A, u"2.2.2.2:81 "_s + B}));
    }

    // The list's content, not its name, makes it a sources list.
    void sourcesListNamedXmlIsOpened()
    {
        const QString List = WriteSources(u"mylist.xml"_s, {u"/list"_s});
        const TCliRun Run = RunCli(QStringList{List} + Common());
        QCOMPARE(Run.ExitCode, 0);
        QSet<QString> Expected;
        for (const QString &P : THttpTestServer::ListProxies())
            Expected.insert(P);
        QCOMPARE(Lines(Run.Out), Expected);
        QVERIFY2(!Run.Err.contains("skipped"), Run.Err.constData());
        QVERIFY2(Run.Err.contains("1/1 "), Run.Err.constData());
    }

    void plainListTakesNumericWebAddresses()
    {
        const QString List = WriteFile(
            u"loopback.txt"_s, (Server.Url(u"/list"_s) + u"\r\n"_s + Server.Address(u"/table"_s) +
                                u"\nnot an address\n"_s + u"ftp://127.0.0.1:1/secure\n"_s)
                                   .toUtf8());
        const TCliRun Run = RunCli(QStringList{List} + Common());
        QCOMPARE(Run.ExitCode, 0);
        QSet<QString> Expected;
        for (const QString &P : THttpTestServer::ListProxies() + THttpTestServer::TableProxies())
            Expected.insert(P);
        QCOMPARE(Lines(Run.Out), Expected);
        QVERIFY2(Run.Err.contains("2 lines of"), Run.Err.constData());
        QVERIFY(Run.Err.contains("2/2 "));
    }

    void utf16PlainListAndFilesAreRead()
    {
        const auto Utf16 = [](const QString &Text) {
            QByteArray Data("\xFF\xFE");
            Data.append(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
            return Data;
        };
        const QString Data =
            WriteFile(u"utf16-data.txt"_s, Utf16(u"1.1.1.1:80\r\n2.2.2.2:81\r\n"_s));
        const QString List = WriteFile(u"utf16-list.txt"_s, Utf16(Data + u"\r\n"_s));
        const TCliRun Run = RunCli(QStringList{List} + Common());
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Lines(Run.Out), (QSet<QString>{u"1.1.1.1:80"_s, u"2.2.2.2:81"_s}));
        QVERIFY2(!Run.Err.contains("skipped") && !Run.Err.contains("Broken"), Run.Err.constData());
    }

    void percentInASourceLeavesTheProgressLineWhole()
    {
        const QString Data = WriteFile(u"a%2e%1%6.txt"_s, "1.1.1.1:80\n");
        const QString List = WriteFile(u"percent.txt"_s, (Data + u"\n"_s).toUtf8());
        const TCliRun Run = RunCli(QStringList{List} + Common());
        QCOMPARE(Run.ExitCode, 0);
        QVERIFY2(
            Run.Err.contains((u"1/1 "_s + Data + u": Complete (found 1, allowed 1)"_s).toUtf8()),
            Run.Err.constData());
    }

    void filtersFormatAndOutputFile()
    {
        const QString Data =
            WriteFile(u"f.txt"_s, "1.1.1.1:80\n2.2.2.2:8080\nhost.example.org:81\n");
        const QString List = WriteSources(u"filtered.vxs"_s, {}, {Data});
        const QString FiltersFile = Dir.filePath(u"filters.xml"_s);
        TFilters F(FiltersFile);
        F.Ports.Assign(faDeny, {u"8080"_s});
        QString Error;
        QVERIFY2(F.SaveToFile(&Error), qPrintable(Error));
        const QString Out = Dir.filePath(u"out.txt"_s);
        QStringList Args = QStringList{List} + Common();
        Args[Args.indexOf(u"--filters"_s) + 1] = FiltersFile;
        Args << u"-o"_s << Out << u"--format"_s << u"{host}|{port}|{country}|{from}|{other}"_s;
        const TCliRun Run = RunCli(Args);
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, QByteArray());
        QFile File(Out);
        QVERIFY(File.open(QIODevice::ReadOnly));
        // The file's own path follows the section's without a doubled slash.
        const QString Path = u"/Farm"_s + Data;
        QCOMPARE(QString::fromUtf8(File.readAll()),
                 u"1.1.1.1|80||%1|{other}\nhost.example.org|81||%1|{other}\n"_s.arg(Path));
    }

    void networksInTheTemplateAndTheRecords()
    {
        const QString Data = WriteFile(u"n.txt"_s, "8.8.8.8:80\n9.9.9.9:80\nhost.example.org:81\n");
        const QString List = WriteSources(u"networks.vxs"_s, {}, {Data});
        TMmdbWriter Writer;
        Writer.DatabaseType = "GeoLite2-ASN";
        Writer.Insert(u"8.8.8.0/24"_s, TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(15169)},
                                                        {"autonomous_system_organization", TMmdbWriter::Text("Google LLC")}}));
        const QString Asn = Dir.filePath(u"scan-asn.mmdb"_s);
        QVERIFY(WriteTestFile(Asn, Writer.Build()));
        TCliRun Run = RunCli(QStringList{List, u"--asn"_s, Asn, u"--format"_s, u"{host} {asn} {org}"_s} + Common());
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QCOMPARE(Run.Out, QByteArray("8.8.8.8 AS15169 Google LLC\n9.9.9.9 -- \nhost.example.org  \n"));
        Run = RunCli(QStringList{List, u"--asn"_s, Asn, u"--output-format"_s, u"csv"_s} + Common());
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QVERIFY2(Run.Out.contains(",asn,org,exit_asn,exit_org\r\n8.8.8.8:80,") &&
                     Run.Out.contains(",AS15169,Google LLC,,\r\n"),
                 Run.Out.constData());
        // A country database named as the network one is refused before the scan.
        TMmdbWriter Country;
        Country.Insert(u"8.8.8.0/24"_s, TMmdbWriter::CountryRecord("US"));
        const QString CountryFile = Dir.filePath(u"scan-country.mmdb"_s);
        QVERIFY(WriteTestFile(CountryFile, Country.Build()));
        Run = RunCli(QStringList{List, u"--asn"_s, CountryFile} + Common());
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY2(Run.Err.contains("not a network (ASN) database (it holds country data"), Run.Err.constData());
    }

    void badArgumentsAndFiles_data()
    {
        QTest::addColumn<QStringList>("Args");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("unknown option") << QStringList{u"x.vxs"_s, u"--fast"_s};
        QTest::newRow("missing list") << QStringList{Dir.filePath(u"none.vxs"_s)};
        QTest::newRow("threads not a number") << QStringList{u"x.vxs"_s, u"--threads"_s, u"many"_s};
        QTest::newRow("option without value") << QStringList{u"x.vxs"_s, u"--timeout"_s};
        QTest::newRow("two lists") << QStringList{u"x.vxs"_s, u"y.vxs"_s};
        QTest::newRow("option as a value")
            << QStringList{u"x.vxs"_s, u"-o"_s, u"--no-check-connection"_s};
        QTest::newRow("help as a value") << QStringList{u"x.vxs"_s, u"--format"_s, u"--help"_s};
        QTest::newRow("unknown output form") << QStringList{u"x.vxs"_s, u"--output-format"_s, u"xml"_s};
        QTest::newRow("pac-direct without pac")
            << QStringList{u"x.vxs"_s, u"--output-format"_s, u"url"_s, u"--pac-direct"_s};
        QTest::newRow("a template beside pac")
            << QStringList{u"x.vxs"_s, u"--output-format"_s, u"pac"_s, u"--format"_s, u"{host}"_s};
    }
    void badArgumentsAndFiles()
    {
        QFETCH(QStringList, Args);
        const TCliRun Run = RunCommand(QStringList{u"scan"_s} + Args, QString(), Dir.path());
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY(!Run.Err.isEmpty());
        QCOMPARE(Run.Out, QByteArray());
        QVERIFY(!QFile::exists(Dir.filePath(u"--no-check-connection"_s)));
    }

    void everyCommandHasHelpAndVersion()
    {
        for (const QString &Command :
             {u"scan"_s, u"check"_s, u"convert"_s, u"extract"_s, u"country"_s, u"filters"_s,
              u"settings"_s}) {
            const TCliRun Help = RunCommand({Command, u"--help"_s});
            QCOMPARE(Help.ExitCode, 0);
            QVERIFY2(Help.Out.startsWith(QByteArray("usage: vexlune-cli " + Command.toUtf8())),
                     Help.Out.constData());
            const TCliRun Version = RunCommand({Command, u"--version"_s});
            QCOMPARE(Version.ExitCode, 0);
            QCOMPARE(Version.Out, QByteArray("vexlune-cli v0.6\n"));
        }
        QCOMPARE(RunCommand({u"--version"_s}).Out, QByteArray("vexlune-cli v0.6\n"));
        QCOMPARE(RunCommand({u"--help"_s}).ExitCode, 0);
        QCOMPARE(RunCommand({}).ExitCode, 1);
    }

    // Every reader of the program's XML files refuses a document nested too
    // deep or an element too wide, with the file's name, and neither crashes
    // nor takes minutes.
    void deepAndWideXmlIsRefusedByEveryReader_data()
    {
        QTest::addColumn<QByteArray>("Data");
        QByteArray Wide = "<vexlune-sources><url";
        for (int I = 0; I < 200000; ++I)
            Wide += " a" + QByteArray::number(I) + "=\"\"";
        Wide += "/></vexlune-sources>";
        QTest::newRow("deep") << QByteArray(
            "<vexlune-sources>" + QByteArray("<section>").repeated(400000) +
            QByteArray("</section>").repeated(400000) + "</vexlune-sources>");
        QTest::newRow("wide") << Wide;
    }
    void deepAndWideXmlIsRefusedByEveryReader()
    {
        QFETCH(QByteArray, Data);
        const QString Tag = QString::fromLatin1(QTest::currentDataTag());
        const QString Vxs = WriteFile(Tag + u".vxs"_s, Data);
        const QString Xml = WriteFile(Tag + u".xml"_s, Data);
        const QString List = WriteSources(Tag + u"-ok.vxs"_s, {u"/list"_s});
        const QList<std::pair<QStringList, QString>> Runs = {
            {{u"convert"_s, Vxs, Dir.filePath(Tag + u"-out.txt"_s)}, Vxs},
            {QStringList{u"scan"_s, Vxs} + Common(), Vxs},
            {QStringList{u"scan"_s, List} + Common() + QStringList{u"--filters"_s, Xml}, Xml},
            {{u"filters"_s, u"--file"_s, Xml, u"show"_s}, Xml},
            {{u"settings"_s, u"--file"_s, Xml}, Xml},
        };
        for (const auto &[Args, File] : Runs) {
            const TCliRun Run = RunCommand(Args);
            QVERIFY2(Run.ExitCode == 1,
                     qPrintable(Args.join(u' ') + u"\n"_s + QString::fromUtf8(Run.Err)));
            // Settings and filters files over 1 MiB are refused by their size.
            const QByteArray Expected =
                (File + (File == Vxs ? u" is refused: line "_s : u" is refused: "_s)).toUtf8();
            QVERIFY2(Run.Err.contains(Expected), Run.Err.constData());
        }
    }

    void outputsThatAreNotRegularFilesAreWrittenInPlace()
    {
        const QString Data = WriteFile(u"special.txt"_s, "1.1.1.1:80\n");
        const QString List = WriteSources(u"special.vxs"_s, {}, {Data});
        // Standard output by name and by "-".
        for (const QString &Output : {u"/dev/stdout"_s, u"-"_s}) {
            const TCliRun Run = RunCli(QStringList{List, u"-o"_s, Output} + Common());
            QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
            QCOMPARE(Run.Out, QByteArray("1.1.1.1:80\n"));
        }
        // A named pipe stays a pipe (as a device would stay a device).
        const QString Fifo = Dir.filePath(u"out.fifo"_s);
        QVERIFY(mkfifo(QFile::encodeName(Fifo).constData(), 0600) == 0);
        QProcess Reader;
        Reader.start(u"cat"_s, {Fifo});
        QVERIFY(Reader.waitForStarted());
        const TCliRun Run = RunCli(QStringList{List, u"-o"_s, Fifo} + Common());
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QVERIFY(Reader.waitForFinished(10000));
        QCOMPARE(Reader.readAllStandardOutput(), QByteArray("1.1.1.1:80\n"));
        struct stat Info;
        QVERIFY(stat(QFile::encodeName(Fifo).constData(), &Info) == 0 && S_ISFIFO(Info.st_mode));
    }

    void outputThatIsAnInputIsRefused()
    {
        const QString Data = WriteFile(u"in.txt"_s, "1.1.1.1:80\n");
        const QString Vxs = WriteSources(u"same.vxs"_s, {}, {Data});
        const QByteArray VxsBefore = ReadFile(Vxs);
        const QString Plain = WriteFile(u"same.txt"_s, Data.toUtf8() + "\r\n");
        const QString Link = Dir.filePath(u"same-link.vxs"_s);
        QVERIFY(QFile::link(Vxs, Link));
        const QList<QStringList> Runs = {{Vxs, u"-o"_s, Vxs},
                                         {Plain, u"-o"_s, Plain},
                                         {Vxs, u"-o"_s, Link},
                                         {Vxs, u"-o"_s, SettingsFile},
                                         {Vxs, u"-o"_s, Dir.filePath(u"no-filters.xml"_s)}};
        for (const QStringList &Args : Runs) {
            const TCliRun Run = RunCli(Args + Common());
            QCOMPARE(Run.ExitCode, 1);
            QVERIFY2(Run.Err.contains("choose another output"), Run.Err.constData());
            QVERIFY2(!Run.Err.contains("1/1"), "refused before the scan");
        }
        QCOMPARE(ReadFile(Vxs), VxsBefore);
        QCOMPARE(ReadFile(Plain), QByteArray(Data.toUtf8() + "\r\n"));
    }

    void unwritableOutputIsRefusedBeforeTheScan()
    {
        const QString List = WriteSources(u"unwritable.vxs"_s, {u"/list"_s});
        for (const QString &Output : {Dir.filePath(u"no/dir/out.txt"_s), Dir.path()}) {
            const TCliRun Run = RunCli(QStringList{List, u"-o"_s, Output} + Common());
            QCOMPARE(Run.ExitCode, 1);
            const QByteArray Expected = (u"Cannot write "_s + Output).toUtf8();
            QVERIFY2(Run.Err.contains(Expected), Run.Err.constData());
            QVERIFY(!Run.Err.contains("1/1"));
        }
    }

    void runWithoutResultLeavesTheOutputAlone()
    {
        const QString Out = WriteFile(u"kept.txt"_s, "9.9.9.9:99\n");
        QStringList Args =
            QStringList{WriteSources(u"kept.vxs"_s, {u"/list"_s}), u"-o"_s, Out} + Common();
        Args.removeAll(u"--no-check-connection"_s);
        const TCliRun Run = RunCli(Args, u"http://127.0.0.1:%1/"_s.arg(UnusedLoopbackPort()));
        QCOMPARE(Run.ExitCode, 3);
        QVERIFY2(Run.Err.contains("is left as it was"), Run.Err.constData());
        QCOMPARE(ReadFile(Out), QByteArray("9.9.9.9:99\n"));
    }

    void controlCharactersNeverReachTheTerminal()
    {
        Server.AddStatic("/evil", 404, "Not \x1b[2J\x1b]0;owned\x07 Found", "");
        // A sources list cannot hold control characters; a plain list can.
        const QString Data = WriteFile(u"caption\x1b[31m.txt"_s, "1.1.1.1:80\n");
        const QString List =
            WriteFile(u"evil.txt"_s, (Server.Url(u"/evil"_s) + u"\n"_s + Data + u"\n"_s).toUtf8());
        const TCliRun Run = RunCli(QStringList{List} + Common());
        QCOMPARE(Run.ExitCode, 0);
        QVERIFY2(!Run.Err.contains('\x1b') && !Run.Err.contains('\x07') && !Run.Err.contains('\r'),
                 Run.Err.constData());
        QVERIFY2(Run.Err.contains("caption?[31m.txt"), Run.Err.constData());
    }

    void hugeTemplatesAreReadOnce()
    {
        const QString Data = WriteFile(u"braces.txt"_s, "1.1.1.1:80\n");
        const QString List = WriteSources(u"braces.vxs"_s, {}, {Data});
        const QString Braces(100000, u'{');
        const TCliRun Run = RunCli(QStringList{List, u"--format"_s, Braces + u"{port}}"_s} + Common());
        QCOMPARE(Run.ExitCode, 0);
        QCOMPARE(Run.Out, (Braces + u"80}\n"_s).toUtf8());
    }

    // A write that fails gives the system's reason and exit 1; an output file
    // that could not be written whole keeps what it held.
    void writeFailuresGiveTheSystemsReason()
    {
        QByteArray Proxies;
        for (int I = 1; I <= 200; ++I)
            Proxies += "10.0.0." + QByteArray::number(I) + ":8080\n";
        const QString List = WriteSources(u"many.vxs"_s, {}, {WriteFile(u"many.txt"_s, Proxies)});
        const QString Out = WriteFile(u"small.txt"_s, "9.9.9.9:99\n");
        // The shell limits the size of the files it may write (in blocks of 512 bytes).
        const QList<std::pair<QString, QByteArray>> Cases = {
            {u">/dev/full"_s, "scan: cannot write standard output: No space left on device"},
            {u">&-"_s, "scan: cannot write standard output: Bad file descriptor"},
            {u"-o /dev/full"_s, "Cannot write /dev/full: No space left on device"},
            {u"-o '%1'"_s.arg(Out), (u"Cannot write "_s + Out + u": File too large"_s).toUtf8()},
        };
        for (const auto &[Redirect, Message] : Cases) {
            const QString Script = u"trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\" "_s + Redirect;
            const TCliRun Run = RunProgram(
                u"/bin/sh"_s,
                QStringList{u"-c"_s, Script, QStringLiteral(VEXLUNE_CLI), u"scan"_s, List} +
                    Common(),
                {}, 60000, CliEnvironment());
            QVERIFY2(Run.ExitCode == 1, qPrintable(Redirect));
            QVERIFY2(Run.Err.contains(Message), Run.Err.constData());
        }
        QCOMPARE(ReadFile(Out), QByteArray("9.9.9.9:99\n"));
    }

    // A plain list of bare host:port lines is a list of proxies: scanning it
    // would contact each one, so it takes --force. A directory is named as one.
    void listsThatAreNoSourcesListsAreRefused()
    {
        const QString Proxies = WriteFile(
            u"proxies.txt"_s,
            u"# found today\r\n127.0.0.1:%1\r\nlocalhost:%1\r\n"_s.arg(Server.Port()).toUtf8());
        Server.ResetCounts();
        TCliRun Run = RunCli(QStringList{Proxies} + Common());
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY2(Run.Err.contains("is a bare host:port") &&
                     Run.Err.contains((u"vexlune-cli check "_s + Proxies).toUtf8()) &&
                     Run.Err.contains("--force"),
                 Run.Err.constData());
        QVERIFY(Run.Out.isEmpty());
        QCOMPARE(Server.TotalRequests(), 0);

        Run = RunCli(QStringList{Proxies, u"--force"_s} + Common());
        QVERIFY2(Run.ExitCode == 0, Run.Err.constData());
        QVERIFY(Server.TotalRequests() > 0);

        Run = RunCli(QStringList{Dir.path()} + Common());
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY2(Run.Err.contains((Dir.path() + u" is a directory"_s).toUtf8()),
                 Run.Err.constData());
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("Option");
        QTest::addColumn<QByteArray>("Content"); // empty: the file is missing
        QTest::newRow("not a sources list")
            << QString() << QByteArray("<?xml version=\"1.0\"?>\r\n<other/>");
        QTest::newRow("broken sources list") << QString() << QByteArray("<vexlune-sources>");
        QTest::newRow("missing filters") << u"--filters"_s << QByteArray();
        QTest::newRow("broken filters") << u"--filters"_s << QByteArray("<filters>");
        QTest::newRow("missing settings") << u"--settings"_s << QByteArray();
        QTest::newRow("missing country database") << u"--geoip"_s << QByteArray();
    }
    void badFiles()
    {
        QFETCH(QString, Option);
        QFETCH(QByteArray, Content);
        const QString Bad = Dir.filePath(
            u"bad-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        if (!Content.isEmpty())
            WriteFile(QFileInfo(Bad).fileName(), Content);
        QStringList Args = Common();
        if (Option.isEmpty()) {
            Args.prepend(Bad + u".vxs"_s);
            if (!Content.isEmpty())
                QVERIFY(QFile::rename(Bad, Bad + u".vxs"_s));
        } else {
            Args.prepend(WriteSources(u"ok.vxs"_s, {u"/list"_s}));
            const qsizetype At = Args.indexOf(Option);
            if (At >= 0)
                Args[At + 1] = Bad;
            else
                Args << Option << Bad;
        }
        const TCliRun Run = RunCli(Args);
        QCOMPARE(Run.ExitCode, 1);
        QVERIFY(!Run.Err.isEmpty());
    }

    void pipesInPlaceOfFilesAreRefusedWithoutWaiting_data()
    {
        // "PIPE" stands for a named pipe that nothing writes to: a command
        // that opened it to read would wait for ever.
        QTest::addColumn<QStringList>("Args");
        QTest::addColumn<int>("ExitCode"); // -2: any end
        QTest::newRow("scan: sources list") << QStringList{u"scan"_s, u"PIPE"_s} << 1;
        QTest::newRow("scan: --settings")
            << QStringList{u"scan"_s, u"LIST"_s, u"--settings"_s, u"PIPE"_s} << 1;
        QTest::newRow("scan: --filters")
            << QStringList{u"scan"_s, u"LIST"_s, u"--filters"_s, u"PIPE"_s} << 1;
        // The database is opened only for countries; the scan goes on without.
        QTest::newRow("scan: --geoip")
            << QStringList{u"scan"_s,   u"LIST"_s,      u"--geoip"_s, u"PIPE"_s,
                           u"--countries"_s, u"--no-check-connection"_s, u"--timeout"_s, u"1"_s,
                           u"--no-history"_s}
            << -2;
        QTest::newRow("check: input") << QStringList{u"check"_s, u"PIPE"_s} << 1;
        QTest::newRow("check: --settings")
            << QStringList{u"check"_s, u"--settings"_s, u"PIPE"_s} << -2;
        QTest::newRow("settings --file") << QStringList{u"settings"_s, u"--file"_s, u"PIPE"_s} << 1;
        QTest::newRow("filters --file")
            << QStringList{u"filters"_s, u"--file"_s, u"PIPE"_s, u"show"_s} << 1;
        QTest::newRow("country --db")
            << QStringList{u"country"_s, u"--db"_s, u"PIPE"_s, u"1.2.3.4"_s} << 1;
        QTest::newRow("convert: input") << QStringList{u"convert"_s, u"PIPE"_s, u"OUT"_s} << 1;
    }

    void pipesInPlaceOfFilesAreRefusedWithoutWaiting()
    {
        QFETCH(QStringList, Args);
        QFETCH(int, ExitCode);
        const QString Pipe = Dir.filePath(u"pipe.vxs"_s);
        if (!QFile::exists(Pipe))
            QCOMPARE(::mkfifo(QFile::encodeName(Pipe).constData(), 0600), 0);
        Args.replaceInStrings(u"PIPE"_s, Pipe);
        Args.replaceInStrings(u"LIST"_s, WriteSources(u"ok.vxs"_s, {u"/list"_s}));
        Args.replaceInStrings(u"OUT"_s, Dir.filePath(u"out.txt"_s));
        const TCliRun Run =
            RunProgram(QStringLiteral(VEXLUNE_CLI), Args, {}, 20000, CliEnvironment());
        if (ExitCode != -2)
            QCOMPARE(Run.ExitCode, ExitCode);
        else
            QVERIFY(Run.ExitCode >= 0);
        QVERIFY2(Run.Err.contains("named pipe"), Run.Err.constData());
    }

    void scanWritesNoSettingsFileOfItsOwn()
    {
        // The default settings file lives beside the program: a copy of it
        // in a folder of its own shows what a run leaves there.
        QTemporaryDir Home;
        const QString Cli = Home.filePath(u"vexlune-cli"_s);
        QVERIFY(QFile::copy(QStringLiteral(VEXLUNE_CLI), Cli));
        QVERIFY(QFile::setPermissions(Cli, QFile::ReadOwner | QFile::ExeOwner));
        const QString List = WriteFile(u"one.txt"_s, Server.Address(u"/list"_s).toUtf8() + "\n");
        const TCliRun Run = RunProgram(
            Cli, {u"scan"_s, List, u"--timeout"_s, u"1"_s, u"--no-check-connection"_s}, {}, 60000,
            CliEnvironment(QString()));
        QCOMPARE(Run.ExitCode, 0);
        QVERIFY(!QFile::exists(Home.filePath(u"settings.xml"_s)));
        QVERIFY(!QFile::exists(Home.filePath(u"filters.xml"_s)));
    }

    void connectionProbe_data()
    {
        QTest::addColumn<QString>("ProbeUrl");
        QTest::addColumn<int>("ExitCode");
        QTest::newRow("reachable") << Server.Url(u"/list"_s) << 0;
        QTest::newRow("unreachable") << u"http://127.0.0.1:%1/"_s.arg(UnusedLoopbackPort()) << 3;
    }
    void connectionProbe()
    {
        QFETCH(QString, ProbeUrl);
        QFETCH(int, ExitCode);
        QStringList Args = QStringList{WriteSources(u"probe.vxs"_s, {u"/list"_s})} + Common();
        Args.removeAll(u"--no-check-connection"_s);
        const TCliRun Run = RunCli(Args, ProbeUrl);
        QCOMPARE(Run.ExitCode, ExitCode);
        QCOMPARE(Run.Out.isEmpty(), ExitCode != 0);
        QVERIFY(
            Run.Err.contains(ExitCode == 0 ? "Connection is established" : "Connection is failed"));
    }

    void liveBarOnATerminal()
    {
        // script(1) gives the program a terminal for its output.
        if (!QFile::exists(u"/usr/bin/script"_s))
            QSKIP("script is not installed");
        const QString List = WriteSources(u"bar.vxs"_s, {u"/list"_s, u"/table"_s});
        QStringList Command{QStringLiteral(VEXLUNE_CLI), u"scan"_s, List};
        Command += Common();
        QProcess Process;
        Process.setProcessEnvironment(CliEnvironment());
        Process.start(u"/usr/bin/script"_s, {u"-qfec"_s, Command.join(u' '), u"/dev/null"_s});
        QVERIFY(Process.waitForFinished(30000));
        QCOMPARE(Process.exitCode(), 0);
        const QByteArray Out = Process.readAllStandardOutput();
        QVERIFY2(Out.contains("\r[###############---------------] 1/2 sources, "), Out.constData());
        QVERIFY2(Out.contains("] 2/2 sources, "), Out.constData());
        QVERIFY(!Out.contains("/list: Complete"));
    }

    void hostileSourcesEndInClearErrors()
    {
        const QString Fifo = Dir.filePath(u"fifo"_s);
        QVERIFY(::mkfifo(QFile::encodeName(Fifo).constData(), 0600) == 0);
        const QString List = WriteSources(u"hostile.vxs"_s,
                                          {u"/endless"_s, u"/bomb?enc=gzip"_s,
                                           u"/bomb?enc=deflate"_s, u"/drip?ms=100"_s, u"/list"_s},
                                          {u"/dev/zero"_s, u"/dev/urandom"_s, Fifo, Dir.path()});
        QElapsedTimer Clock;
        Clock.start();
        const TCliRun Run = RunCli(QStringList{List, u"--threads"_s, u"99999"_s} + Common());
        QCOMPARE(Run.ExitCode, 0);
        QVERIFY(Clock.elapsed() < 30000);
        const QString Err = QString::fromUtf8(Run.Err);
        QVERIFY2(Err.contains(u"--threads 99999 is more than 10; 10 are used"_s), qPrintable(Err));
        for (const QString &Path : {u"/endless"_s, u"/bomb?enc=gzip"_s, u"/bomb?enc=deflate"_s})
            QVERIFY2(Err.contains(Server.Address(Path) + u": larger than 16 MiB"_s),
                     qPrintable(Err));
        QVERIFY2(Err.contains(Server.Address(u"/drip?ms=100"_s) + u": Timeout"_s), qPrintable(Err));
        for (const QString &File : {u"/dev/zero"_s, u"/dev/urandom"_s, Fifo, Dir.path()})
            QVERIFY2(Err.contains(File + u": not a regular file"_s), qPrintable(Err));
        // The pages over the limit gave nothing; the good page still counts.
        const QStringList Good = THttpTestServer::ListProxies();
        QCOMPARE(Lines(Run.Out), QSet<QString>(Good.begin(), Good.end()));
    }

    void signalsStopAndWriteWhatWasFound_data()
    {
        QTest::addColumn<QList<int>>("Signals");
        QTest::addColumn<bool>("ToFile");
        QTest::newRow("Ctrl+C") << QList<int>{SIGINT} << false;
        // timeout(1) signals the child and then its whole group.
        QTest::newRow("two signals at once") << QList<int>{SIGTERM, SIGTERM} << true;
        QTest::newRow("Ctrl+C twice") << QList<int>{SIGINT, SIGINT} << false;
    }
    void signalsStopAndWriteWhatWasFound()
    {
        QFETCH(QList<int>, Signals);
        QFETCH(bool, ToFile);
        const QString List = WriteSources(u"stall.vxs"_s, {u"/list"_s, u"/stall-body?ms=30000"_s,
                                                           u"/stall-headers?ms=30000"_s,
                                                           u"/stall-body?ms=30001"_s, u"/table"_s});
        const QString Out = Dir.filePath(u"stopped.txt"_s);
        QFile::remove(Out);
        QStringList Args = QStringList{u"scan"_s, List, u"--threads"_s, u"4"_s} + Common();
        Args[Args.indexOf(u"--timeout"_s) + 1] = u"60"_s;
        if (ToFile)
            Args << u"-o"_s << Out;
        QProcess Process;
        Process.setProcessEnvironment(CliEnvironment());
        Process.start(QStringLiteral(VEXLUNE_CLI), Args);
        QVERIFY(Process.waitForStarted());
        // Taken while it runs: an ended process has id 0, and a signal to 0
        // goes to the whole process group, the test runner included.
        const pid_t Pid = pid_t(Process.processId());
        QVERIFY(Pid > 0);
        QByteArray Err;
        QElapsedTimer Clock;
        Clock.start();
        while (!Err.contains("/list: Complete") && Clock.elapsed() < 20000) {
            Process.waitForReadyRead(200);
            Err += Process.readAllStandardError();
        }
        QVERIFY2(Err.contains("/list: Complete"), Err.constData());
        QTest::qWait(300); // the stalled pages are under way
        for (const int Signal : Signals) {
            if (Process.state() == QProcess::Running)
                ::kill(Pid, Signal);
            QTest::qWait(20);
        }
        // The stop may already be over, seen during the waits above.
        QVERIFY(Process.state() == QProcess::NotRunning || Process.waitForFinished(10000));
        QVERIFY(Clock.elapsed() < 15000);
        QCOMPARE(Process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(Process.exitCode(), 130);
        Err += Process.readAllStandardError();
        QVERIFY2(Err.contains(": Stopped"), Err.constData());
        const QSet<QString> Found = Lines(ToFile ? ReadFile(Out) : Process.readAllStandardOutput());
        for (const QString &P : THttpTestServer::ListProxies())
            QVERIFY(Found.contains(P));
    }
};

QTEST_GUILESS_MAIN(TestCmdScan)
#include "tst_cmdScan.moc"
