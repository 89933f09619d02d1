/*
 * Drives the filter dialog through its own controls with Qt Test and checks three results: what
 * the dialog shows, what it writes to the filter file, and what the filters and proxies hold
 * afterwards. All but the country lookup test start with Open, which makes the filters over a
 * file, proxies that use those filters, and the dialog over both. Edits live in the controls until
 * OK, so tests compare the filters before and after it. The objects are members joined by raw
 * pointers; cleanup takes them down after each test. User messages collect in FMessages, so a test
 * can count them as well as read them.
 */
#include "fixtures/helper_Proxies.h"

#include "platform/AppDir.h"
#include "core/proxies/uProxies.h"
#include "gui/fFilters.h"
#include "core/filters/uFilters.h"
#include "core/settings/uSettings.h"
#include "fixtures/DialogTest.h"
#include "platform/Log.h"
#include "ui_fFilters.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The first line of the files some tests feed in and of the file the dialog writes. The written
// file is compared byte for byte, so the quotes and the letter case matter here.
const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>";

// Gives an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison in the test and does not stop the run.
QByteArray ReadFile(const QString &Name)
{
    QFile File(Name);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// A failed or short write ends the whole run through qFatal, since the test would otherwise go on
// over a wrong file. The data is on disk on return, because QFile closes the file when it leaves
// scope.
void WriteFile(const QString &Name, const QByteArray &Data)
{
    QFile File(Name);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Data) != Data.size())
        qFatal("cannot write %s", qPrintable(Name));
}

// Keeps the row order, so comparing the result checks the sorting of the list box as well as its
// contents.
QStringList Items(const QListWidget *ListBox)
{
    QStringList Texts;
    for (int Row = 0; Row < ListBox->count(); ++Row)
        Texts << ListBox->item(Row)->text();
    return Texts;
}

// The domain or the IP list box.
QListWidget *PatternList(Ui::TFiltersForm *C, bool Domain)
{
    return Domain ? C->lstbxDomain : C->lstbxIP;
}

} // namespace

class TestFiltersForm : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Filled through the pointer handed over in initTestCase, so it must stay at the same place
    // for the whole run; cleanup only empties it.
    QStringList FMessages;
    // Declared before the proxies and the form, which hold raw pointers to it. Members are
    // destroyed in reverse order, so the filters go last here too.
    std::unique_ptr<TFilters> FFilters;
    std::unique_ptr<TProxies> FProxies;
    std::unique_ptr<TFiltersForm> FForm;

    QString Path(const char *Name) const { return FDir.filePath(QLatin1StringView(Name)); }

    // The dialog made over FileName holding Content (none: no file), and shown.
    Ui::TFiltersForm *Open(const QString &FileName, const QByteArray &Content = QByteArray())
    {
        // Null and empty differ: the default argument is null and writes nothing, while
        // QByteArray("") would create an empty file.
        if (!Content.isNull())
            WriteFile(FileName, Content);
        // The file must be written before this, as the tests expect its contents, and the
        // complaints about it, by the time Open returns. Open is meant to run once per test: a
        // second call would free the old filters while the old proxies and form still point at
        // them.
        FFilters = std::make_unique<TFilters>(FileName);
        FProxies = std::make_unique<TProxies>();
        // The proxies use the very object the dialog edits; this is how a confirmed edit comes to
        // change AllowedCount.
        FProxies->Filters = FFilters.get();
        // Tests count on these three records: two bare addresses and one host name, each on a
        // different port. Denying port 8080 alone leaves two allowed; denying 80, 3128 and 8080
        // leaves none.
        TProxyRecList Found =
            Records({QStringLiteral("10.0.0.1:8080"), QStringLiteral("10.0.0.2:3128"),
                     QStringLiteral("proxy.lan:80")});
        qint32 Stored = 0;
        qint32 Shown = 0;
        FProxies->AddFound(Found, nullptr, Stored, Shown);
        FForm = std::make_unique<TFiltersForm>(FFilters.get(), FProxies.get());
        FForm->show();
        // The controls belong to the form, so the pointer is good only until cleanup resets FForm.
        return FForm->Controls();
    }

