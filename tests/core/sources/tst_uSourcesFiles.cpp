#include "core/sources/uSources.h"

#include "platform/Log.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

QString Fixture(const char *Name)
{
    return QStringLiteral(VEXLUNE_TEST_DATA "/sources/") + QLatin1String(Name);
}

QByteArray ReadAll(const QString &Name)
{
    QFile File(Name);
    if (!File.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read>");
    return File.readAll();
}

bool WriteAll(const QString &Name, const QByteArray &Data)
{
    QFile File(Name);
    return File.open(QIODevice::WriteOnly) && File.write(Data) == Data.size();
}

// One line per item: depth, kind, caption, source, checked.
QStringList Dump(const TSourceSection *Section, int Depth = 0)
{
    QStringList Lines;
    for (const TSourceData *Child : Section->Children()) {
        const QString Indent(Depth, u' ');
        if (Child->IsSection()) {
            Lines.append(Indent + u"S "_s + Child->Caption());
            Lines += Dump(static_cast<const TSourceSection *>(Child), Depth + 1);
        } else {
            const auto *C = static_cast<const TSourceContent *>(Child);
            Lines.append(Indent + (C->Kind() == skUrl ? u"U "_s : u"F "_s) + C->Caption() +
                         u" | "_s + C->Source() + (C->Checked() ? u" +"_s : u" -"_s));
        }
    }
    return Lines;
}

const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>";

struct TCliResult
{
    int Code;
    QString Stderr;
};

TCliResult RunCli(const QStringList &Args)
{
    QProcess P;
    P.start(QStringLiteral(VEXLUNE_CLI), Args);
    if (!P.waitForFinished(60000))
        return {-1, QStringLiteral("did not finish")};
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
            QString::fromLocal8Bit(P.readAllStandardError())};
}

} // namespace

class TestSourcesFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;

    QString Temp(const QString &Name) const { return Dir.filePath(Name); }

