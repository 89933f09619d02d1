#include "platform/Files.h"
#include "platform/Xml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray Nested(int Depth)
{
    return QByteArray("<e>").repeated(Depth) + QByteArray("</e>").repeated(Depth);
}

QByteArray Wide(int Count)
{
    QByteArray Data = "<r";
    for (int I = 0; I < Count; ++I)
        Data += " a" + QByteArray::number(I) + "=\"\"";
    return Data + "/>";
}

// Runs Body on a thread with a small stack: code that recursed once per
// level of a deep tree would overflow it.
template <typename F> void OnSmallStack(F &&Body)
{
    std::unique_ptr<QThread> Thread(QThread::create(std::forward<F>(Body)));
    Thread->setStackSize(256 * 1024);
    Thread->start();
    Thread->wait();
}

QByteArray ReadAll(const QString &FileName)
{
    QFile File(FileName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

} // namespace

class TestXml : public QObject
{
    Q_OBJECT

private slots:
    void writesTheExactForm()
    {
        TXmlElement Root(QStringLiteral("root"));
        TXmlElement &Group = Root.AddChild(QStringLiteral("group"));
        Group.SetAttribute(QStringLiteral("a"), QStringLiteral("1"));
        Group.AddChild(QStringLiteral("leaf")).SetAttribute(QStringLiteral("v"), QString());
        Root.AddChild(QStringLiteral("empty"));
        QCOMPARE(WriteXml(Root), QByteArray("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
                                            "<root>\r\n"
                                            "\t<group a=\"1\">\r\n"
                                            "\t\t<leaf v=\"\"/>\r\n"
                                            "\t</group>\r\n"
                                            "\t<empty/>\r\n"
                                            "</root>"));
        QCOMPARE(WriteXml(TXmlElement(QStringLiteral("solo"))),
                 QByteArray("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<solo/>"));
    }

    void escapesAndEncodes()
    {
        TXmlElement Root(QStringLiteral("r"));
        Root.SetAttribute(QStringLiteral("v"), QStringLiteral("\"&<>' Šč€ 中"));
        const QByteArray Bytes = WriteXml(Root);
        QVERIFY(Bytes.contains("v=\"&quot;&amp;&lt;&gt;' \x8a\xe8\x80 &#20013;\""));

        TXmlElement Back;
        QString Error;
        QVERIFY2(ParseXml(Bytes, &Back, &Error), qPrintable(Error));
        QCOMPARE(Back.Attribute(QStringLiteral("v")), Root.Attribute(QStringLiteral("v")));
    }

    void lineBreaksInValuesSurvive()
    {
        TXmlElement Root(QStringLiteral("r"));
        Root.SetAttribute(QStringLiteral("v"), QStringLiteral("a\tb\r\nc"));
        TXmlElement Back;
        QVERIFY(ParseXml(WriteXml(Root), &Back, nullptr));
        QCOMPARE(Back.Attribute(QStringLiteral("v")), QStringLiteral("a\tb\r\nc"));
    }

    void readsWindowsBytesByDeclaredEncoding()
    {
        const QByteArray Windows =
            "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
            "<r>\r\n\t<s caption=\"\x8a\x9a\xe8\xc8\" x=\"1\"><t/>text</s>\r\n\t<s/></r>";
        TXmlElement Root;
        QString Error;
        QVERIFY2(ParseXml(Windows, &Root, &Error), qPrintable(Error));
        QCOMPARE(Root.Name, QStringLiteral("r"));
        QCOMPARE(Root.Children.size(), size_t(2));
        const TXmlElement *S = Root.FirstChild(QStringLiteral("s"));
        QVERIFY(S);
        QCOMPARE(S->Attribute(QStringLiteral("caption")), QStringLiteral("Ššč Č").remove(u' '));
        QCOMPARE(S->Attribute(QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(S->Children.size(), size_t(1));

        const QByteArray Utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r c=\"\xc5\xa0\"/>";
        QVERIFY(ParseXml(Utf8, &Root, &Error));
        QCOMPARE(Root.Attribute(QStringLiteral("c")), QStringLiteral("Š"));
    }

    void undefinedCodePageBytesRoundTrip()
    {
        const QByteArray Bytes =
            "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<r v=\"\x81\x83\x88\x90\x98\"/>";
        TXmlElement Root;
        QVERIFY(ParseXml(Bytes, &Root, nullptr));
        QCOMPARE(WriteXml(Root), Bytes);
    }

    void malformedLeavesRootAlone()
    {
        TXmlElement Root(QStringLiteral("keep"));
        QString Error;
        for (const QByteArray &Bad :
             {QByteArray("<r><s></r>"), QByteArray(""), QByteArray("<r a=\"1></r>"),
              QByteArray("<?xml version=\"1.0\"?>")}) {
            QVERIFY(!ParseXml(Bad, &Root, &Error));
            QVERIFY(!Error.isEmpty());
            QCOMPARE(Root.Name, QStringLiteral("keep"));
        }
    }

    void limitsAreKeptWhileReading_data()
    {
        QTest::addColumn<QByteArray>("Data");
        QTest::addColumn<bool>("Taken");
        QTest::addColumn<QString>("Error");
        QTest::newRow("deepest taken") << Nested(MaxXmlDepth) << true << QString();
        QTest::newRow("one level deeper")
            << Nested(MaxXmlDepth + 1) << false << u"elements are nested deeper than 1024 levels"_s;
        QTest::newRow("400 000 levels") << Nested(400000) << false << u"nested deeper"_s;
        QTest::newRow("widest taken") << Wide(MaxXmlAttributes) << true << QString();
        QTest::newRow("one attribute more")
            << Wide(MaxXmlAttributes + 1) << false
            << u"line 1, column 1: an element has more than 256 attributes"_s;
        QTest::newRow("200 000 attributes")
            << QByteArray(QByteArray("<r>\n") + Wide(200000) + "</r>") << false
            << u"line 2, column 1: an element"_s;
        const QByteArray Longest(MaxXmlValueBytes, 'v');
        QTest::newRow("longest value taken") << QByteArray("<r a=\"" + Longest + "\"/>") << true
                                             << QString();
        QTest::newRow("value one byte longer")
            << QByteArray("<r b='" + Longest + "v'/>") << false
            << u"line 1, column 6: a value is longer than 4 MiB"_s;
        QTest::newRow("unclosed long value")
            << QByteArray("<r a=\"" + Longest + "vv") << false << u"a value is longer"_s;
        // Equals signs in text, comments, character data and values are no attributes.
        const QByteArray Equals(5000, '=');
        QTest::newRow("equals signs elsewhere")
            << QByteArray("<?xml version=\"1.0\"?><!-- " + Equals + " --><r a=\"" + Equals + "\">" +
                          Equals + "<![CDATA[" + Equals + "]]></r>")
            << true << QString();
    }

    void limitsAreKeptWhileReading()
    {
        QFETCH(QByteArray, Data);
        QFETCH(bool, Taken);
        QFETCH(QString, Error);
        TXmlElement Root(QStringLiteral("keep"));
        QString Message;
        bool Refused = true;
        QCOMPARE(ParseXml(Data, &Root, &Message, &Refused), Taken);
        QCOMPARE(Refused, !Taken);
        if (!Taken) {
            QVERIFY2(Message.contains(Error), qPrintable(Message));
            QCOMPARE(Root.Name, QStringLiteral("keep"));
        }
    }

    void refusedFilesAreNamed()
    {
        QTemporaryDir Dir;
        const QString Path = Dir.filePath(QStringLiteral("deep.xml"));
        QFile File(Path);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(Nested(5000));
        File.close();
        TXmlElement Root;
        QString Error;
        QVERIFY(!LoadXmlFile(Path, &Root, &Error, MaxXmlSettingsSize));
        QVERIFY2(Error.startsWith(Path + u" is refused: line 1, column "_s), qPrintable(Error));
        QVERIFY2(Error.endsWith(u": elements are nested deeper than 1024 levels"_s),
                 qPrintable(Error));
    }

    void deepTreesAreWrittenAndFreedWithoutRecursion()
    {
        // Written, a tree takes room by the square of its depth (a tab per
        // level on every line), so the written one is less deep.
        constexpr int WrittenDepth = 4000;
        constexpr int FreedDepth = 400000;
        bool Written = false;
        OnSmallStack([&] {
            TXmlElement Root(QStringLiteral("e"));
            TXmlElement *Leaf = &Root;
            for (int I = 1; I < WrittenDepth; ++I)
                Leaf = &Leaf->AddChild(QStringLiteral("e"));
            const QByteArray Bytes = WriteXml(Root);
            const QByteArray AroundLeaf = QByteArray(WrittenDepth - 1, '\t') + "<e/>\r\n" +
                                          QByteArray(WrittenDepth - 2, '\t') + "</e>\r\n" +
                                          QByteArray(WrittenDepth - 3, '\t') + "</e>";
            Written = Bytes.contains(AroundLeaf) && Bytes.endsWith("\r\n\t</e>\r\n</e>");

            TXmlElement Moved(QStringLiteral("m"));
            TXmlElement *Deep = &Moved;
            for (int I = 1; I < FreedDepth; ++I)
                Deep = &Deep->AddChild(QStringLiteral("e"));
            TXmlElement Target = std::move(Moved);
            Target = TXmlElement(QStringLiteral("t"));
        });
        QVERIFY(Written);
    }

    void specialFilesAreWrittenInPlace()
    {
        QTemporaryDir Dir;
        // A pipe stands for every file that is not a regular one (/dev/null too).
        const QString Fifo = Dir.filePath(QStringLiteral("fifo"));
        QVERIFY(mkfifo(QFile::encodeName(Fifo).constData(), 0600) == 0);
        QByteArray Received;
        std::thread Reader([&] {
            QFile In(Fifo);
            if (In.open(QIODevice::ReadOnly))
                Received = In.readAll();
        });
        QString Error;
        const bool Saved = SaveFile(Fifo, "through the pipe\n", &Error);
        Reader.join();
        QVERIFY2(Saved, qPrintable(Error));
        QCOMPARE(Received, QByteArray("through the pipe\n"));
        struct stat Info;
        QVERIFY(stat(QFile::encodeName(Fifo).constData(), &Info) == 0 && S_ISFIFO(Info.st_mode));

        // A link to a regular file: the file behind it is replaced, the link stays.
        const QString Target = Dir.filePath(QStringLiteral("target.txt"));
        const QString Link = Dir.filePath(QStringLiteral("link.txt"));
        QVERIFY(SaveFile(Target, "old", &Error));
        QVERIFY(QFile::link(Target, Link));
        QVERIFY(SaveFile(Link, "new", &Error));
        QVERIFY(QFileInfo(Link).isSymLink());
        QFile T(Target);
        QVERIFY(T.open(QIODevice::ReadOnly));
        QCOMPARE(T.readAll(), QByteArray("new"));

        QVERIFY(!SaveFile(Dir.path(), "x", &Error));
        QVERIFY2(Error.contains(u"directory"_s), qPrintable(Error));
    }

    void writabilityAndSameFiles()
    {
        QTemporaryDir Dir;
        QString Error;
        const QString File = Dir.filePath(QStringLiteral("f.txt"));
        QVERIFY(CanWriteFile(File, &Error));
        QVERIFY(SaveFile(File, "x", &Error));
        QVERIFY(CanWriteFile(File, &Error));
        QVERIFY(CanWriteFile(QStringLiteral("/dev/null"), &Error));
        QVERIFY(!CanWriteFile(Dir.path(), &Error));
        QVERIFY(!CanWriteFile(Dir.filePath(QStringLiteral("no/dir/f.txt")), &Error));
        QVERIFY2(Error.contains(u"no/dir/f.txt"_s), qPrintable(Error));

        const QString Link = Dir.filePath(QStringLiteral("link"));
        const QString Hard = Dir.filePath(QStringLiteral("hard"));
        QVERIFY(QFile::link(File, Link));
        QVERIFY(::link(QFile::encodeName(File).constData(), QFile::encodeName(Hard).constData()) ==
                0);
        QVERIFY(IsSameFile(File, File));
        QVERIFY(IsSameFile(File, Link));
        QVERIFY(IsSameFile(Hard, Link));
        QVERIFY(!IsSameFile(File, Dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!IsSameFile(File, Dir.path()));
    }

    void onlyRegularFilesOfBoundedSizeAreRead_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::addColumn<QString>("Expected");
        QTest::addColumn<int>("Outcome");
        QTest::newRow("named pipe") << u"fifo"_s << u"it is a named pipe, not a regular file"_s
                                    << int(TFileRead::frNotRegular);
        QTest::newRow("device") << u"/dev/zero"_s << u"it is a device, not a regular file"_s
                                << int(TFileRead::frNotRegular);
        QTest::newRow("directory")
            << u"dir"_s << u"it is a directory"_s << int(TFileRead::frNotRegular);
        QTest::newRow("link to a pipe")
            << u"link"_s << u"named pipe"_s << int(TFileRead::frNotRegular);
        QTest::newRow("missing") << u"missing"_s << u"No such file"_s << int(TFileRead::frFailed);
        QTest::newRow("one byte too many")
            << u"large"_s << u"is refused: it is larger than 1 MiB"_s << int(TFileRead::frTooLarge);
        QTest::newRow("largest taken") << u"largest"_s << QString() << int(TFileRead::frOk);
        QTest::newRow("stopped") << u"largest"_s << u"was stopped"_s << int(TFileRead::frStopped);
    }

    void onlyRegularFilesOfBoundedSizeAreRead()
    {
        // A pipe with no writer would hold a blocking open for ever.
        QFETCH(QString, Kind);
        QFETCH(QString, Expected);
        QFETCH(int, Outcome);
        QTemporaryDir Dir;
        const QString Fifo = Dir.filePath(u"fifo"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
        QVERIFY(QFile::link(Fifo, Dir.filePath(u"link"_s)));
        QVERIFY(QDir(Dir.path()).mkdir(u"dir"_s));
        for (const auto &[Name, Size] : {std::pair{u"large"_s, MaxXmlSettingsSize + 1},
                                         std::pair{u"largest"_s, MaxXmlSettingsSize}}) {
            QFile File(Dir.filePath(Name));
            QVERIFY(File.open(QIODevice::WriteOnly) && File.resize(Size));
        }
        const QString Path = Kind.startsWith(u'/') ? Kind : Dir.filePath(Kind);

        QByteArray Data = "stale";
        QString Error;
        // Asked before each piece: the second one stops the read.
        int Asked = 0;
        const std::function<bool()> Stopped = [&Asked] { return ++Asked > 1; };
        TFileRead Read;
        QCOMPARE(ReadRegularFile(
                     Path, MaxXmlSettingsSize, &Data, &Error,
                     Outcome == TFileRead::frStopped ? Stopped : std::function<bool()>(), &Read),
                 Expected.isEmpty());
        QCOMPARE(int(Read.Outcome), Outcome);
        if (Expected.isEmpty()) {
            QCOMPARE(Data.size(), MaxXmlSettingsSize);
            return;
        }
        QCOMPARE(Data, "stale");
        QVERIFY2(Error.contains(Path) && Error.contains(Expected), qPrintable(Error));
        if (Outcome == TFileRead::frStopped)
            return;
        if (Outcome != TFileRead::frTooLarge)
            QVERIFY2(Read.Why.contains(Expected), qPrintable(Read.Why));
        TXmlElement Root;
        QVERIFY(!LoadXmlFile(Path, &Root, &Error, MaxXmlSettingsSize));
        QVERIFY2(Error.contains(Expected), qPrintable(Error));
        QCOMPARE(CheckRegularFile(Path, &Error), Kind == u"large");
    }

    void ownFilesAreSavedOnlyThroughLinksIntoTheirFolder_data()
    {
        QTest::addColumn<QString>("Target");
        QTest::addColumn<bool>("Saved");
        // Targets are relative to the folder of the link, "OUT" is another folder.
        QTest::newRow("no link") << QString() << true;
        QTest::newRow("into the folder") << u"real.xml"_s << true;
        QTest::newRow("into the folder by a roundabout path") << u"../app/real.xml"_s << true;
        QTest::newRow("dangling, into the folder") << u"new.xml"_s << true;
        QTest::newRow("outside") << u"OUT/victim"_s << false;
        QTest::newRow("dangling, outside") << u"OUT/planted"_s << false;
        QTest::newRow("outside by a relative path") << u"../out/victim"_s << false;
        QTest::newRow("a link in the folder leading out") << u"hop"_s << false;
        QTest::newRow("into a sub-folder") << u"sub/real.xml"_s << true;
        QTest::newRow("into a sub-folder that leads out") << u"sub/away/victim"_s << false;
        QTest::newRow("a loop") << u"own.xml"_s << false;
    }

    void ownFilesAreSavedOnlyThroughLinksIntoTheirFolder()
    {
        QFETCH(QString, Target);
        QFETCH(bool, Saved);
        QTemporaryDir Dir;
        const QString App = Dir.filePath(u"app"_s);
        const QString Out = Dir.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(App + u"/sub"_s) && QDir().mkpath(Out));
        const QString Victim = Out + u"/victim"_s;
        QVERIFY(SaveFile(Victim, "the user's file", nullptr));
        QVERIFY(SaveFile(App + u"/real.xml"_s, "old", nullptr));
        QVERIFY(SaveFile(App + u"/sub/real.xml"_s, "old", nullptr));
        QVERIFY(QFile::link(Victim, App + u"/hop"_s));
        QVERIFY(QFile::link(Out, App + u"/sub/away"_s));
        const QString Own = App + u"/own.xml"_s;
        if (!Target.isEmpty()) {
            QString Resolved = Target;
            Resolved.replace(u"OUT"_s, Out);
            QCOMPARE(::symlink(QFile::encodeName(Resolved).constData(),
                               QFile::encodeName(Own).constData()),
                     0);
        }

        QString Error;
        QCOMPARE(SaveOwnFile(Own, "new", &Error), Saved);
        QCOMPARE(QFile::exists(Out + u"/planted"_s), false);
        QCOMPARE(ReadAll(Victim), "the user's file");
        if (Saved) {
            // The link stays, and the file it leads to takes the content.
            QCOMPARE(QFileInfo(Own).isSymLink(), !Target.isEmpty());
            QCOMPARE(ReadAll(Own), "new");
            return;
        }
        QVERIFY2(Error.startsWith(u"Cannot save "_s + Own + u": it is a link"_s), qPrintable(Error));
        QVERIFY(QFileInfo(Own).isSymLink());
        QCOMPARE(ReadAll(App + u"/sub/real.xml"_s), "old");
    }

    void savesAtomically()
    {
        QTemporaryDir Dir;
        const QString Path = Dir.filePath(QStringLiteral("f.xml"));
        TXmlElement Root(QStringLiteral("r"));
        QString Error;
        QVERIFY2(SaveXmlFile(Path, Root, &Error), qPrintable(Error));
        TXmlElement Back;
        QVERIFY(LoadXmlFile(Path, &Back, &Error, MaxXmlSettingsSize));
        QCOMPARE(Back.Name, QStringLiteral("r"));

        QVERIFY(!SaveXmlFile(Dir.filePath(QStringLiteral("no/such/dir/f.xml")), Root, &Error));
        QVERIFY(Error.contains(QStringLiteral("f.xml")));
        QVERIFY(!LoadXmlFile(Dir.filePath(QStringLiteral("missing.xml")), &Back, &Error, MaxXmlSettingsSize));
        QVERIFY(Error.contains(QStringLiteral("missing.xml")));
    }
};

QTEST_GUILESS_MAIN(TestXml)
#include "tst_Xml.moc"