private slots:
    void initTestCase()
    {
        // Points the application folder at the temporary directory, which QTemporaryDir removes at
        // the end of the run.
        SetAppDir(FDir.path());
        RecordMessages(&FMessages);
    }

    // Qt Test calls this after each test function and each data row, also when a check failed and
    // the function returned early. Files in FDir are not removed, so a new test that needs its
    // file to be absent must pick a name not used before.
    void cleanup()
    {
        // Users go before what they use: the form points at the proxies and the filters, the
        // proxies at the filters. Resetting a pointer that a test never filled does nothing.
        FForm.reset();
        FProxies.reset();
        FFilters.reset();
        FMessages.clear();
    }

    // Each code shows with its name; the code alone is what is added.
    void countryBoxOffersRealCountriesOnly()
    {
        Ui::TFiltersForm *C = Open(Path("none.xml"));
        // The count takes in the entry for no country, so the rows run from 0 to 243 and ZW is the
        // last one.
        QCOMPARE(C->cmbbxCountry->count(), 244);
        QCOMPARE(C->cmbbxCountry->currentText(), QStringLiteral("-- no country found"));
        QCOMPARE(C->cmbbxCountry->itemText(243), QStringLiteral("ZW Zimbabwe"));
        // findData searches the code stored with each entry, not the text shown, and gives -1 when
        // no entry carries it.
        QCOMPARE(C->cmbbxCountry->itemText(C->cmbbxCountry->findData(QStringLiteral("DE"))),
                 QStringLiteral("DE Germany"));
        for (const char *Code : {"A1", "A2", "O1"})
            QCOMPARE(C->cmbbxCountry->findData(QLatin1StringView(Code)), -1);
        // Enter in the open list picks the entry; it is not the dialog's Enter.
        C->cmbbxCountry->showPopup();
        // The open list is a widget of its own that receives the keys, so Return has to be sent to
        // it and not to the combo box.
        QAbstractItemView *View = C->cmbbxCountry->view();
        View->setCurrentIndex(
            View->model()->index(C->cmbbxCountry->findData(QStringLiteral("DE")), 0));
        QTest::keyClick(View, Qt::Key_Return);
        QVERIFY(FForm->isVisible());
        QCOMPARE(C->cmbbxCountry->currentData().toString(), QStringLiteral("DE"));
        // Picking from the open list only changes the current entry; adding it to the list box
        // takes another Enter, on the closed box.
        QCOMPARE(C->lstbxCountry->count(), 0);
        // Typing a code still picks it.
        C->cmbbxCountry->setFocus();
        // The two letters arrive without a pause, so the combo box searches for "GB" and not for
        // "G" and then "B".
        QTest::keyClicks(C->cmbbxCountry, QStringLiteral("GB"));
        QCOMPARE(C->cmbbxCountry->currentData().toString(), QStringLiteral("GB"));
        QTest::keyClick(C->cmbbxCountry, Qt::Key_Return);
        QCOMPARE(Items(C->lstbxCountry), QStringList{QStringLiteral("GB")});
        QCOMPARE(C->lstbxCountry->item(0)->toolTip(), QStringLiteral("GB United Kingdom"));
    }

    // What the file's reader warns of at start, Add refuses at once, with the
    // same words; the entry stays for the user to mend.
    void addRefusesWhatTheReaderWarnsOf_data()
    {
        // Value is the entry to be refused and Good is one that the same kind accepts, such as
        // 10.1-.*.* and 10.1-9.*.*. Value goes into XML as it is, so a new row must not hold
        // characters that XML needs escaped.
        QTest::addColumn<int>("Kind");
        QTest::addColumn<QString>("Value");
        QTest::addColumn<QString>("Good");
        QTest::newRow("empty domain") << int(fkDomain) << QString() << QStringLiteral("*.lan");
        QTest::newRow("address as domain")
            << int(fkDomain) << QStringLiteral("http://x.lan/") << QStringLiteral("x.lan");
        QTest::newRow("blank in domain")
            << int(fkDomain) << QStringLiteral("a b.lan") << QStringLiteral("ab.lan");
        QTest::newRow("empty IP") << int(fkIP) << QString() << QStringLiteral("10.*.*.*");
        QTest::newRow("three fields")
            << int(fkIP) << QStringLiteral("1.2.3") << QStringLiteral("1.2.3.4");
        QTest::newRow("above 255")
            << int(fkIP) << QStringLiteral("10.300.*.*") << QStringLiteral("10.30.*.*");
        QTest::newRow("open range")
            << int(fkIP) << QStringLiteral("10.1-.*.*") << QStringLiteral("10.1-9.*.*");
        QTest::newRow("prefix above 32")
            << int(fkIP) << QStringLiteral("10.0.0.0/33") << QStringLiteral("10.0.0.0/8");
    }

    // Gets the expected wording from the reader's own log line and then provokes the refusal in
    // the dialog, so the test holds no copy of the text and fails if the two drift apart.
    void addRefusesWhatTheReaderWarnsOf()
    {
        QFETCH(int, Kind);
        QFETCH(QString, Value);
        QFETCH(QString, Good);
        const bool Domain = Kind == fkDomain;
        QStringList Logged;
        // Keeps what follows the first run of five spaces in the log line. Without such a run
        // indexOf gives -1 and the text is cut from position 4, which the prefix check below then
        // has to catch.
        SetLogSink([&Logged](const QString &Line) {
            Logged << Line.mid(Line.indexOf(QLatin1StringView("     ")) + 5);
        });
        const QByteArray Group = Domain ? "domains" : "ips";
        const QByteArray Item = Domain ? "domain" : "ip";
        Ui::TFiltersForm *C =
            Open(Path("bad.xml"), "<vexlune-filters><" + Group + " action=\"deny\"><" + Item +
                                      " value=\"" + Value.toUtf8() + "\"/></" + Group +
                                      "></vexlune-filters>");
        // The sink refers to the local Logged, so it must be gone before this function returns. No
        // check stands between setting and removing it, because a failing one would return with
        // the sink still in place.
        SetLogSink({});
        QCOMPARE(Logged.size(), 1);
        const QString Prefix = Path("bad.xml") + QStringLiteral(", line 1: ");
        QVERIFY2(Logged[0].startsWith(Prefix), qPrintable(Logged[0]));
        // What is left after the file name and line is the bare reason, starting in lower case and
        // ending in a full stop; the tooltip has the same words without the stop.
        QString Reason = Logged[0].mid(Prefix.size());
        // The value read stays listed, marked with the same reason.
        QCOMPARE(PatternList(C, Domain)->item(0)->toolTip() + u'.', Reason);
        // The label starts with a capital where the log does not. Index 0 exists, since the
        // comparison above has shown that Reason holds at least the full stop.
        Reason[0] = Reason[0].toUpper();

        QLineEdit *Entry = Domain ? C->edtDomain : C->edtIP;
        QListWidget *ListBox = PatternList(C, Domain);
        QVERIFY(C->lblFilterRefusal->isHidden());
        // Set directly and not typed, because the entries drop some characters as they are typed
        // and the value has to arrive whole.
        Entry->setText(Value);
        QTest::keyClick(Entry, Qt::Key_Return);
        QVERIFY(FForm->isVisible());
        QCOMPARE(C->lblFilterRefusal->text(), Reason);
        QVERIFY(C->lblFilterRefusal->isVisible());
        QCOMPARE(Entry->text(), Value);
        QCOMPARE(FForm->focusWidget(), Entry);
        // The one item is the bad value read from the file; the refused entry has not joined it.
        QCOMPARE(ListBox->count(), 1);
        QVERIFY(FMessages.isEmpty());

        // Mending the entry takes the refusal away; a good entry is added.
        Entry->selectAll();
        // Typing over the selection replaces the bad value, and the change of text alone must hide
        // the refusal, before anything is added.
        QTest::keyClicks(Entry, Good);
        QVERIFY(C->lblFilterRefusal->isHidden());
        (Domain ? C->btnDomainAdd : C->btnIPAdd)->click();
        // The bad value from the file plus the good one. The refusal came from Enter and this add
        // from the button, so both ways in are covered.
        QCOMPARE(ListBox->count(), 2);
        QCOMPARE(Entry->text(), QString());
    }

    // Country filters judge a country that no proxy gets while countries are
    // not looked up: the dialog says so as soon as such a filter is set.
    void countryFiltersWithoutLookupAreNoted()
    {
        TSettings Settings(Path("settings.xml"), nullptr, nullptr, false);
        Settings.ProxiesCountriesGet = false;
        FFilters = std::make_unique<TFilters>(Path("countries.xml"));
        // No proxies are given here, so the form has to open and confirm with a null pointer in
        // their place.
        FForm = std::make_unique<TFiltersForm>(FFilters.get(), nullptr, nullptr, &Settings);
        FForm->show();
        Ui::TFiltersForm *C = FForm->Controls();
        QVERIFY(C->lblCountryNote->isHidden());
        // With no country known for any proxy, an allow list matches nothing and hides everything,
        // while a deny list matches nothing and hides nothing. The note must change its wording
        // with the choice.
        C->chkbxCountryAllow->click();
        QVERIFY(C->lblCountryNote->isVisible());
        QVERIFY2(C->lblCountryNote->text().contains(QStringLiteral("hides every proxy")),
                 qPrintable(C->lblCountryNote->text()));
        // Clicked while allow is still checked, so this one click switches from allow to deny; the
        // next click on the same box leaves both off.
        C->chkbxCountryDeny->click();
        QVERIFY2(C->lblCountryNote->text().contains(QStringLiteral("hides none")),
                 qPrintable(C->lblCountryNote->text()));
        C->chkbxCountryDeny->click();
        QVERIFY(C->lblCountryNote->isHidden());

        // Shown again over a saved deny list: the note is there from the start,
        // and gone once countries are looked up.
        C->chkbxCountryDeny->click();
        C->btnOK->click();
        FForm->show();
        QVERIFY(C->lblCountryNote->isVisible());
        // The dialog is closed before the setting changes, since the note is expected to follow
        // the setting when the dialog is next shown.
        FForm->reject();
        Settings.ProxiesCountriesGet = true;
        FForm->show();
        QVERIFY(C->lblCountryNote->isHidden());
    }

    void unparsableFileIsToldAndListsStayEmpty()
    {
        const QString Name = Path("broken.xml");
        // The ports group and the root are never closed, so the error comes only after a complete
        // port item. That port must not survive: a broken file yields no filters at all, not the
        // part read before the error.
        Ui::TFiltersForm *C =
            Open(Name, "<vexlune-filters><ports action=\"deny\"><port value=\"80\"/>");
        QCOMPARE(FMessages.size(), 1);
        QVERIFY2(FMessages[0].contains(QDir::toNativeSeparators(Name)), qPrintable(FMessages[0]));
        QCOMPARE(C->lstbxPort->count(), 0);
        QVERIFY(!C->chkbxPortDeny->isChecked());
        QCOMPARE(FFilters->Ports.Action, faNone);
    }

    void editsAreWrittenAndAppliedOnOK()
    {
        const QString Name = Path("filters.xml");
        Ui::TFiltersForm *C = Open(Name, Declaration + "\r\n<vexlune-filters>\r\n"
                                                       "\t<domains action=\"allow\">\r\n"
                                                       "\t\t<domain value=\"abc.lan\"/>\r\n"
                                                       "\t</domains>\r\n</vexlune-filters>");
        QVERIFY(C->chkbxDomainAllow->isChecked());
        QCOMPARE(Items(C->lstbxDomain), QStringList{QStringLiteral("abc.lan")});

        // Ports in text order, each once.
        // Typed as a user types: into the spin box's line edit, which has the focus.
        auto *PortEdit = C->spnedtPort->findChild<QLineEdit *>();
        // The second 8080 is the duplicate. The value must fall back to 1 after every Enter,
        // including the one that adds nothing.
        for (const char *Port : {"8080", "80", "10", "3128", "9", "8080"}) {
            C->spnedtPort->selectAll();
            QTest::keyClicks(PortEdit, QLatin1StringView(Port));
            QTest::keyClick(PortEdit, Qt::Key_Return);
            QVERIFY(FForm->isVisible());
            QCOMPARE(C->spnedtPort->value(), 1);
        }
        // Compared as text, "3128" comes before "80" and "80" before "8080", with "9" last.
        QCOMPARE(Items(C->lstbxPort), Texts({"10", "3128", "80", "8080", "9"}));
        QTest::keyClick(C->chkbxPortDeny, Qt::Key_Space);

        // A domain equal but for letter case is not added; quotes cannot be typed.
        QTest::keyClicks(C->edtDomain, QStringLiteral("ABC.lan"));
        C->btnDomainAdd->click();
        QTest::keyClicks(C->edtDomain, QStringLiteral("\"x'.lan"));
        // Had the rejected ABC.lan stayed in the entry, this text would begin with it, so the
        // check also shows that a duplicate is cleared away.
        QCOMPARE(C->edtDomain->text(), QStringLiteral("x.lan"));
        QTest::keyClick(C->edtDomain, Qt::Key_Enter);
        QCOMPARE(Items(C->lstbxDomain), Texts({"abc.lan", "x.lan"}));

        // The IP entry takes digits, "*", "-", "." and "/" only; an address
        // with a prefix length is kept as typed.
        QTest::keyClicks(C->edtIP, QStringLiteral("192.168.a0.1-2x0"));
        QCOMPARE(C->edtIP->text(), QStringLiteral("192.168.0.1-20"));
        QTest::keyClick(C->edtIP, Qt::Key_Return);
        QTest::keyClicks(C->edtIP, QStringLiteral("127.200.0.0/16"));
        QCOMPARE(C->edtIP->text(), QStringLiteral("127.200.0.0/16"));
        QTest::keyClick(C->edtIP, Qt::Key_Return);
        QVERIFY(C->lblFilterRefusal->isHidden());
        QVERIFY(C->edtIP->toolTip().contains(QStringLiteral("10.0.0.0/8")));

        C->cmbbxCountry->setCurrentIndex(C->cmbbxCountry->findData(QStringLiteral("US")));
        QTest::keyClick(C->cmbbxCountry, Qt::Key_Return);
        QCOMPARE(C->cmbbxCountry->currentIndex(), 0);
        // Checked and unchecked again, so the group ends with no action but keeps its country: the
        // file must still list US under action "none".
        QTest::keyClick(C->chkbxCountryAllow, Qt::Key_Space);
        QTest::keyClick(C->chkbxCountryAllow, Qt::Key_Space);

        // Five ports are already listed and deny is checked, yet all three proxies are still
        // allowed, because nothing applies before OK.
        QCOMPARE(FProxies->AllowedCount, 3);
        C->btnOK->click();
        QCOMPARE(FForm->result(), int(QDialog::Accepted));
        QVERIFY(FMessages.isEmpty());
        QCOMPARE(ReadFile(Name), QByteArray(Declaration + "\r\n<vexlune-filters>\r\n"
                                                          "\t<ports action=\"deny\">\r\n"
                                                          "\t\t<port value=\"10\"/>\r\n"
                                                          "\t\t<port value=\"3128\"/>\r\n"
                                                          "\t\t<port value=\"80\"/>\r\n"
                                                          "\t\t<port value=\"8080\"/>\r\n"
                                                          "\t\t<port value=\"9\"/>\r\n"
                                                          "\t</ports>\r\n"
                                                          "\t<countries action=\"none\">\r\n"
                                                          "\t\t<country value=\"US\"/>\r\n"
                                                          "\t</countries>\r\n"
                                                          "\t<domains action=\"allow\">\r\n"
                                                          "\t\t<domain value=\"abc.lan\"/>\r\n"
                                                          "\t\t<domain value=\"x.lan\"/>\r\n"
                                                          "\t</domains>\r\n"
                                                          "\t<ips action=\"none\">\r\n"
                                                          "\t\t<ip value=\"127.200.0.0/16\"/>\r\n"
                                                          "\t\t<ip value=\"192.168.0.1-20\"/>\r\n"
                                                          "\t</ips>\r\n"
                                                          "</vexlune-filters>"));
        // Every proxy is on a denied port now (the IPs have no domain).
        QCOMPARE(FProxies->AllowedCount, 0);
    }

    void denyAndAllowExcludeEachOther_data()
    {
        // Each letter in Clicks is one click, D on deny and A on allow. Boxes gives the end state,
        // deny first and allow second, with "-" for unchecked. From both off, "DAA" goes "D-",
        // "-A", "--".
        QTest::addColumn<QString>("Clicks");
        QTest::addColumn<QString>("Boxes");
        QTest::addColumn<int>("Action");
        QTest::newRow("allow unchecks deny")
            << QStringLiteral("DA") << QStringLiteral("-A") << int(faAllow);
        QTest::newRow("unchecking allow leaves deny off")
            << QStringLiteral("DAA") << QStringLiteral("--") << int(faNone);
        QTest::newRow("deny unchecks allow")
            << QStringLiteral("AD") << QStringLiteral("D-") << int(faDeny);
        QTest::newRow("deny off again")
            << QStringLiteral("DD") << QStringLiteral("--") << int(faNone);
    }

    void denyAndAllowExcludeEachOther()
    {
        QFETCH(QString, Clicks);
        QFETCH(QString, Boxes);
        QFETCH(int, Action);
        Ui::TFiltersForm *C = Open(Path("pair.xml"));
        for (QChar Click : Clicks)
            (Click == u'D' ? C->chkbxIPDeny : C->chkbxIPAllow)->click();
        // Builds the two-letter state in the same form as the Boxes column, so a failure prints
        // both states readably.
        QCOMPARE(QString(QChar(C->chkbxIPDeny->isChecked() ? u'D' : u'-')) +
                     QChar(C->chkbxIPAllow->isChecked() ? u'A' : u'-'),
                 Boxes);
        // The action is read from the filters only after OK, as the clicks alone change nothing
        // but the boxes.
        C->btnOK->click();
        QCOMPARE(int(FFilters->IPs.Action), Action);
    }

    void keys()
    {
        Ui::TFiltersForm *C =
            Open(Path("keys.xml"), Declaration + "\r\n<vexlune-filters>\r\n"
                                                 "\t<ports action=\"deny\">\r\n"
                                                 "\t\t<port value=\"1\"/>\r\n"
                                                 "\t\t<port value=\"2\"/>\r\n"
                                                 "\t\t<port value=\"3\"/>\r\n"
                                                 "\t\t<port value=\"4\"/>\r\n"
                                                 "\t</ports>\r\n</vexlune-filters>");
        // Delete removes every selected item.
        for (int Row : {0, 2, 3})
            C->lstbxPort->item(Row)->setSelected(true);
        // All three rows were selected before the key, so their numbers could not shift: rows 0, 2
        // and 3 hold ports 1, 3 and 4, and port 2 remains.
        QTest::keyClick(C->lstbxPort, Qt::Key_Delete);
        QCOMPARE(Items(C->lstbxPort), QStringList{QStringLiteral("2")});

        // Enter in an entry adds and keeps the dialog open.
        QTest::keyClicks(C->edtDomain, QStringLiteral("a.lan"));
        QTest::keyClick(C->edtDomain, Qt::Key_Return);
        QVERIFY(FForm->isVisible());
        QCOMPARE(Items(C->lstbxDomain), QStringList{QStringLiteral("a.lan")});

        // Enter on the Cancel button cancels: nothing was kept.
        QTest::keyClick(C->btnCancel, Qt::Key_Return);
        QVERIFY(FForm->isHidden());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        // The filters still hold the four ports from the file, although the list box was down to
        // one.
        QCOMPARE(FFilters->Ports.Values.Count(), 4);

        // Shown again, the controls are as before the cancelled edit.
        FForm->show();
        QCOMPARE(Items(C->lstbxPort), Texts({"1", "2", "3", "4"}));
        QCOMPARE(C->lstbxDomain->count(), 0);

        // Escape anywhere cancels.
        C->lstbxPort->item(0)->setSelected(true);
        QTest::keyClick(C->lstbxPort, Qt::Key_Delete);
        // Sent to the line edit inside the spin box, so Escape has to get from the innermost
        // control up to the dialog. The port deleted just before gives the cancel something to
        // undo.
        QTest::keyClick(C->spnedtPort->findChild<QLineEdit *>(), Qt::Key_Escape);
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        QCOMPARE(FFilters->Ports.Values.Count(), 4);

        // Enter on a list box or a check box confirms.
        FForm->show();
        C->lstbxPort->item(0)->setSelected(true);
        QTest::keyClick(C->lstbxPort, Qt::Key_Delete);
        // The list box handles Delete itself but must leave Enter to the dialog, which confirms
        // with one port fewer.
        QTest::keyClick(C->lstbxPort, Qt::Key_Enter);
        QVERIFY(FForm->isHidden());
        QCOMPARE(FForm->result(), int(QDialog::Accepted));
        QCOMPARE(FFilters->Ports.Values.Strings(), Texts({"2", "3", "4"}));
        FForm->show();
        QTest::keyClick(C->chkbxIPAllow, Qt::Key_Return);
        QCOMPARE(FForm->result(), int(QDialog::Accepted));
        QVERIFY(FForm->isHidden());
    }

    void unwritableFileKeepsTheDialogOpen()
    {
        // The folder does not exist, so there is no file to read, which is no error, and none can
        // be created when OK tries to save.
        Ui::TFiltersForm *C = Open(Path("no-such-folder/filters.xml"));
        QVERIFY(FMessages.isEmpty());
        C->spnedtPort->setValue(8080);
        C->btnPortAdd->click();
        C->chkbxPortDeny->click();
        C->btnOK->click();
        QCOMPARE(FMessages.size(), 1);
        QVERIFY2(FMessages[0].contains(QStringLiteral("no-such-folder")), qPrintable(FMessages[0]));
        QVERIFY(FForm->isVisible());
        // The filters in force are as they were; the proxies were not looked
        // at again.
        QCOMPARE(FFilters->Ports.Action, faNone);
        // Saving has to succeed before the filters change; otherwise the proxies would be judged
        // by rules that are lost at the next start.
        QVERIFY(FFilters->Ports.Values.IsEmpty());
        QCOMPARE(FProxies->AllowedCount, 3);
        // Once the file can be written, the same OK takes the edit.
        QVERIFY(QDir().mkpath(Path("no-such-folder")));
        C->btnOK->click();
        // Still the one message from the first attempt, so the second OK went through silently
        // with the edit that had stayed in the controls.
        QCOMPARE(FMessages.size(), 1);
        QCOMPARE(FFilters->Ports.Action, faDeny);
        QCOMPARE(FFilters->Ports.Values.Strings(), QStringList{QStringLiteral("8080")});
        QCOMPARE(FProxies->AllowedCount, 2);
    }
};

// Makes the application object that widgets need and runs the private slots as tests. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestFiltersForm)
#include "tst_fFilters.moc"