private slots:
    void savesTheExactFormAndReadsItBack()
    {
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        A->AddUrl(QStringLiteral("one"), QStringLiteral("one.example/list"), true);
        A->AddFile(QStringLiteral("two"), QStringLiteral("/tmp/two.txt"), false);
        Sources.Root()->AddUrl(QStringLiteral("three"), QStringLiteral("three.example"), true);
        const QByteArray Expected =
            Declaration +
            "\r\n<vexlune-sources>"
            "\r\n\t<section caption=\"A\">"
            "\r\n\t\t<url caption=\"one\" source=\"one.example/list\" checked=\"1\"/>"
            "\r\n\t\t<file caption=\"two\" source=\"/tmp/two.txt\" checked=\"0\"/>"
            "\r\n\t</section>"
            "\r\n\t<url caption=\"three\" source=\"three.example\" checked=\"1\"/>"
            "\r\n</vexlune-sources>";
        QString Error;
        QVERIFY2(Sources.SaveToFile(Temp(u"a.vxs"_s), &Error), qPrintable(Error));
        QCOMPARE(ReadAll(Temp(u"a.vxs"_s)), Expected);

        TSources Back;
        QVERIFY(Back.LoadFromFile(Temp(u"a.vxs"_s), &Error));
        QCOMPARE(Dump(Back.Root()), Dump(Sources.Root()));
        QCOMPARE(Back.Root()->Counters()->Checked(), 2);
        QCOMPARE(Back.SourcesListData(), Expected);
    }

    void emptyTreeIsAnEmptyElement()
    {
        TSources Sources;
        Sources.Root()->AddSection(QStringLiteral("only"))->AddSection(QString());
        QCOMPARE(Sources.SourcesListData(),
                 Declaration + "\r\n<vexlune-sources>\r\n\t<section caption=\"only\">\r\n"
                               "\t\t<section caption=\"\"/>\r\n\t</section>\r\n</vexlune-sources>");
        QCOMPARE(TSources().SourcesListData(), Declaration + "\r\n<vexlune-sources/>");
        // Sections alone export nothing.
        QVERIFY(Sources.ExportToFile(Temp(u"sections.txt"_s)));
        QCOMPARE(ReadAll(Temp(u"sections.txt"_s)), QByteArray());
    }

    void listWrittenOnWindowsLoadsIntact()
    {
        TSources Sources;
        QString Error;
        QVERIFY2(Sources.LoadFromFile(Fixture("windows.vxs"), &Error), qPrintable(Error));
        QCOMPARE(Dump(Sources.Root()),
                 (QStringList{
                     u"S Čeština – zdroje"_s,
                     u" U Šťastný seznam | proxy.example.cz/list.html +"_s,
                     u" F Soubor ž | C:\\Proxy\\Žluťoučký.txt -"_s,
                     u" S Vnořená"_s,
                     u"  U < no caption > | no-caption.example +"_s,
                     u"  U no checked | unchecked.example -"_s,
                     u"  F  |  +"_s,
                     u"U Top \"quoted\" & more | top.example/a?b=1&c=2 +"_s,
                     u"S < no caption >"_s,
                 }));
        QCOMPARE(Sources.SourcesListData(), ReadAll(Fixture("windows-saved.vxs")));
        QCOMPARE(Sources.PlainListData(), ReadAll(Fixture("windows-exported.txt")));
    }

    void charactersOutsideTheCodePageSurvive()
    {
        TSources Sources;
        const QString Caption = QStringLiteral("\"<&>\" 中文 Ω");
        Sources.Root()->AddUrl(Caption, QStringLiteral("a&b"), false);
        QVERIFY(Sources.SaveToFile(Temp(u"escapes.vxs"_s)));
        QVERIFY(ReadAll(Temp(u"escapes.vxs"_s)).contains("caption=\"&quot;&lt;&amp;&gt;&quot; "));
        TSources Back;
        QVERIFY(Back.LoadFromFile(Temp(u"escapes.vxs"_s)));
        QCOMPARE(Dump(Back.Root()), Dump(Sources.Root()));
    }

    void openingTwiceAddsEverythingTwice()
    {
        TSources Sources;
        QVERIFY(Sources.LoadFromFile(Fixture("windows.vxs")));
        QVERIFY(Sources.LoadFromFile(Fixture("windows.vxs")));
        QCOMPARE(Sources.Root()->Children().size(), 6);
        QCOMPARE(Sources.Root()->Counters()->Total(), 12);
    }

    void theListBelongsToTheFileItWasOpenedFromOrSavedTo()
    {
        TSources Sources;
        // Opened into an empty tree: the list's own file, nothing unsaved.
        QVERIFY(Sources.LoadFromFile(Fixture("windows.vxs")));
        QCOMPARE(Sources.ListFileName(), Fixture("windows.vxs"));
        QVERIFY(!Sources.Modified());
        // Opened beside other items: one more change of that list.
        QVERIFY(Sources.LoadFromFile(Fixture("windows.vxs")));
        QCOMPARE(Sources.ListFileName(), Fixture("windows.vxs"));
        QVERIFY(Sources.Modified());
        // A failed save changes neither.
        QString Error;
        QVERIFY(!Sources.SaveList(Temp(u"no/such/dir/out.vxs"_s), &Error));
        QVERIFY(Sources.Modified());
        QCOMPARE(Sources.ListFileName(), Fixture("windows.vxs"));
        QVERIFY(Sources.SaveList(Temp(u"both.vxs"_s), &Error));
        QCOMPARE(Sources.ListFileName(), Temp(u"both.vxs"_s));
        QVERIFY(!Sources.Modified());
        // A file that is no sources list leaves an empty tree as it was.
        TSources Other;
        QVERIFY(WriteAll(Temp(u"other.xml"_s), "<?xml version=\"1.0\"?>\r\n<other/>"));
        QVERIFY(!Other.LoadFromFile(Temp(u"other.xml"_s)));
        QVERIFY(Other.ListFileName().isEmpty());
        QVERIFY(!Other.Modified());
    }

    void filesThatAreNotSourcesLists_data()
    {
        QTest::addColumn<QString>("File");
        QTest::addColumn<bool>("Fails");
        QTest::addColumn<QString>("ErrorPart");
        QTest::newRow("another root (letter case)") << Fixture("not-sources.vxs") << false << "";
        QTest::newRow("no root element") << Fixture("no-root.vxs") << false << "";
        QTest::newRow("not well-formed") << Fixture("broken.vxs") << true << "not a well-formed XML";
        QTest::newRow("missing file") << Temp(u"missing.vxs"_s) << true << "Cannot open";
        // A pipe with no writer would hold a blocking open for ever.
        const QString Fifo = Temp(u"pipe.vxs"_s);
        if (!QFile::exists(Fifo))
            ::mkfifo(QFile::encodeName(Fifo).constData(), 0600);
        QTest::newRow("named pipe") << Fifo << true << "named pipe";
        // Sparse: the size alone refuses it, before a byte is read.
        QFile Large(Temp(u"large.vxs"_s));
        if (Large.open(QIODevice::WriteOnly))
            Large.resize(TSources::MaxListFileSize + 1);
        QTest::newRow("over 64 MiB") << Large.fileName() << true << "larger than 64 MiB";
    }

    void filesThatAreNotSourcesLists()
    {
        QFETCH(QString, File);
        QFETCH(bool, Fails);
        QFETCH(QString, ErrorPart);
        TSources Sources;
        Sources.Root()->AddUrl(QStringLiteral("kept"), QStringLiteral("kept"), true);
        QString Error = QStringLiteral("stale");
        QVERIFY(!Sources.LoadFromFile(File, &Error));
        QCOMPARE(Error.isEmpty(), !Fails);
        if (Fails) {
            QVERIFY2(Error.contains(ErrorPart), qPrintable(Error));
            QVERIFY2(Error.contains(File), qPrintable(Error));
        }
        QCOMPARE(Dump(Sources.Root()), QStringList{u"U kept | kept +"_s});
        if (File.endsWith(u"pipe.vxs"_s)) {
            QVERIFY(TSources::IsSourcesListFile(File));
            QVERIFY(!Sources.ImportFromFile(File, &Error));
            QVERIFY2(Error.contains(ErrorPart), qPrintable(Error));
        }
    }

    void longCaptionsAreCutWhenAListIsRead()
    {
        const QString Long = QString(TSources::MaxCaptionLength - 1, u'c') + QChar(0xD83D) +
                             QChar(0xDE00) + QString(1 << 20, u'x');
        const QString Url = u"example.com/"_s + QString(5000, u'p');
        TSources Written;
        Written.Root()->AddSection(Long)->AddUrl(Long, Url, true);
        Written.Root()->AddUrl(u"short"_s, u"http://a.example/"_s, true);
        const QString Vxs = Temp(u"long.vxs"_s);
        QVERIFY(Written.SaveToFile(Vxs));
        const QString Txt = Temp(u"long.txt"_s);
        QVERIFY(WriteAll(Txt, Url.toUtf8() + "\r\n"));

        QStringList LogLines;
        SetLogSink([&LogLines](const QString &Line) { LogLines << Line; });
        TSources Read;
        QString Error;
        QVERIFY2(Read.LoadFromFile(Vxs, &Error), qPrintable(Error));
        QVERIFY(Read.ImportFromFile(Txt, &Error));
        SetLogSink(nullptr);
        // Cut before the pair of surrogates that would be split.
        const QString Cut = Long.left(TSources::MaxCaptionLength - 1);
        const auto *Section = static_cast<const TSourceSection *>(Read.Root()->Children().at(0));
        QCOMPARE(Section->Caption(), Cut);
        const auto *Content = static_cast<const TSourceContent *>(Section->Children().at(0));
        QCOMPARE(Content->Caption(), Cut);
        QCOMPARE(Content->Source(), Url);
        QCOMPARE(Read.Root()->Children().at(1)->Caption(), u"short"_s);
        // The address stays whole; only what names it is cut.
        const auto *Imported = static_cast<const TSourceContent *>(Read.Root()->Children().at(2));
        QCOMPARE(Imported->Caption().size(), TSources::MaxCaptionLength);
        QCOMPARE(Imported->Source(), Url);
        QCOMPARE(LogLines.size(), 3);
        QVERIFY2(LogLines[0].contains(Vxs) && LogLines[0].contains(u"1052673 characters"_s) &&
                     LogLines[0].contains(u"4096"_s),
                 qPrintable(LogLines[0]));
    }

    void listsAreNotSavedThroughALinkLeadingOut()
    {
        QTemporaryDir Outside;
        const QString Victim = Outside.filePath(u"victim"_s);
        QVERIFY(WriteAll(Victim, "the user's file"));
        TSources Sources;
        Sources.Root()->AddUrl(u"a"_s, u"http://a.example/"_s, true);
        for (const QString &Name : {u"linked.vxs"_s, u"linked.txt"_s}) {
            QVERIFY(QFile::link(Victim, Temp(Name)));
            QString Error;
            const bool Saved = Name.endsWith(u".vxs"_s) ? Sources.SaveToFile(Temp(Name), &Error)
                                                       : Sources.ExportToFile(Temp(Name), &Error);
            QVERIFY(!Saved);
            QVERIFY2(Error.contains(u"it is a link to "_s + Victim), qPrintable(Error));
        }
        QCOMPARE(ReadAll(Victim), "the user's file");
    }

    void deepNestingIsBounded()
    {
        const auto Nested = [](int Depth) -> QByteArray {
            QByteArray Data = "<vexlune-sources>";
            for (int I = 0; I < Depth; ++I)
                Data += "<section caption=\"s\">";
            Data += "<url caption=\"x\" source=\"x\" checked=\"1\"/>";
            for (int I = 0; I < Depth; ++I)
                Data += "</section>";
            return Data + "</vexlune-sources>";
        };
        QVERIFY(WriteAll(Temp(u"deep.vxs"_s), Nested(1000)));
        QVERIFY(WriteAll(Temp(u"deeper.vxs"_s), Nested(1001)));
        TSources Sources;
        QString Error;
        QVERIFY(!Sources.LoadFromFile(Temp(u"deeper.vxs"_s), &Error));
        QVERIFY2(Error.contains(u"nested deeper"_s), qPrintable(Error));
        QVERIFY(Sources.Root()->Children().isEmpty());
        // The deepest tree accepted goes through every walk.
        QVERIFY(Sources.LoadFromFile(Temp(u"deep.vxs"_s), &Error));
        QCOMPARE(Sources.Root()->Counters()->Checked(), 1);
        TSourceSection *Top = static_cast<TSourceSection *>(Sources.Root()->Children()[0]);
        QVERIFY(Sources.ClickNodeCheck(Top, csUnchecked));
        QCOMPARE(Sources.Root()->Counters()->Checked(), 0);
        Sources.NodeSelectionChanged(Top, true);
        Sources.PrepareScan(smSelected);
        QCOMPARE(Sources.QueueCount(), 1);
        QCOMPARE(Sources.Queue()[0]->Path().size(), 2 * 1000 + 2);
        QVERIFY(Sources.SaveToFile(Temp(u"deep-saved.vxs"_s)));
        QCOMPARE(Sources.PlainListData(), QByteArray("x\r\n"));
        Sources.DeleteSelected();
        QCOMPARE(Sources.Root()->Counters()->Total(), 0);
    }

    void treesDeeperThanFilesAllowAreWalkedWithoutRecursion()
    {
        // Moves can nest sections deeper than any file may: every walk over
        // the tree keeps a stack of its own, as a thread with a small stack shows.
        constexpr int Depth = 5000;
        QStringList Failed;
        const auto Check = [&Failed](bool Ok, const char *What) {
            if (!Ok)
                Failed << QString::fromLatin1(What);
        };
        std::unique_ptr<QThread> Thread(QThread::create([&] {
            TSources Sources;
            TSourceSection *Top = Sources.Root()->AddSection(u"s"_s);
            TSourceSection *Bottom = Top;
            for (int I = 1; I < Depth; ++I)
                Bottom = Bottom->AddSection(u"s"_s);
            Bottom->AddUrl(u"x"_s, u"x"_s, true);
            Check(Sources.Root()->Counters()->Checked() == 1, "checked");
            Check(Sources.ClickNodeCheck(Top, csUnchecked), "uncheck");
            Check(Sources.Root()->Counters()->Checked() == 0, "unchecked");
            Check(Sources.ClickNodeCheck(Top, csChecked), "check");
            Sources.PrepareScan(smChecked);
            Check(Sources.QueueCount() == 1, "queue");
            Check(Sources.Queue()[0]->Path().size() == 2 * Depth + 2, "path");
            Check(Top->StatusText() == u"In queue"_s, "status");
            Sources.NodeSelectionChanged(Top, true);
            Check(Sources.Root()->Counters()->Selected() == 1, "selected");
            Check(Sources.SourcesListData().endsWith("</vexlune-sources>"), "saved");
            Check(Sources.PlainListData() == "x\r\n", "exported");
            Sources.DeleteSelected();
            Check(Sources.Root()->Counters()->Total() == 0, "deleted");
        }));
        Thread->setStackSize(256 * 1024);
        Thread->start();
        Thread->wait();
        QVERIFY2(Failed.isEmpty(), qPrintable(Failed.join(u", "_s)));
    }

    void importTakesUrlsAndExistingFiles()
    {
        const QString Existing = Temp(u"list one.txt"_s);
        QVERIFY(WriteAll(Existing, "1.2.3.4:80\r\n"));
        const QByteArray List = "http://www.Example.com/proxies.html\r\n\r\n" + Existing.toUtf8() +
                                "\n" + Temp(u"missing.txt"_s).toUtf8() + "\r\n list.txt\r" +
                                "page.htm";
        QVERIFY(WriteAll(Temp(u"import.txt"_s), List));
        TSources Sources;
        TSourceSection *A = Sources.Root()->AddSection(QStringLiteral("A"));
        A->AddUrl(QStringLiteral("inside"), QStringLiteral("inside.example"), false);
        QString Error;
        QVERIFY2(Sources.ImportFromFile(Temp(u"import.txt"_s), &Error), qPrintable(Error));
        QCOMPARE(Dump(Sources.Root()),
                 (QStringList{u"S A"_s, u" U inside | inside.example -"_s,
                              u"U Example.com/proxies.html | Example.com/proxies.html +"_s,
                              u"F "_s + Existing + u" | "_s + Existing + u" +"_s,
                              u"U page.htm | page.htm +"_s}));
        QVERIFY(Sources.ExportToFile(Temp(u"export.txt"_s)));
        QCOMPARE(ReadAll(Temp(u"export.txt"_s)),
                 "inside.example\r\nExample.com/proxies.html\r\n" + Existing.toUtf8() +
                     "\r\npage.htm\r\n");
    }

    void httpsSourcesKeepTheirSchemeThroughImportSaveAndExport()
    {
        QVERIFY(WriteAll(Temp(u"https.txt"_s),
                         "https://www.Example.com/list.txt\r\nhttp://www.example.org/a\r\n"
                         "HTTPS://secure.example.net\r\nftp://example.com/x\r\n"));
        TSources Sources;
        QString Error;
        QVERIFY2(Sources.ImportFromFile(Temp(u"https.txt"_s), &Error), qPrintable(Error));
        QCOMPARE(Dump(Sources.Root()),
                 (QStringList{
                     u"U https://www.Example.com/list.txt | https://www.Example.com/list.txt +"_s,
                     u"U example.org/a | example.org/a +"_s,
                     u"U HTTPS://secure.example.net | HTTPS://secure.example.net +"_s}));
        QVERIFY(Sources.ExportToFile(Temp(u"https-export.txt"_s)));
        QCOMPARE(
            ReadAll(Temp(u"https-export.txt"_s)),
            "https://www.Example.com/list.txt\r\nexample.org/a\r\nHTTPS://secure.example.net\r\n");
        QVERIFY2(Sources.SaveToFile(Temp(u"https.vxs"_s), &Error), qPrintable(Error));
        QVERIFY(
            ReadAll(Temp(u"https.vxs"_s)).contains("source=\"https://www.Example.com/list.txt\""));
        TSources Back;
        QVERIFY(Back.LoadFromFile(Temp(u"https.vxs"_s), &Error));
        QCOMPARE(Dump(Back.Root()), Dump(Sources.Root()));
    }

    void importReadsUtf16Lists_data()
    {
        QTest::addColumn<bool>("BigEndian");
        QTest::newRow("little-endian") << false;
        QTest::newRow("big-endian") << true;
    }
    void importReadsUtf16Lists()
    {
        QFETCH(bool, BigEndian);
        const QString Existing = Temp(u"utf16 listed.txt"_s);
        QVERIFY(WriteAll(Existing, "1.2.3.4:80\r\n"));
        const QString Text =
            u"example.com/seznam-žluťoučký\r\n"_s + Existing + u"\r\nnot a source\r\n"_s;
        QByteArray Data = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const QChar C : Text) {
            const char High = char(C.unicode() >> 8), Low = char(C.unicode() & 0xFF);
            Data += BigEndian ? QByteArray{&High, 1} + Low : QByteArray{&Low, 1} + High;
        }
        QVERIFY(WriteAll(Temp(u"utf16.txt"_s), Data));
        // Read as 8-bit text, each NUL made Qt warn of a broken file name.
        QTest::failOnWarning(QRegularExpression(u"."_s));
        TSources Sources;
        QStringList Others;
        QVERIFY(Sources.ImportFromFile(Temp(u"utf16.txt"_s), nullptr,
                                       [&Others](const QString &Line) { Others << Line; }));
        QCOMPARE(Dump(Sources.Root()),
                 (QStringList{u"U example.com/seznam-žluťoučký | example.com/seznam-žluťoučký +"_s,
                              u"F "_s + Existing + u" | "_s + Existing + u" +"_s}));
        QCOMPARE(Others, QStringList{u"not a source"_s});
    }

    // The reason names what is wrong, so the user can mend the address.
    void urlRuleSaysWhy_data()
    {
        QTest::addColumn<QString>("Text");
        QTest::addColumn<QString>("Why");
        QTest::newRow("page") << u"example.com/list"_s << QString();
        QTest::newRow("https and port") << u"https://www.proxy.example.org:8080/x"_s << QString();
        QTest::newRow("empty") << QString() << u"the address is empty"_s;
        QTest::newRow("leading blank") << u" example.com"_s << u"it begins with a blank"_s;
        QTest::newRow("other scheme")
            << u"FTP://example.com/list"_s
            << u"only http:// and https:// addresses are taken, not ftp://"_s;
        QTest::newRow("scheme alone") << u"https://"_s << u"no host name follows \"https://\""_s;
        QTest::newRow("plain IP") << u"http://127.0.0.1:8080/list"_s << QString();
        QTest::newRow("IPv6") << u"[::1]:8080/list"_s << QString();
        QTest::newRow("localhost") << u"localhost/list"_s << QString();
        // A literal host alone reads as a proxy's own line.
        QTest::newRow("proxy's address")
            << u"10.0.0.1:8080"_s
            << u"\"10.0.0.1:8080\" reads as a proxy's address; a list on a plain IP address "
               "or on localhost needs http:// or a path, such as http://10.0.0.1:8080/"_s;
        QTest::newRow("localhost alone")
            << u"localhost"_s
            << u"\"localhost\" reads as a proxy's address; a list on a plain IP address or on "
               "localhost needs http:// or a path, such as http://localhost/"_s;
        QTest::newRow("IPv6 alone")
            << u"[::1]:3128"_s
            << u"\"[::1]:3128\" reads as a proxy's address; a list on a plain IP address or on "
               "localhost needs http:// or a path, such as http://[::1]:3128/"_s;
        QTest::newRow("IPv6 not closed")
            << u"http://[::1/list"_s
            << u"the IPv6 address in \"http://[::1/list\" is not closed by \"]\""_s;
        QTest::newRow("IPv6 bad") << u"[fe80::g]/list"_s
                                  << u"\"[fe80::g]\" is not an IPv6 address"_s;
        QTest::newRow("IPv4 out of range")
            << u"http://10.0.0.300/list"_s
            << u"10.0.0.300 is not an IPv4 address: it has four numbers from 0 to 255 between "
               "dots"_s;
        QTest::newRow("no domain") << u"intranet:8080/list"_s
                                   << u"the host name \"intranet\" has no domain such as .com"_s;
        QTest::newRow("underscore")
            << u"my_host.example.com"_s
            << u"the host name \"my_host.example.com\" holds \"_\": a host name has only "
               "letters, digits, \".\" and \"-\""_s;
        QTest::newRow("empty part") << u"a..example.com"_s
                                    << u"the host name \"a..example.com\" has an empty part "
                                       "between dots"_s;
        QTest::newRow("hyphen") << u"-bad.example.com"_s
                                << u"a part of the host name \"-bad.example.com\" begins or "
                                   "ends with \"-\""_s;
        QTest::newRow("short domain")
            << u"example.c/list"_s
            << u"the host name \"example.c\" does not end in a domain of 2 to 4 letters, such "
               "as .com or .info"_s;
        QTest::newRow("path") << u"/srv/lists/a.txt"_s << u"it does not begin with a host name"_s;
    }

    void urlRuleSaysWhy()
    {
        QFETCH(QString, Text);
        QFETCH(QString, Why);
        QCOMPARE(TSources::UrlRuleError(Text), Why);
    }

    // Lists on plain addresses come in, stored in the form the rule takes
    // again; a proxy's own line stays out.
    void importTakesLiteralHosts()
    {
        QVERIFY(WriteAll(Temp(u"literal.txt"_s), "http://127.0.0.1:8080/list.txt\r\n"
                                                 "http://[::1]:8081\r\n"
                                                 "localhost/list\r\n"
                                                 "10.1.2.3:3128\r\n"));
        TSources Sources;
        TImportReport Report;
        QVERIFY(Sources.ImportFromFile(Temp(u"literal.txt"_s), nullptr, {}, &Report));
        QCOMPARE(Dump(Sources.Root()),
                 (QStringList{u"U 127.0.0.1:8080/list.txt | 127.0.0.1:8080/list.txt +"_s,
                              u"U [::1]:8081/ | [::1]:8081/ +"_s,
                              u"U localhost/list | localhost/list +"_s}));
        QCOMPARE(Report.SkippedCount, qsizetype(1));
        for (const TSourceData *Item : Sources.Root()->Children())
            QVERIFY(IsValidUrl(static_cast<const TSourceContent *>(Item)->Source()));
    }

    // Skipped lines are counted, and the first ten kept with their line
    // numbers (empty lines count) and reasons.
    void importReportsTheLinesItSkips()
    {
        QVERIFY(QDir(Dir.path()).mkpath(u"folder"_s));
        QByteArray List = "example.com/good\r\n\r\nlocalhost:8080\r\n" +
                          Temp(u"folder"_s).toUtf8() + "\n" + Temp(u"gone.txt"_s).toUtf8() + "\r\n";
        for (int N = 1; N <= 10; ++N)
            List += "10.0.0." + QByteArray::number(N) + ":8080\r\n";
        QVERIFY(WriteAll(Temp(u"report.txt"_s), List));
        TSources Sources;
        TImportReport Report;
        QVERIFY(Sources.ImportFromFile(Temp(u"report.txt"_s), nullptr, {}, &Report));
        QCOMPARE(Sources.Root()->Children().size(), qsizetype(1));
        QCOMPARE(Report.SkippedCount, qsizetype(13));
        QCOMPARE(Report.Skipped.size(), TImportReport::MaxListed);
        QStringList Seen;
        for (const TImportReport::TSkipped &Skipped : std::as_const(Report.Skipped))
            Seen << QString::number(Skipped.Line) + u' ' + Skipped.Text + u" | "_s + Skipped.Reason;
        QCOMPARE(Seen.mid(0, 4),
                 (QStringList{u"3 localhost:8080 | not a web address (\"localhost:8080\" reads "
                              "as a proxy's address; a list on a plain IP address or on "
                              "localhost needs http:// or a path, such as "
                              "http://localhost:8080/), nor an existing file"_s,
                              u"4 "_s + Temp(u"folder"_s) + u" | it is a folder, not a file"_s,
                              u"5 "_s + Temp(u"gone.txt"_s) + u" | no file exists at this path"_s,
                              u"6 10.0.0.1:8080 | not a web address (\"10.0.0.1:8080\" reads as "
                              "a proxy's address; a list on a plain IP address or on localhost "
                              "needs http:// or a path, such as http://10.0.0.1:8080/), nor an "
                              "existing file"_s}));
        QCOMPARE(Report.Skipped.last().Line, qsizetype(12));
    }

    void lineWithANulIsNoFileName()
    {
        QVERIFY(WriteAll(Temp(u"nul.txt"_s), QByteArray("a\0b\r\n", 5)));
        QTest::failOnWarning(QRegularExpression(u"."_s));
        TSources Sources;
        QStringList Others;
        QVERIFY(Sources.ImportFromFile(Temp(u"nul.txt"_s), nullptr,
                                       [&Others](const QString &Line) { Others << Line; }));
        QCOMPARE(Others, QStringList{QString::fromLatin1("a\0b", 3)});
    }

    void importReadsOldWindowsLists()
    {
        TSources Sources;
        QVERIFY(Sources.ImportFromFile(Fixture("windows-list.txt")));
        QCOMPARE(Dump(Sources.Root()),
                 (QStringList{u"U example.com/proxies.html | example.com/proxies.html +"_s,
                              u"U Second.example/list | Second.example/list +"_s,
                              u"U example.cz/seznam-žluťoučký | example.cz/seznam-žluťoučký +"_s}));
        // Exported as UTF-8.
        QVERIFY(Sources.PlainListData().endsWith("example.cz/seznam-\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd\r\n"));
    }

    void unreadableAndUnwritableFilesFail()
    {
        TSources Sources;
        QString Error;
        QVERIFY(!Sources.ImportFromFile(Temp(u"nothing.txt"_s), &Error));
        QVERIFY(Error.contains(Temp(u"nothing.txt"_s)));
        // A folder is named as one, whichever way the list is read.
        for (const bool Open : {true, false}) {
            QVERIFY(!(Open ? Sources.LoadFromFile(Dir.path(), &Error)
                           : Sources.ImportFromFile(Dir.path(), &Error)));
            QVERIFY2(Error.contains(u"directory"_s), qPrintable(Error));
        }
        const QString NoDir = Temp(u"no/such/dir/out.vxs"_s);
        QVERIFY(!Sources.SaveToFile(NoDir, &Error));
        QVERIFY(Error.contains(NoDir));
        QVERIFY(!Sources.ExportToFile(Temp(u"no/such/dir/out.txt"_s), &Error));
        QVERIFY(!Error.isEmpty());
    }

    void sourcesListsAreToldByTheirStart_data()
    {
        QTest::addColumn<QByteArray>("Data");
        QTest::addColumn<bool>("SourcesList");
        const QByteArray Root = "<vexlune-sources/>";
        QTest::newRow("declaration") << Declaration + "\r\n<other/>" << true;
        QTest::newRow("declaration alone") << QByteArray("<?xml version=\"1.0\"?>") << true;
        QTest::newRow("root without declaration") << Root << true;
        QTest::newRow("root opened with attributes")
            << QByteArray("<vexlune-sources\r\n>\r\n\t<url/>") << true;
        QTest::newRow("blanks and BOM before the declaration")
            << "\xEF\xBB\xBF \r\n\t" + Declaration << true;
        QTest::newRow("comment before the root") << "<!-- saved -->\r\n" + Root << true;
        QTest::newRow("instruction and doctype before the root")
            << "<?xml-stylesheet href=\"a\"?><!DOCTYPE vexlune-sources>" + Root << true;
        QTest::newRow("UTF-16 with BOM") << QByteArray("\xFF\xFE<\0?\0x\0m\0l\0 \0", 12) << true;
        QTest::newRow("plain list") << QByteArray("example.com/list\r\nexample.org/b\r\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("blanks only") << QByteArray(" \r\n") << false;
        QTest::newRow("another root") << QByteArray("<Vexlune-sources/>") << false;
        QTest::newRow("longer root name") << QByteArray("<vexlune-sourcesX/>") << false;
        QTest::newRow("a web page") << QByteArray("<html><body>1.2.3.4:80</body></html>") << false;
        QTest::newRow("instruction named like the declaration")
            << QByteArray("<?xml-stylesheet?>\r\n<html/>") << false;
        QTest::newRow("unended comment") << QByteArray("<!-- " + Root) << false;
        QTest::newRow("declaration later in the text")
            << "example.com/list\r\n" + Declaration << false;
    }

    void sourcesListsAreToldByTheirStart()
    {
        QFETCH(QByteArray, Data);
        QFETCH(bool, SourcesList);
        QCOMPARE(TSources::StartsAsSourcesList(Data), SourcesList);
    }

    void proxyListsAreToldFromSourceLists_data()
    {
        QTest::addColumn<QString>("Text");
        QTest::addColumn<bool>("Proxies");
        QTest::newRow("addresses and names")
            << u"1.2.3.4:8080\r\nproxy.example.net:3128\r\nlocalhost:1\n"_s << true;
        QTest::newRow("IPv6, blanks and comments")
            << u"# fresh\n\n  [2001:db8::1]:1080 \r\n\r10.0.0.1:65535"_s << true;
        QTest::newRow("one web address among them")
            << u"1.2.3.4:8080\nexample.com/list\n"_s << false;
        QTest::newRow("a path after the port") << u"1.2.3.4:8080/list"_s << false;
        QTest::newRow("a scheme") << u"http://1.2.3.4:8080"_s << false;
        QTest::newRow("a host without a port") << u"example.com"_s << false;
        QTest::newRow("a port out of range") << u"1.2.3.4:65536"_s << false;
        QTest::newRow("port zero") << u"1.2.3.4:0"_s << false;
        QTest::newRow("words after the port") << u"1.2.3.4:80 elite"_s << false;
        QTest::newRow("a file") << u"/home/me/proxies.txt"_s << false;
        QTest::newRow("comments only") << u"# none yet\n\n"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void proxyListsAreToldFromSourceLists()
    {
        QFETCH(QString, Text);
        QFETCH(bool, Proxies);
        QCOMPARE(TSources::IsProxyListText(Text), Proxies);
    }

    // The content decides; a .vxs name only when the content says nothing,
    // so that a damaged sources list is opened and reports its fault.
    void listFilesAreToldByContentBeforeName()
    {
        const QByteArray Plain = "example.com/list\r\n";
        const QByteArray Xml = Declaration + "\r\n<vexlune-sources/>";
        const QList<std::tuple<QString, QByteArray, bool>> Cases = {
            {u"list.xml"_s, Xml, true},     {u"list.txt"_s, Xml, true},
            {u"list"_s, Xml, true},         {u"plain.xml"_s, Plain, false},
            {u"plain.txt"_s, Plain, false}, {u"plain.vxs"_s, Plain, true},
            {u"plain.VXS"_s, Plain, true},  {u"empty.vxs"_s, QByteArray(), true},
        };
        for (const auto &[Name, Data, SourcesList] : Cases) {
            QVERIFY(WriteAll(Temp(Name), Data));
            QVERIFY2(TSources::IsSourcesListFile(Temp(Name)) == SourcesList, qPrintable(Name));
        }
        QVERIFY(!TSources::IsSourcesListFile(Temp(u"missing.txt"_s)));
        QVERIFY(TSources::IsSourcesListFile(Temp(u"missing.vxs"_s)));
    }

    void convertCommand_data()
    {
        QTest::addColumn<QString>("In");
        QTest::addColumn<QString>("Out");
        QTest::addColumn<int>("Code");
        QTest::addColumn<QString>("Expected"); // fixture with the output, or a part of stderr
        QTest::newRow("open and save") << Fixture("windows.vxs") << "out.vxs" << 0
                                       << Fixture("windows-saved.vxs");
        QTest::newRow("open and export") << Fixture("windows.vxs") << "out.txt" << 0
                                         << Fixture("windows-exported.txt");
        QTest::newRow("saved form converts to itself")
            << Fixture("windows-saved.vxs") << "again.VXS" << 0 << Fixture("windows-saved.vxs");
        // The content tells a sources list, the output's name how to write.
        const QString XmlNamed = Temp(u"mylist.xml"_s);
        QFile::remove(XmlNamed);
        QVERIFY(QFile::copy(Fixture("windows.vxs"), XmlNamed));
        QTest::newRow("sources list named .xml") << XmlNamed << "out5.txt" << 0
                                                 << Fixture("windows-exported.txt");
        QTest::newRow("saved as .xml") << Fixture("windows.vxs") << "out6.xml" << 0
                                       << Fixture("windows-saved.vxs");
        const QString PlainNamedVxs = Temp(u"plain-named.vxs"_s);
        QVERIFY(WriteAll(PlainNamedVxs, "example.com/list\r\n"));
        QTest::newRow("plain text named .vxs") << PlainNamedVxs << "out7.txt" << 1
                                               << PlainNamedVxs + u" is not a well-formed XML"_s;
        QTest::newRow("not a sources list")
            << Fixture("not-sources.vxs") << "out2.vxs" << 2
            << u"File '"_s + Fixture("not-sources.vxs") + u"' is not valid sources-list"_s;
        QTest::newRow("not well-formed") << Fixture("broken.vxs") << "out3.vxs" << 1
                                         << Fixture("broken.vxs") + u" is not a well-formed XML"_s;
        QTest::newRow("missing input") << Temp(u"none.txt"_s) << "out4.vxs" << 1
                                       << u"Cannot open "_s + Temp(u"none.txt"_s);
        QTest::newRow("unwritable output") << Fixture("windows.vxs") << "no/dir/out.vxs" << 1
                                           << "Cannot write";
    }

    void convertCommand()
    {
        QFETCH(QString, In);
        QFETCH(QString, Out);
        QFETCH(int, Code);
        QFETCH(QString, Expected);
        const TCliResult R = RunCli({u"convert"_s, In, Temp(Out)});
        QVERIFY2(R.Code == Code, qPrintable(QString::number(R.Code) + u' ' + R.Stderr));
        if (Code == 0) {
            QCOMPARE(ReadAll(Temp(Out)), ReadAll(Expected));
            QVERIFY(R.Stderr.isEmpty());
        } else {
            QVERIFY2(R.Stderr.contains(Expected), qPrintable(R.Stderr));
            QVERIFY(!QFile::exists(Temp(Out)));
        }
    }

    void convertRefusesToWriteOverItsInput()
    {
        const QByteArray Plain = "example.com/list\r\n";
        QVERIFY(WriteAll(Temp(u"same.txt"_s), Plain));
        QVERIFY(QFile::copy(Fixture("windows.vxs"), Temp(u"same.vxs"_s)));
        QVERIFY(QFile::link(Temp(u"same.txt"_s), Temp(u"same-link.txt"_s)));
        const QList<QStringList> Runs = {{Temp(u"same.txt"_s), Temp(u"same.txt"_s)},
                                         {Temp(u"same.vxs"_s), Temp(u"same.vxs"_s)},
                                         {Temp(u"same.txt"_s), Temp(u"same-link.txt"_s)}};
        for (const QStringList &Files : Runs) {
            const TCliResult R = RunCli(QStringList{u"convert"_s} + Files);
            QCOMPARE(R.Code, 1);
            QVERIFY2(R.Stderr.contains(u"are the same file"_s), qPrintable(R.Stderr));
        }
        QCOMPARE(ReadAll(Temp(u"same.txt"_s)), Plain);
        QCOMPARE(ReadAll(Temp(u"same.vxs"_s)), ReadAll(Fixture("windows.vxs")));
    }

    void convertImportsPlainLists()
    {
        const QString Out = Temp(u"imported.vxs"_s);
        const TCliResult R = RunCli({u"convert"_s, Fixture("windows-list.txt"), Out});
        QCOMPARE(R.Code, 0);
        QCOMPARE(ReadAll(Out),
                 Declaration +
                     "\r\n<vexlune-sources>"
                     "\r\n\t<url caption=\"example.com/proxies.html\" source=\"example.com/proxies.html\" checked=\"1\"/>"
                     "\r\n\t<url caption=\"Second.example/list\" source=\"Second.example/list\" checked=\"1\"/>"
                     "\r\n\t<url caption=\"example.cz/seznam-\x9elu\x9dou\xe8k\xfd\" source=\"example.cz/seznam-\x9elu\x9dou\xe8k\xfd\" checked=\"1\"/>"
                     "\r\n</vexlune-sources>");
        QCOMPARE(RunCli({u"convert"_s, Out}).Code, 1);
    }
};

QTEST_GUILESS_MAIN(TestSourcesFiles)
#include "tst_uSourcesFiles.moc"
