/*
 * Drives TFilters through its allow and deny decisions, its XML file and the command-line tool,
 * mostly by comparing whole states as text. Configure fills an object from a one-line script,
 * Describe flattens its four lists into one string, and WriteFile and ReadFile move raw bytes, so
 * encoding, tabs and line ends are compared exactly. The cases share one temporary folder but use
 * different file names, so they do not depend on each other's order. Where a case has a table, the
 * function ending in _data supplies the rows and its namesake runs once for each.
 */
#include "core/filters/uFilters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The writer is expected to begin the file with this line, and some of the inputs below start with
// it too. Because it names windows-1250, the letter Š is the single byte \x8a in file contents,
// while the lists hold it as Unicode.
const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>";

// Returns a reference into Filters, so Configure changes the object itself. The first three names
// are compared exactly and with case; whatever else is passed selects the IP list, so a script has
// to spell its groups as they stand here.
TFiltersList &ListNamed(TFilters &Filters, const QString &Group)
{
    if (Group == QLatin1String("ports"))
        return Filters.Ports;
    if (Group == QLatin1String("countries"))
        return Filters.Countries;
    if (Group == QLatin1String("domains"))
        return Filters.Domains;
    return Filters.IPs;
}

// "ports allow 80 8080; domains deny *.lan" sets those lists; "-" stands for
// the empty value.
void Configure(TFilters &Filters, const QString &Config)
{
    // Empty parts are skipped, so an empty script leaves the filters as they were constructed.
    // Lists that the script does not name are not touched either.
    for (const QString &Part : Config.split(u';', Qt::SkipEmptyParts)) {
        QStringList Words = Part.split(u' ', Qt::SkipEmptyParts);
        // Two words are taken off the front, so a part must hold at least a group and an action:
        // takeFirst may not be called on an empty list. What is left are the values, so "ports
        // allow 80 8080" leaves two and "domains allow" leaves none.
        TFiltersList &List = ListNamed(Filters, Words.takeFirst());
        const QString Action = Words.takeFirst();
        // The split drops empty words, which is why an empty value needs a mark of its own. Only a
        // word that is exactly "-" is cleared; the country "--" stays as it is.
        for (QString &Word : Words)
            if (Word == QLatin1String("-"))
                Word.clear();
        // Whatever is neither "deny" nor "allow" becomes faNone, so "none" in the scripts is
        // simply a word that matches neither.
        List.Assign(Action == QLatin1String("deny")    ? faDeny
                    : Action == QLatin1String("allow") ? faAllow
                                                       : faNone,
                    Words);
    }
}

// Everything a list holds, for comparing before and after.
QString Describe(const TFilters &Filters)
{
    // Each list adds a piece such as "ports deny:25|8080;", in a fixed order, so one string
    // comparison covers the actions, the values and their sorting.
    QString Out;
    for (const TFiltersList *List :
         {&Filters.Ports, &Filters.Countries, &Filters.Domains, &Filters.IPs}) {
        Out += List->GroupName + u' ' + FilterActionName(List->Action) + u':' +
               List->Values.Strings().join(u'|') + u';';
        // The domain and IP lists must hold one mask for each value, and the other two lists none.
        // Adding up both mask containers spares the test from knowing which one a list fills. The
        // comparison relies on fkDomain and the kinds after it being those matched by pattern. The
        // text added on a mismatch occurs in no expected string, so comparisons with those strings
        // check the masks as well.
        if (qsizetype(List->DomainMasks.size() + List->IPMasks.size()) !=
            (List->Kind >= fkDomain ? List->Values.Count() : 0))
            Out += QStringLiteral("(matchers out of step)");
    }
    return Out;
}

// A failed QVERIFY or QCOMPARE returns from this helper only; the test is marked as failed, but
// its caller runs on. The file is not opened in text mode, so "\n" is not turned into "\r\n" on
// Windows.
void WriteFile(const QString &Name, const QByteArray &Data)
{
    QFile File(Name);
    QVERIFY(File.open(QIODevice::WriteOnly));
    QCOMPARE(File.write(Data), Data.size());
}

