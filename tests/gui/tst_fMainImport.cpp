#include "platform/AppDir.h"
#include "core/filters/uFilters.h"
#include "core/scan/uWork.h"
#include "gui/Prompts.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "helper_MainForm.h"
#include "helper_Program.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// What the window tells in its log about an import and a scan's filters.
class TestMainFormImport : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    TProgram Program;
    TMainForm *Form() const { return Program.Form.get(); }

    // The log's messages from the Index-th line on, without their times.
    QStringList LogMessages(qsizetype From = 0) const
    {
        QStringList Messages;
        const QStringList Lines = Form()->LogForm()->Text().split(u'\n');
        for (qsizetype Index = From; Index < Lines.size(); ++Index)
            Messages << Lines[Index].mid(Lines[Index].indexOf(QLatin1StringView("     ")) + 5);
        return Messages;
    }

    qsizetype LogLineCount() const
    {
        const QString Text = Form()->LogForm()->Text();
        return Text.isEmpty() ? 0 : Text.split(u'\n').size();
    }

    void WriteFile(const QString &FileName, const QByteArray &Data)
    {
        QFile F(FileName);
        QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write(Data);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        UseTestFolder(FDir.path());
    }

    void init()
    {
        Prompts::ResetSeam();
        Program.Create();
        Form()->Settings->InetCheckConnection = false;
        Form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    void cleanup() { Program.Destroy(); }

    // The count of skipped lines, then one line for each of the first ten
    // with its number and reason; a list without faults adds nothing.
    void importTellsWhichLinesItSkipped()
    {
        const QString Name = FDir.filePath(u"list.txt"_s);
        QByteArray List = "example.com/good\r\nintranet/list\r\n";
        for (int N = 1; N <= 11; ++N)
            List += "10.0.0." + QByteArray::number(N) + ":3128\r\n";
        WriteFile(Name, List);
        qsizetype Before = LogLineCount();
        Prompts::SetNextFile(Name);
        Find<QAction>(Form(), "actnFileImport")->trigger();
        QCOMPARE(Prompts::Shown(), QStringList());
        QCOMPARE(Form()->Work->Sources.Root()->Children().size(), qsizetype(1));
        const QStringList Logged = LogMessages(Before);
        QCOMPARE(Logged.size(), 11);
        QCOMPARE(Logged[0], u"Lines of '"_s + Name +
                                u"' skipped, being neither web addresses nor existing files: "
                                "12; the first 10 follow"_s);
        QCOMPARE(Logged[1], u"Line 2 skipped, \"intranet/list\": not a web address (the host "
                            "name \"intranet\" has no domain such as .com), nor an existing "
                            "file"_s);
        QVERIFY2(Logged[10].startsWith(u"Line 11 skipped, \"10.0.0.9:3128\": not a web address "
                                       "(\"10.0.0.9:3128\" reads as a proxy's address"_s),
                 qPrintable(Logged[10]));

        // Ten or fewer: no "first" to speak of.
        WriteFile(Name, "intranet/list\r\n");
        Before = LogLineCount();
        Prompts::SetNextFile(Name);
        Find<QAction>(Form(), "actnFileImport")->trigger();
        QCOMPARE(LogMessages(Before).constFirst(),
                 u"Lines of '"_s + Name +
                     u"' skipped, being neither web addresses nor existing files: 1"_s);
        QCOMPARE(LogMessages(Before).size(), 2);

        WriteFile(Name, "example.org/list\r\n");
        Before = LogLineCount();
        Prompts::SetNextFile(Name);
        Find<QAction>(Form(), "actnFileImport")->trigger();
        QCOMPARE(LogLineCount(), Before);
    }

    // A scan whose country filters cannot work says so once, at its start.
    void scanStartTellsOfCountryFiltersWithoutLookup()
    {
        Form()->Filters->Countries.Assign(faAllow, {u"DE"_s});
        Form()->Settings->ProxiesCountriesGet = false;
        qsizetype Before = LogLineCount();
        QVERIFY(Form()->Work->StartScan(smChecked, saFetch | saParse));
        QTRY_VERIFY(Form()->Work->IsIdle());
        QCOMPARE(LogMessages(Before).filter(u"Countries are not looked up"_s),
                 QStringList{CountryFilterNote(faAllow, false)});

        Form()->Filters->Countries.Assign(faNone, {u"DE"_s});
        Before = LogLineCount();
        QVERIFY(Form()->Work->StartScan(smChecked, saFetch | saParse));
        QTRY_VERIFY(Form()->Work->IsIdle());
        QCOMPARE(LogMessages(Before).filter(u"Countries are not looked up"_s), QStringList());
    }
};

QTEST_MAIN(TestMainFormImport)
#include "tst_fMainImport.moc"
