#include "platform/Xml.h"

#include <QTemporaryDir>
#include <QTest>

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
        QCOMPARE(WriteXml(Root),
                 QByteArray("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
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
        const QByteArray Windows = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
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
        const QByteArray Bytes = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<r v=\"\x81\x83\x88\x90\x98\"/>";
        TXmlElement Root;
        QVERIFY(ParseXml(Bytes, &Root, nullptr));
        QCOMPARE(WriteXml(Root), Bytes);
    }

    void malformedLeavesRootAlone()
    {
        TXmlElement Root(QStringLiteral("keep"));
        QString Error;
        for (const QByteArray &Bad : {QByteArray("<r><s></r>"), QByteArray(""), QByteArray("<r a=\"1></r>"),
                                      QByteArray("<?xml version=\"1.0\"?>")}) {
            QVERIFY(!ParseXml(Bad, &Root, &Error));
            QVERIFY(!Error.isEmpty());
            QCOMPARE(Root.Name, QStringLiteral("keep"));
        }
    }

    void savesAtomically()
    {
        QTemporaryDir Dir;
        const QString Path = Dir.filePath(QStringLiteral("f.xml"));
        TXmlElement Root(QStringLiteral("r"));
        QString Error;
        QVERIFY2(SaveXmlFile(Path, Root, &Error), qPrintable(Error));
        TXmlElement Back;
        QVERIFY(LoadXmlFile(Path, &Back, &Error));
        QCOMPARE(Back.Name, QStringLiteral("r"));

        QVERIFY(!SaveXmlFile(Dir.filePath(QStringLiteral("no/such/dir/f.xml")), Root, &Error));
        QVERIFY(Error.contains(QStringLiteral("f.xml")));
        QVERIFY(!LoadXmlFile(Dir.filePath(QStringLiteral("missing.xml")), &Back, &Error));
        QVERIFY(Error.contains(QStringLiteral("missing.xml")));
    }
};

QTEST_GUILESS_MAIN(TestXml)
#include "tst_Xml.moc"