// A file that cannot be opened gives an empty array, the same as a file without content.
QByteArray ReadFile(const QString &Name)
{
    QFile File(Name);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots on one object, so Dir lasts through all the cases and is deleted
// together with that object.
class TestFilters : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;

    // Only joins the name to the folder and creates nothing, so a case can also name a file that
    // must not exist.
    QString Path(const char *Name) const { return Dir.filePath(QString::fromLatin1(Name)); }

private slots:
    // The order is that of text, not of numbers: "10" comes before "9" because "1" sorts before
    // "9", and "8080" follows "80" because it is longer with the same start. The repeated "80"
    // leaves one entry.
    void valuesSortedWithoutCaseDuplicates()
    {
        TSortedStringList Values;
        for (const char *V : {"8080", "80", "9", "3128", "10", "80"})
            Values.Add(QString::fromLatin1(V));
        QCOMPARE(Values.Strings(), QStringLiteral("10 3128 80 8080 9").split(u' '));

        TSortedStringList Codes;
        // Add tells whether the value went in. "US" is refused because "us" is already there, and
        // the spelling that came first is the one kept.
        QVERIFY(Codes.Add(QStringLiteral("us")));
        QVERIFY(!Codes.Add(QStringLiteral("US")));
        QVERIFY(Codes.Add(QStringLiteral("De")));
        QVERIFY(Codes.Add(QStringLiteral("--")));
        // "-" sorts before the letters, so "--" has index 0. IndexOf ignores case as Add does,
        // finding "De" under "DE" at index 1, and gives -1 both for an absent value and for an
        // empty one.
        QCOMPARE(Codes.Strings(), QStringLiteral("-- De us").split(u' '));
        QCOMPARE(Codes.IndexOf(u"DE"), 1);
        QCOMPARE(Codes.IndexOf(u"Us"), 2);
        QCOMPARE(Codes.IndexOf(u"FR"), -1);
        QCOMPARE(Codes.IndexOf(u""), -1);
    }

    // Adding one value at a time serves as the model here, and AddMany must end with the same
    // list, spelling included.
    void addingManyAtOnceKeepsTheFirstOfEqualValues()
    {
        // The fixed seed repeats the same words on each run, so a failure can be reproduced. With
        // six characters and lengths from 0 to 3, repeats, words that differ only in case and
        // empty words all turn up often.
        QRandomGenerator Random(7);
        const QString Letters = QStringLiteral("aAbB-1");
        const auto Word = [&] {
            QString W;
            for (int N = int(Random.bounded(4)); N > 0; --N)
                W += Letters.at(Random.bounded(Letters.size()));
            return W;
        };
        for (int Round = 0; Round < 50; ++Round) {
            TSortedStringList OneByOne;
            TSortedStringList AtOnce;
            QStringList Present;
            QStringList Added;
            for (int I = 0; I < 20; ++I)
                Present.append(Word());
            for (int I = 0; I < 60; ++I)
                Added.append(Word());
            // The model takes all 80 words in turn. The other list gets the first 20 singly and
            // the remaining 60 in one call, so AddMany has to respect the values already held as
            // well as repeats within its own batch.
            for (const QString &W : Present + Added)
                OneByOne.Add(W);
            for (const QString &W : Present)
                AtOnce.Add(W);
            AtOnce.AddMany(Added);
            QCOMPARE(AtOnce.Strings(), OneByOne.Strings());
        }
    }

    void isDenied_data()
    {
        // A row gives either a domain or an IP and leaves the other empty, as a proxy is known by
        // a host name or by an address. For the country, "--" stands for a lookup that failed and
        // "" for none made.
        QTest::addColumn<QString>("Config");
        QTest::addColumn<int>("Port");
        QTest::addColumn<QString>("Country");
        QTest::addColumn<QString>("Domain");
        QTest::addColumn<QString>("IP");
        QTest::addColumn<bool>("Denied");

        // Each of the four lists denies something here, so a row that passes has cleared them all.
        // The rows that are denied trip one list each: port 25, country "--", domain "a.BAD.lan"
        // or address 10.0.0.1.
        const QString All = QStringLiteral(
            "ports deny 25; countries deny --; domains deny *.bad.lan; ips deny 10.*.*.*");
        QTest::newRow("no lists") << "" << 80 << "--" << "" << "10.1.1.1" << false;
        // The IP pattern would cover every address, so this row shows that a list without an
        // action is not consulted, whatever it holds.
        QTest::newRow("values without action") << "ports none 80; ips none *.*.*.*" << 80 << ""
                                               << "" << "1.2.3.4" << false;
        QTest::newRow("passes every list") << All << 80 << "US" << "" << "1.2.3.4" << false;
        QTest::newRow("port in decimal") << All << 25 << "US" << "" << "1.2.3.4" << true;
        QTest::newRow("failed lookup") << All << 80 << "--" << "" << "1.2.3.4" << true;
        QTest::newRow("no lookup made") << All << 80 << "" << "" << "1.2.3.4" << false;
        QTest::newRow("host name listed") << All << 80 << "" << "a.BAD.lan" << "" << true;
        QTest::newRow("host name not listed") << All << 80 << "" << "good.lan" << "" << false;
        QTest::newRow("address listed") << All << 80 << "US" << "" << "10.0.0.1" << true;
        QTest::newRow("ip list ignores host names") << "ips deny 10.*.*.*" << 80 << "" << "ten.lan"
                                                    << "" << false;
        QTest::newRow("port not allowed") << "ports allow 80 8080" << 3128 << "" << "" << "1.2.3.4"
                                          << true;
        QTest::newRow("port allowed") << "ports allow 80 8080" << 8080 << "" << "" << "1.2.3.4"
                                      << false;
        QTest::newRow("country any case") << "countries allow US" << 80 << "us" << "" << "1.2.3.4"
                                          << false;
        QTest::newRow("country not allowed") << "countries allow US" << 80 << "DE" << ""
                                             << "1.2.3.4" << true;
        // An allow list has to be matched. A proxy known by its address has an empty domain, which
        // "*.lan" does not cover, so it is hidden. The lone "*" two rows further on is the pattern
        // that lets such a proxy through.
        QTest::newRow("domain allow list hides addresses") << "domains allow *.lan" << 80 << ""
                                                           << "" << "1.2.3.4" << true;
        QTest::newRow("domain allowed") << "domains allow *.lan" << 80 << "" << "a.lan" << ""
                                        << false;
        QTest::newRow("lone star allows addresses") << "domains allow *" << 80 << "" << ""
                                                    << "1.2.3.4" << false;
        // A list without values has opposite effects depending on its action: with allow nothing
        // can match, so everything is hidden, and with deny nothing is.
        QTest::newRow("empty allow list hides all") << "domains allow" << 80 << "" << "a.lan" << ""
                                                    << true;
        QTest::newRow("empty deny list hides none") << "ports deny" << 80 << "" << "" << "1.2.3.4"
                                                    << false;
        QTest::newRow("malformed pattern allows nothing")
            << "ips allow 10.0.0.300 192.168.0.*" << 80 << "" << "" << "10.0.0.44" << true;
        QTest::newRow("well-formed pattern beside it")
            << "ips allow 10.0.0.300 192.168.0.*" << 80 << "" << "" << "192.168.0.1" << false;
    }

    void isDenied()
    {
        QFETCH(QString, Config);
        QFETCH(int, Port);
        QFETCH(QString, Country);
        QFETCH(QString, Domain);
        QFETCH(QString, IP);
        QFETCH(bool, Denied);
        // Neither LoadFromFile nor SaveToFile is called here, so the file name has no part in the
        // verdict.
        TFilters Filters(Path("unused.xml"));
        Configure(Filters, Config);
        // The table carries the port as int, and it is narrowed here, so the rows have to stay
        // within 0 to 65535.
        QCOMPARE(Filters.IsDenied(quint16(Port), Country, Domain, IP), Denied);
    }

    // A missing file counts as success, not as an error: the lists keep the state they were
    // constructed with, nothing is hidden, and loading does not create the file.
    void missingFileChangesNothing()
    {
        TFilters Filters(Path("missing.xml"));
        QString Error;
        QVERIFY(Filters.LoadFromFile(&Error));
        QVERIFY(Error.isEmpty());
        QCOMPARE(Describe(Filters),
                 QStringLiteral("ports none:;countries none:;domains none:;ips none:;"));
        QVERIFY(!Filters.IsDenied(80, u"--", u"", u"10.0.0.1"));
        QVERIFY(!QFile::exists(Filters.FileName));
    }

    void writesTheFileForm()
    {
        TFilters Filters(Path("written.xml"));
        // The values are out of order and hold repeats on purpose. The file must show them as the
        // lists keep them: 25 before 8080, and "--", "DE", "us", with "US" dropped as equal to the
        // earlier "us".
        Configure(Filters, QStringLiteral("ports deny 8080 25 8080; countries none us -- DE US; "
                                          "domains allow; ips deny 192.168.0.1-20 10.*.*.*"));
        QString Error;
        QVERIFY2(Filters.SaveToFile(&Error), qPrintable(Error));
        // The exact bytes fix the layout: tabs for depth, "\r\n" between lines and none after the
        // closing tag. The domains element is missing because that list has no values, even though
        // it has an action.
        QCOMPARE(ReadFile(Filters.FileName), QByteArray(Declaration + "\r\n"
                                             "<vexlune-filters>\r\n"
                                             "\t<ports action=\"deny\">\r\n"
                                             "\t\t<port value=\"25\"/>\r\n"
                                             "\t\t<port value=\"8080\"/>\r\n"
                                             "\t</ports>\r\n"
                                             "\t<countries action=\"none\">\r\n"
                                             "\t\t<country value=\"--\"/>\r\n"
                                             "\t\t<country value=\"DE\"/>\r\n"
                                             "\t\t<country value=\"us\"/>\r\n"
                                             "\t</countries>\r\n"
                                             "\t<ips action=\"deny\">\r\n"
                                             "\t\t<ip value=\"10.*.*.*\"/>\r\n"
                                             "\t\t<ip value=\"192.168.0.1-20\"/>\r\n"
                                             "\t</ips>\r\n"
                                             "</vexlune-filters>"));

        // The empty allow list was not written: it comes back with no action.
        TFilters Reloaded(Filters.FileName);
        QVERIFY(Reloaded.LoadFromFile(&Error));
        QCOMPARE(Describe(Reloaded), QStringLiteral("ports deny:25|8080;countries none:--|DE|us;"
                                                    "domains none:;ips deny:10.*.*.*|192.168.0.1-20;"));
        // The same host name gets two answers. The object in memory still has its allow list
        // without values, which hides everything, while the reloaded one has no action for domains
        // and so hides nothing by them.
        QVERIFY(Filters.IsDenied(80, u"", u"a.lan", u""));
        QVERIFY(!Reloaded.IsDenied(80, u"", u"a.lan", u""));
    }

    // Setting an action is not enough for a list to be written. With no values in any of the four,
    // the root has no children and is written as a single self-closing tag.
    void writesEmptyListsAsBareRoot()
    {
        TFilters Filters(Path("empty.xml"));
        Configure(Filters, QStringLiteral("ports deny; countries allow"));
        QString Error;
        QVERIFY2(Filters.SaveToFile(&Error), qPrintable(Error));
        QCOMPARE(ReadFile(Filters.FileName), QByteArray(Declaration + "\r\n<vexlune-filters/>"));
    }

    void readsHandEditedFileAndWritesItBackInForm()
    {
        const QString Name = Path("edited.xml");
        // The reader is lenient about some names and strict about others. The root may be called
        // "Filters" and a value element "host", but group names count with case, so "Ports" and
        // its port 1 are passed over. Only the first "ports" group is read, so 3128 does not
        // appear. The action "Deny" is not "deny" and gives none. The comment and the unknown
        // notes element are skipped, and an element without a value attribute gives an empty
        // value.
        WriteFile(Name, Declaration + "\n"
                                      "<Filters>\n"
                                      "  <!-- edited by hand -->\n"
                                      "  <Ports action=\"deny\"><port value=\"1\"/></Ports>\n"
                                      "  <ports action=\"Deny\">\n"
                                      "    <port value=\"8080\"/>\n"
                                      "    <port value=\"80\"/>\n"
                                      "    <port value=\"8080\"/>\n"
                                      "  </ports>\n"
                                      "  <ports action=\"deny\"><port value=\"3128\"/></ports>\n"
                                      "  <notes text=\"x\">some text</notes>\n"
                                      "  <countries action=\"allow\">\n"
                                      "    <country value=\"us\"/>\n"
                                      "    <country value=\"DE\"/>\n"
                                      "    <country value=\"US\"/>\n"
                                      "  </countries>\n"
                                      "  <domains action=\"deny\">\n"
                                      "    <domain value=\"*.\x8ak.lan\"/>\n"
                                      "    <host value=\"a&amp;b.lan\"/>\n"
                                      "    <domain/>\n"
                                      "  </domains>\n"
                                      "  <ips action=\"allow\">\n"
                                      "    <ip value=\"10.0.0.300\"/>\n"
                                      "    <ip value=\"10.*.*.*\"/>\n"
                                      "  </ips>\n"
                                      "</Filters>\n");
        TFilters Filters(Name);
        QString Error;
        QStringList Warnings;
        QVERIFY2(Filters.LoadFromFile(&Error, &Warnings), qPrintable(Error));
        // Of "us" and "US" the first spelling stays. The byte \x8a has become Š and "&amp;" a
        // plain "&", so the lists hold decoded text and not what stood in the file.
        QCOMPARE(Describe(Filters), QString::fromUtf8("ports none:80|8080;countries allow:DE|us;"
                                                      "domains deny:|*.Šk.lan|a&b.lan;"
                                                      "ips allow:10.*.*.*|10.0.0.300;"));
        // Values no found proxy can match are kept, with a warning each.
        QCOMPARE(Warnings.size(), 4);
        QCOMPARE(Warnings.mid(0, 3),
                 (QStringList{Name + QString::fromUtf8(", line 18: the domain pattern \"*.Šk.lan\" "
                                                       "matches nothing: host names hold only "
                                                       "letters, digits, \".\" and \"-\", not "
                                                       "\"Š\"."),
                              Name + QStringLiteral(", line 19: the domain pattern \"a&b.lan\" "
                                                    "matches nothing: host names hold only "
                                                    "letters, digits, \".\" and \"-\", not "
                                                    "\"&\"."),
                              Name + QStringLiteral(", line 20: the domain pattern is empty.")}));
        // The last warning is checked by its parts: the place, the pattern and the reason. The
        // size check above has already made sure that there is a last one.
        QVERIFY2(Warnings.last().contains(Name + QStringLiteral(", line 23")) &&
                     Warnings.last().contains(QStringLiteral("\"10.0.0.300\"")) &&
                     Warnings.last().contains(QStringLiteral("300 is above 255")),
                 qPrintable(Warnings.last()));

        // Case is ignored beyond ASCII too: "šK" in the host name meets "Šk" in the pattern. The
        // warned pattern is kept as a working mask and not thrown away.
        QVERIFY(Filters.IsDenied(80, u"", u"x.šK.lan", u""));
        // The value-less element gave an empty pattern, which hides every
        // proxy found as an address.
        QVERIFY(Filters.IsDenied(80, u"us", u"", u"10.0.0.44"));
        QVERIFY(!Filters.IPs.Denies(u"10.0.0.44"));
        QVERIFY(Filters.IPs.Denies(u"11.0.0.1"));

        // Saving over the edited file brings it into the standard form. The "host" element returns
        // as "domain", the value-less one gets value="", and the comment, the notes and the two
        // "ports" groups that were not read are gone.
        QVERIFY2(Filters.SaveToFile(&Error), qPrintable(Error));
        QCOMPARE(ReadFile(Name), QByteArray(Declaration + "\r\n"
                                               "<vexlune-filters>\r\n"
                                               "\t<ports action=\"none\">\r\n"
                                               "\t\t<port value=\"80\"/>\r\n"
                                               "\t\t<port value=\"8080\"/>\r\n"
                                               "\t</ports>\r\n"
                                               "\t<countries action=\"allow\">\r\n"
                                               "\t\t<country value=\"DE\"/>\r\n"
                                               "\t\t<country value=\"us\"/>\r\n"
                                               "\t</countries>\r\n"
                                               "\t<domains action=\"deny\">\r\n"
                                               "\t\t<domain value=\"\"/>\r\n"
                                               "\t\t<domain value=\"*.\x8ak.lan\"/>\r\n"
                                               "\t\t<domain value=\"a&amp;b.lan\"/>\r\n"
                                               "\t</domains>\r\n"
                                               "\t<ips action=\"allow\">\r\n"
                                               "\t\t<ip value=\"10.*.*.*\"/>\r\n"
                                               "\t\t<ip value=\"10.0.0.300\"/>\r\n"
                                               "\t</ips>\r\n"
                                               "</vexlune-filters>"));
    }

    // Ports are compared as text and countries by the code table, so these
    // never match either; the reasons are those the dialog refuses with.
    void readerWarnsOfPortsAndCountriesThatNeverMatch()
    {
        const QString Name = Path("odd.xml");
        // This input has no XML declaration and another root name, and still loads. "A1" draws no
        // warning, so it counts as a known country code although it holds a digit, while "XX" does
        // not. "080" would be port 80 as a number, but as text it differs from "80".
        WriteFile(Name, "<x>\n<ports action=\"deny\"><port value=\"80\"/><port value=\"080\"/>"
                        "<port value=\"70000\"/></ports>\n"
                        "<countries action=\"allow\"><country value=\"us\"/>"
                        "<country value=\"A1\"/><country value=\"XX\"/></countries>\n</x>");
        TFilters Filters(Name);
        QString Error;
        QStringList Warnings;
        QVERIFY2(Filters.LoadFromFile(&Error, &Warnings), qPrintable(Error));
        const QString Port =
            QStringLiteral("the port \"%1\" matches nothing: a port is a number from 1 to 65535");
        QCOMPARE(Warnings,
                 (QStringList{Name + QStringLiteral(", line 2: ") + Port.arg(u"080") + u'.',
                              Name + QStringLiteral(", line 2: ") + Port.arg(u"70000") + u'.',
                              Name + QStringLiteral(", line 3: the country \"XX\" matches "
                                                    "nothing: it is not a country code.")}));
    }

    void loadingAddsToValuesAlreadyHeld()
    {
        const QString Name = Path("more.xml");
        WriteFile(Name, "<vexlune-filters><ports action=\"allow\"><port value=\"80\"/>"
                        "<port value=\"25\"/></ports><domains><domain value=\"y.lan\"/></domains>"
                        "</vexlune-filters>");
        TFilters Filters(Name);
        Configure(Filters, QStringLiteral("ports deny 25 3128; domains allow x.lan; ips deny 10.*.*.*"));
        QString Error;
        QVERIFY2(Filters.LoadFromFile(&Error), qPrintable(Error));
        // Values are merged, but the action comes from the file. Ports turn from deny to allow,
        // and the domains group, which has no action attribute, sets its list back to none. The
        // file has no ips group, so that list keeps both its action and its value.
        QCOMPARE(Describe(Filters), QStringLiteral("ports allow:25|3128|80;countries none:;"
                                                   "domains none:x.lan|y.lan;ips deny:10.*.*.*;"));
        // Port 80 is allowed and domains have no action now, so the denial can only come from the
        // IP list that the load left alone.
        QVERIFY(Filters.IsDenied(80, u"", u"", u"10.1.1.1"));
    }

    void unreadableFileLeavesListsUntouched_data()
    {
        QTest::addColumn<QByteArray>("Content");
        QTest::newRow("empty file") << QByteArray();
        // A complete ports group comes before the error here, so a reader that applied groups as
        // it met them would already have changed a list.
        QTest::newRow("unclosed root") << QByteArray("<vexlune-filters><ports action=\"allow\">"
                                                     "<port value=\"80\"/></ports>");
        QTest::newRow("mismatched tag") << QByteArray("<vexlune-filters><ports></port></vexlune-filters>");
        QTest::newRow("two roots") << QByteArray("<a/><b/>");
        // The length is given because the data holds a zero byte, at which the constructor would
        // otherwise stop.
        QTest::newRow("random bytes") << QByteArray("\x01\xff\xfe<<\x00&;", 8);
        QTest::newRow("cut in a value") << QByteArray(Declaration + "\r\n<vexlune-filters>\r\n\t<ips "
                                                          "action=\"deny\">\r\n\t\t<ip value=\"10.");
    }

    void unreadableFileLeavesListsUntouched()
    {
        QFETCH(QByteArray, Content);
        const QString Name = Path("broken.xml");
        WriteFile(Name, Content);
        TFilters Filters(Name);
        Configure(Filters, QStringLiteral("ports deny 25; domains allow *.lan; ips deny 10.*.*.*"));
        // Taken before the load, so the later comparison proves that a failed load changed no
        // action, no value and no mask.
        const QString Before = Describe(Filters);
        QString Error;
        QVERIFY(!Filters.LoadFromFile(&Error));
        QVERIFY2(Error.contains(Name) && Error.contains(QStringLiteral("not a well-formed XML")),
                 qPrintable(Error));
        QCOMPARE(Describe(Filters), Before);
        QVERIFY(Filters.IsDenied(80, u"", u"", u"10.1.1.1"));
        // Loading must not repair or replace a file it could not read, so the content has to be
        // there unchanged.
        QCOMPARE(ReadFile(Name), Content);
    }

    void fileThatCannotBeOpenedIsAnError()
    {
        const QString Name = Path("a-folder.xml");
        // A folder under the file's name exists but cannot be opened as a file, which brings about
        // the failure without touching permissions. Unlike a missing file, this has to be
        // reported.
        QVERIFY(QDir().mkpath(Name));
        TFilters Filters(Name);
        Configure(Filters, QStringLiteral("ports deny 25"));
        QString Error;
        QVERIFY(!Filters.LoadFromFile(&Error));
        QVERIFY2(Error.contains(Name), qPrintable(Error));
        QCOMPARE(Filters.Ports.Values.Strings(), QStringList{QStringLiteral("25")});
    }

    void failedWriteKeepsTheEditAndRebuildsMatchers()
    {
        // The parent folder does not exist and saving is not expected to create it, so the write
        // is bound to fail.
        TFilters Filters(Path("no-such-folder/filters.xml"));
        Configure(Filters, QStringLiteral("domains deny a.lan"));
        // A caller that edits the values directly relies on the write to rebuild.
        Filters.Domains.Values.Add(QStringLiteral("b.lan"));
        QString Error;
        QVERIFY(!Filters.SaveToFile(&Error));
        QVERIFY2(Error.contains(Filters.FileName), qPrintable(Error));
        // "b.lan" went in past Assign, so this denial depends on SaveToFile having rebuilt the
        // masks even though its write failed.
        QVERIFY(Filters.IsDenied(80, u"", u"B.LAN", u""));
        QVERIFY(!QFile::exists(Filters.FileName));
    }

    void commandLineReadsChecksAndRewrites()
    {
        const QString Name = Path("cli.xml");
        WriteFile(Name, "<x><ports action=\"allow\"><port value=\"8080\"/><p value=\"80\"/></ports>"
                        "<ips action=\"deny\"><ip value=\"1.2.3\"/></ips></x>");
        // Runs the tool as a process of its own on the test file. The result is its standard
        // output, or "failed" for a non-zero exit code, which keeps a failure apart from a command
        // that prints nothing.
        const auto Run = [&Name](const QStringList &Args, QByteArray *Err = nullptr) {
            QProcess Cli;
            // VEXLUNE_CLI has to be defined by the build as a string literal, since QStringLiteral
            // accepts nothing else.
            Cli.start(QStringLiteral(VEXLUNE_CLI),
                      QStringList{QStringLiteral("filters"), QStringLiteral("--file"), Name} + Args);
            Cli.waitForFinished();
            if (Err)
                *Err = Cli.readAllStandardError();
            return Cli.exitCode() == 0 ? Cli.readAllStandardOutput() : QByteArray("failed");
        };
        QByteArray Err;
        // Each list is one line of tab-separated fields: group, action, then the sorted values.
        // The "p" element counts as a port. The malformed IP pattern is still shown, and its
        // warning goes to standard error, so the output stays easy to parse.
        QCOMPARE(Run({QStringLiteral("show")}, &Err),
                 QByteArray("ports\tallow\t80\t8080\ncountries\tnone\ndomains\tnone\n"
                            "ips\tdeny\t1.2.3\n"));
        QVERIFY2(Err.contains("line 1: the IP pattern \"1.2.3\" matches nothing"), Err.constData());
        // The two empty strings are passed as real arguments to hold the places of country and
        // domain. 3128 is not among the allowed ports, and that alone decides: the pattern "1.2.3"
        // does not match 1.2.3.4.
        QCOMPARE(Run({QStringLiteral("denied"), QStringLiteral("3128"), QString(), QString(),
                      QStringLiteral("1.2.3.4")}),
                 QByteArray("denied\n"));
        QCOMPARE(Run({QStringLiteral("rewrite")}), QByteArray());
        QVERIFY(ReadFile(Name).startsWith(
            QByteArray(Declaration + "\r\n<vexlune-filters>\r\n\t<ports action=\"allow\">")));
        // The root is left open, so the load fails and the tool has to show it by its exit code.
        WriteFile(Name, "<x>");
        QCOMPARE(Run({QStringLiteral("show")}), QByteArray("failed"));
    }
};

QTEST_GUILESS_MAIN(TestFilters)
#include "tst_uFilters.moc"
