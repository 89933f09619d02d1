#include "core/AppCore.h"
#include "core/CheckWork.h"
#include "core/proxies/uProxiesModel.h"
#include "core/scan/uWork.h"
#include "core/settings/uSettings.h"
#include "core/sources/uSourcesModel.h"
#include "fixtures/CliRun.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/MmdbWriter.h"
#include "fixtures/ProxyFarm.h"
#include "fixtures/helper_Proxies.h"
#include "gui/Icons.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "gui/fLog.h"
#include "gui/fMain.h"
#include "gui/fMainFilterBar.h"
#include "gui/fSettings.h"
#include "helper_MainForm.h"
#include "helper_Program.h"
#include "platform/AppDir.h"
#include "platform/SecretStore.h"
#include "ui_fSettings.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray ReadFile(const QString &FileName)
{
    QFile F(FileName);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// CSV rows by their first field (the proxy), each as its fields; the header
// row under "".
QMap<QByteArray, QList<QByteArray>> CsvRows(const QByteArray &Text)
{
    QMap<QByteArray, QList<QByteArray>> Rows;
    bool First = true;
    for (QByteArray Line : Text.split('\n')) {
        Line = Line.trimmed();
        if (Line.isEmpty())
            continue;
        // Fields may be quoted, with "" for a quote.
        QList<QByteArray> Fields{QByteArray()};
        bool Quoted = false;
        for (qsizetype I = 0; I < Line.size(); ++I) {
            const char C = Line[I];
            if (Quoted && C == '"' && I + 1 < Line.size() && Line[I + 1] == '"') {
                Fields.last() += '"';
                ++I;
            } else if (C == '"') {
                Quoted = !Quoted;
            } else if (C == ',' && !Quoted) {
                Fields.append(QByteArray());
            } else {
                Fields.last() += C;
            }
        }
        Rows.insert(First ? QByteArray() : Fields.value(0), Fields);
        First = false;
    }
    return Rows;
}

} // namespace

// The window's checks over a loopback farm: the actions, the verdict
// columns, the view filter and the exports, against the command line's
// verdicts for the same proxies.
class TestMainFormCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    TProxyFarm Farm;
    TProgram Program;
    TMainForm *Form() const { return Program.Form.get(); }
    TProxiesModel *Model() const { return ProxiesModel(Form()); }

    // The farm's proxies the window holds, and what each should give.
    struct TTruth
    {
        TFarmKind Kind;
        QByteArray Status;
    };
    QList<QPair<QByteArray, TTruth>> FTruth;

    void AddProxies(const QList<QByteArray> &Addresses)
    {
        QStringList Entries;
        for (const QByteArray &A : Addresses)
            Entries << QString::fromLatin1(A);
        TProxyRecList Records = ::Records(Entries);
        qint32 Found = 0, Allowed = 0;
        Form()->Work->Proxies.AddFound(Records, nullptr, Found, Allowed);
    }

    void AddFarm()
    {
        QList<QByteArray> Addresses;
        for (const auto &[Address, Truth] : std::as_const(FTruth))
            Addresses << Address;
        AddProxies(Addresses);
    }

    QString Cell(int Row, int Column) const { return Model()->index(Row, Column).data().toString(); }
    // Column's texts by proxy.
    QMap<QByteArray, QString> ByProxy(int Column) const
    {
        QMap<QByteArray, QString> Result;
        for (int R = 0; R < Model()->rowCount(); ++R)
            Result.insert((Cell(R, 0) + u':' + Cell(R, 1)).toLatin1(), Cell(R, Column));
        return Result;
    }

    void WaitForCheck(int Ms = 60000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->Core.Check.Running(), Ms);
        QTRY_VERIFY(!Find<QAction>(Form(), "actnCheckStop")->isEnabled());
    }

    void CheckAll()
    {
        QVERIFY(Find<QAction>(Form(), "actnCheckAll")->isEnabled());
        QTest::keyClick(Form(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(Form()->Core.Check.Running() || Form()->Core.Check.Progress().Checked > 0);
        WaitForCheck();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The window's state goes to a configuration of the test's own.
        qputenv("XDG_CONFIG_HOME", FDir.filePath(u"config"_s).toLocal8Bit());
        SetSecretKeyDir(FDir.filePath(u"keys"_s));
        SetAppDir(FDir.filePath(u"app"_s));
        Icons::InitTheme();
        QString Error;
        QVERIFY2(Farm.Start(&Error), qPrintable(Error));
        FTruth = {
            {Farm.Address(fkElite), {fkElite, "working"}},
            {Farm.Address(fkAnonymous), {fkAnonymous, "working"}},
            {Farm.Address(fkTransparent), {fkTransparent, "working"}},
            {Farm.Address(fkConnect), {fkConnect, "working"}},
            {Farm.Address(fkSocks4), {fkSocks4, "working"}},
            {Farm.Address(fkSocks5), {fkSocks5, "working"}},
            {Farm.Address(fkRefused), {fkRefused, "refused"}},
            {Farm.Address(fkDenied), {fkDenied, "denied"}},
        };
    }

    void init()
    {
        Prompts::ResetSeam();
        QFile::remove(AppDir() + u"settings.xml"_s);
        QFile::remove(FDir.filePath(u"config/Vexlune/window.ini"_s));
        ForgetHistory();
        Program.Create();
        TSettings *S = Form()->Settings;
        S->InetCheckConnection = false;
        S->CheckJudge = Farm.JudgeUrl();
        S->CheckTimeoutMs = 3000;
        S->CheckConnectTimeoutMs = 2000;
        Form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    void cleanup()
    {
        if (Form() && !Form()->Work->IsIdle())
            Form()->Work->StopScan();
        Program.Destroy();
    }

    void checkAllFillsTheVerdictColumns()
    {
        AddFarm();
        const QHeaderView *Header =
            Find<TProxiesListView>(Form(), "vstProxies")->horizontalHeader();
        QVERIFY(Header->isSectionHidden(TProxiesModel::colStatus));
        QVERIFY(!Find<QAction>(Form(), "actnCheckStop")->isEnabled());
        CheckAll();

        const auto Status = ByProxy(TProxiesModel::colStatus);
        for (const auto &[Address, Truth] : std::as_const(FTruth))
            QCOMPARE(Status.value(Address).toLatin1(), Truth.Status);
        QCOMPARE(ByProxy(TProxiesModel::colAnonymity).value(Farm.Address(fkTransparent)),
                 u"transparent"_s);
        QCOMPARE(ByProxy(TProxiesModel::colExit).value(Farm.Address(fkElite)),
                 QString::fromLatin1(TProxyFarm::Host(fkElite)));
        QVERIFY(ByProxy(TProxiesModel::colProtocols).value(Farm.Address(fkSocks5)).contains(u"socks5"_s));
        // The verdict columns appeared with the first verdicts; the exit's
        // country waits for countries to be looked up.
        for (int C = TProxiesModel::colStatus; C < TProxiesModel::colExitCountry; ++C)
            QVERIFY2(!Header->isSectionHidden(C), qPrintable(QString::number(C)));
        QVERIFY(Header->isSectionHidden(TProxiesModel::colExitCountry));
        QCOMPARE(Find<QLabel>(Form(), "pnlChecked")->text(), QString::number(FTruth.size()));
        QCOMPARE(Find<QLabel>(Form(), "pnlWorking")->text(), u"6"_s);
        QCOMPARE(Find<QLabel>(Form(), "pnlInFlight")->text(), u"0"_s);
        QCOMPARE(Find<QLabel>(Form(), "pnlShown")->text(), QString::number(FTruth.size()));
        QCOMPARE(Find<QProgressBar>(Form(), "prgrssbrProgress")->value(), 100);
        QVERIFY(Find<QAction>(Form(), "actnCheckAll")->isEnabled());
    }

    void checkSelectedChecksOnlyTheSelection()
    {
        AddFarm();
        QVERIFY(!Find<QAction>(Form(), "actnCheckSelected")->isEnabled());
        Find<TProxiesListView>(Form(), "vstProxies")->setFocus();
        Find<TProxiesListView>(Form(), "vstProxies")->selectRow(0);
        QVERIFY(Find<QAction>(Form(), "actnCheckSelected")->isEnabled());
        QCOMPARE(Find<QMenu>(Form(), "ppmnProxies")
                     ->actions()
                     .contains(Find<QAction>(Form(), "actnCheckSelected")),
                 true);
        Find<QAction>(Form(), "actnCheckSelected")->trigger();
        WaitForCheck();
        QCOMPARE(Cell(0, TProxiesModel::colStatus), u"working"_s);
        for (int R = 1; R < Model()->rowCount(); ++R)
            QCOMPARE(Cell(R, TProxiesModel::colStatus), QString());
        QCOMPARE(Find<QLabel>(Form(), "pnlChecked")->text(), u"1"_s);
    }

    void stopInTheMiddleKeepsTheVerdicts()
    {
        // Quick ones first, then many that never answer. Only SOCKS5 is
        // tried: an HTTP proxy stays silent to the SOCKS protocols.
        QList<QByteArray> Addresses;
        for (int I = 0; I < 4; ++I)
            Addresses << Farm.Address(fkSocks5, I);
        for (int I = 0; I < 40; ++I)
            Addresses << Farm.Address(fkSilent, I);
        AddProxies(Addresses);
        Form()->Settings->CheckTypes = ctSocks5;
        Form()->Settings->CheckTimeoutMs = 30000;
        Form()->Settings->CheckConnectTimeoutMs = 30000;
        Find<QAction>(Form(), "actnCheckAll")->trigger();
        QVERIFY(Find<QAction>(Form(), "actnCheckStop")->isEnabled());
        QVERIFY(!Find<QAction>(Form(), "actnCheckAll")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(Form()->Core.Check.Progress().Checked, qint64(4), 20000);
        QTRY_COMPARE(Find<QLabel>(Form(), "pnlChecked")->text(), u"4"_s);
        QVERIFY(Find<QLabel>(Form(), "pnlInFlight")->text().toInt() > 0);
        // Stop is offered once: not again while the run winds down.
        QAction *Stop = Find<QAction>(Form(), "actnCheckStop");
        QSignalSpy StopEnabled(Stop, &QAction::enabledChanged);
        QTest::keyClick(Form(), Qt::Key_Period, Qt::ControlModifier);
        QVERIFY(!Stop->isEnabled());
        WaitForCheck(10000);
        for (const QList<QVariant> &Args : std::as_const(StopEnabled))
            QVERIFY(!Args.first().toBool());
        int Working = 0, Empty = 0;
        for (int R = 0; R < Model()->rowCount(); ++R) {
            Working += Cell(R, TProxiesModel::colStatus) == u"working"_s;
            Empty += Cell(R, TProxiesModel::colStatus).isEmpty();
        }
        QCOMPARE(Working, 4);
        QCOMPARE(Empty, 40);
        QVERIFY(Find<QAction>(Form(), "actnCheckAll")->isEnabled());
    }

    void checkAfterScanChecksTheNewRows()
    {
        // The option is a setting, written at once.
        QVERIFY(!Find<QAction>(Form(), "actnCheckAfterScan")->isChecked());
        Find<QAction>(Form(), "actnCheckAfterScan")->trigger();
        QVERIFY(Form()->Settings->CheckAfterScan);
        QVERIFY(ReadFile(AppDir() + u"settings.xml"_s).contains("afterScan=\"1\""));

        // A row checked before keeps its verdict: only the new ones are checked.
        AddProxies({Farm.Address(fkSocks5)});
        Find<QAction>(Form(), "actnCheckAll")->trigger();
        WaitForCheck();
        QFile List(FDir.filePath(u"list.txt"_s));
        QVERIFY(List.open(QIODevice::WriteOnly));
        List.write(Farm.Address(fkElite) + "\n" + Farm.Address(fkRefused) + "\n" +
                   Farm.Address(fkSocks5) + "\n");
        List.close();
        Form()->Work->Sources.Root()->AddFile(u"list"_s, List.fileName(), true);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Form()->Work->IsIdle(), 20000);
        QTRY_VERIFY(Form()->Core.Check.Running() || Form()->Core.Check.Progress().Total == 2);
        WaitForCheck();
        QCOMPARE(Form()->Core.Check.Progress().Total, qint64(2));
        const auto Status = ByProxy(TProxiesModel::colStatus);
        QCOMPARE(Status.value(Farm.Address(fkElite)), u"working"_s);
        QCOMPARE(Status.value(Farm.Address(fkRefused)), u"refused"_s);
        QCOMPARE(Status.value(Farm.Address(fkSocks5)), u"working"_s);

        // Under a view of the working rows the new ones are not shown, and
        // are checked all the same; a row the scan did not find is not.
        AddProxies({Farm.Address(fkConnect)});
        Find<QComboBox>(Form(), "cmbFilterState")->setCurrentIndex(1);
        QVERIFY(ProxiesModel(Form())->ViewFilter().Active());
        QVERIFY(List.open(QIODevice::WriteOnly | QIODevice::Truncate));
        List.write(Farm.Address(fkElite) + "\n" + Farm.Address(fkAnonymous) + "\n" +
                   Farm.Address(fkTransparent) + "\n");
        List.close();
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Form()->Work->IsIdle(), 20000);
        QTRY_VERIFY(Form()->Core.Check.Running() || Form()->Core.Check.Progress().Total == 2);
        WaitForCheck();
        QCOMPARE(Form()->Core.Check.Progress().Total, qint64(2));
        QVERIFY(Form()->LogForm()->Text().contains(u"Check after scan: checking the 2 proxies"_s));
        Find<QComboBox>(Form(), "cmbFilterState")->setCurrentIndex(0);
        const auto After = ByProxy(TProxiesModel::colStatus);
        QCOMPARE(After.value(Farm.Address(fkAnonymous)), u"working"_s);
        QCOMPARE(After.value(Farm.Address(fkTransparent)), u"working"_s);
        QCOMPARE(After.value(Farm.Address(fkConnect)), QString());
    }

    // Under a view filter Check all takes the rows it shows, and its text
    // and the log say how many.
    void checkAllSaysWhatItChecks()
    {
        AddFarm();
        QAction *All = Find<QAction>(Form(), "actnCheckAll");
        QCOMPARE(All->text(), u"Check &all"_s);
        Find<QLineEdit>(Form(), "edtFilterSearch")
            ->setText(QString::fromLatin1(Farm.Address(fkElite)));
        Find<QLineEdit>(Form(), "edtFilterSearch")->setFocus();
        QTest::keyClick(Find<QLineEdit>(Form(), "edtFilterSearch"), Qt::Key_Return);
        QCOMPARE(Model()->rowCount(), 1);
        QCOMPARE(All->text(), u"Check &all: the one row shown"_s);
        Find<QLineEdit>(Form(), "edtFilterSearch")->clear();
        Find<QComboBox>(Form(), "cmbFilterState")->setCurrentIndex(3);
        QCOMPARE(All->text(), u"Check &all %1 rows shown"_s.arg(FTruth.size()));
        Find<QComboBox>(Form(), "cmbFilterState")->setCurrentIndex(0);
        Find<QLineEdit>(Form(), "edtFilterSearch")
            ->setText(QString::fromLatin1(Farm.Address(fkElite)));
        QTest::keyClick(Find<QLineEdit>(Form(), "edtFilterSearch"), Qt::Key_Return);
        All->trigger();
        WaitForCheck();
        QCOMPARE(Form()->Core.Check.Progress().Total, qint64(1));
        QVERIFY(Form()->LogForm()->Text().contains(
            u"Checking the rows shown: 1; the view filter leaves out %1 more"_s.arg(FTruth.size() -
                                                                                    1)));
        Find<QLineEdit>(Form(), "edtFilterSearch")->clear();
        QTest::keyClick(Find<QLineEdit>(Form(), "edtFilterSearch"), Qt::Key_Return);
        QCOMPARE(All->text(), u"Check &all"_s);
    }

    void columnsSortAndAreShownAsChosen()
    {
        AddFarm();
        CheckAll();
        QHeaderView *Header = Find<TProxiesListView>(Form(), "vstProxies")->horizontalHeader();
        // Sorting by status: working ones first, the failures after.
        Header->sectionClicked(TProxiesModel::colStatus);
        QCOMPARE(Cell(0, TProxiesModel::colStatus), u"working"_s);
        QCOMPARE(Cell(Model()->rowCount() - 1, TProxiesModel::colStatus), u"refused"_s);
        Header->sectionClicked(TProxiesModel::colLatency);
        for (int R = 1; R < 6; ++R)
            QVERIFY(Cell(R - 1, TProxiesModel::colLatency).toInt() <=
                    Cell(R, TProxiesModel::colLatency).toInt());
        QCOMPARE(Cell(7, TProxiesModel::colLatency), QString());

        // The header's menu hides a column; the choice outlives the window
        // and stays out of settings.xml.
        const QByteArray SettingsFile = ReadFile(AppDir() + u"settings.xml"_s);
        QAction *Exit = nullptr;
        for (QAction *A : Find<QMenu>(Form(), "ppmnProxiesColumns")->actions())
            if (A->text() == u"Exit"_s)
                Exit = A;
        QVERIFY(Exit && Exit->isChecked());
        Exit->trigger();
        QVERIFY(Header->isSectionHidden(TProxiesModel::colExit));
        Program.Destroy();
        Program.Create();
        Form()->show();
        AddProxies({Farm.Address(fkElite, 5)});
        Form()->Settings->CheckJudge = Farm.JudgeUrl();
        Find<QAction>(Form(), "actnCheckAll")->trigger();
        WaitForCheck();
        Header = Find<TProxiesListView>(Form(), "vstProxies")->horizontalHeader();
        QVERIFY(!Header->isSectionHidden(TProxiesModel::colStatus));
        QVERIFY(Header->isSectionHidden(TProxiesModel::colExit));
        QCOMPARE(ReadFile(AppDir() + u"settings.xml"_s), SettingsFile);
        QVERIFY(QFile::exists(FDir.filePath(u"config/Vexlune/window.ini"_s)));
    }

    void eachFilterNarrowsTheList()
    {
        AddFarm();
        AddProxies({"127.0.0.1:9"});
        CheckAll();
        // One added after the run stays never checked.
        AddProxies({"192.0.2.1:3128"});
        struct TCase
        {
            int State, Protocol, Anonymity;
            QString Search;
            QSet<QByteArray> Rows;
        };
        const QSet<QByteArray> Working{Farm.Address(fkElite), Farm.Address(fkAnonymous),
                                       Farm.Address(fkTransparent), Farm.Address(fkConnect),
                                       Farm.Address(fkSocks4), Farm.Address(fkSocks5)};
        const QList<TCase> Cases{
            {1, 0, 0, {}, Working},
            {2, 0, 0, {}, {Farm.Address(fkRefused), Farm.Address(fkDenied), "127.0.0.1:9"}},
            {3, 0, 0, {}, {"192.0.2.1:3128"}},
            {0, 4, 0, {}, {Farm.Address(fkSocks5)}},
            {0, 2, 0, {}, {Farm.Address(fkConnect)}},
            {1, 0, 3, {}, {Farm.Address(fkTransparent)}},
            {0, 0, 0, u"192.0"_s, {"192.0.2.1:3128"}},
            {0, 0, 0, u":3128"_s, {"192.0.2.1:3128"}},
        };
        // A selected source: Enter elsewhere would scan it.
        TSourceContent *Source =
            Form()->Work->Sources.Root()->AddUrl(u"a"_s, u"example.org/a"_s, true);
        Find<TSourcesTreeView>(Form(), "vstSources")
            ->selectionModel()
            ->setCurrentIndex(SourcesModel(Form())->IndexOf(Source),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(Find<QAction>(Form(), "actnScanSelected")->isEnabled());
        for (const TCase &C : Cases) {
            Find<QComboBox>(Form(), "cmbFilterState")->setCurrentIndex(C.State);
            Find<QComboBox>(Form(), "cmbFilterProtocol")->setCurrentIndex(C.Protocol);
            Find<QComboBox>(Form(), "cmbFilterAnonymity")->setCurrentIndex(C.Anonymity);
            // The search field is reached by its shortcut and follows typing.
            QTest::keySequence(Form(), TFilterBar::SearchShortcut());
            QVERIFY(Find<QLineEdit>(Form(), "edtFilterSearch")->hasFocus());
            Find<QLineEdit>(Form(), "edtFilterSearch")->clear();
            QTest::keyClicks(Find<QLineEdit>(Form(), "edtFilterSearch"), C.Search);
            // Enter in the field filters at once and starts no scan.
            QTest::keyClick(Find<QLineEdit>(Form(), "edtFilterSearch"), Qt::Key_Return);
            QCOMPARE(Model()->ViewFilter().Search, C.Search);
            QVERIFY(Form()->Work->IsIdle());
            QSet<QByteArray> Rows;
            for (const QByteArray &P : ByProxy(0).keys())
                Rows.insert(P);
            QCOMPARE(Rows, C.Rows);
            QCOMPARE(Find<QLabel>(Form(), "pnlShown")->text(), QString::number(C.Rows.size()));
        }
        // The network field the same way: Enter filters (no proxy has a
        // network here) and starts no scan; Esc clears it.
        for (QComboBox *Box : {Find<QComboBox>(Form(), "cmbFilterState"), Find<QComboBox>(Form(), "cmbFilterProtocol"),
                               Find<QComboBox>(Form(), "cmbFilterAnonymity")})
            Box->setCurrentIndex(0);
        Find<QLineEdit>(Form(), "edtFilterSearch")->clear();
        QLineEdit *Network = Find<QLineEdit>(Form(), "edtFilterNetwork");
        // Without network data the field stays out of the bar's way.
        QVERIFY(!Network->isVisible());
        Network->show();
        Network->setFocus();
        QTest::keyClicks(Network, u"AS15169"_s);
        QTest::keyClick(Network, Qt::Key_Return);
        QCOMPARE(Model()->ViewFilter().Network, u"AS15169"_s);
        QCOMPARE(Model()->rowCount(), 0);
        QVERIFY(Form()->Work->IsIdle());
        QTest::keyClick(Network, Qt::Key_Escape);
        QVERIFY(Network->text().isEmpty());
        QTRY_COMPARE(Model()->rowCount(), int(Working.size()) + 4);
    }

    void credentialsOfAListAreUsedAndKept()
    {
        // Both forms of credentials, and the same proxy bare: only the bare
        // one needs them.
        QFile List(FDir.filePath(u"auth.txt"_s));
        QVERIFY(List.open(QIODevice::WriteOnly));
        List.write("farm:secret@" + Farm.Address(fkAuth) + "\r\n" + Farm.Address(fkAuth, 1) +
                   ":farm:secret\r\n" + Farm.Address(fkAuth, 2) + "\r\n");
        List.close();
        Form()->Work->Sources.Root()->AddFile(u"auth"_s, List.fileName(), true);
        Find<QAction>(Form(), "actnScanChecked")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Form()->Work->IsIdle(), 20000);
        QCOMPARE(Model()->rowCount(), 3);
        CheckAll();
        const auto Status = ByProxy(TProxiesModel::colStatus);
        QCOMPARE(Status.value(Farm.Address(fkAuth)), u"working"_s);
        QCOMPARE(Status.value(Farm.Address(fkAuth, 1)), u"working"_s);
        QCOMPARE(Status.value(Farm.Address(fkAuth, 2)), u"needs authentication"_s);

        // Shown as having them, never with the password.
        int WithCredentials = 0;
        for (int R = 0; R < Model()->rowCount(); ++R) {
            const QModelIndex Host = Model()->index(R, TProxiesModel::colHost);
            const QString Tip = Host.data(Qt::ToolTipRole).toString();
            QVERIFY(!Tip.contains(u"secret"_s) && !Cell(R, 0).contains(u"farm"_s));
            if (Host.data(TProxiesModel::ImageIndexRole).toInt() ==
                TProxiesModel::imgProxyCredentials) {
                QCOMPARE(Tip, u"With credentials for user farm"_s);
                ++WithCredentials;
            }
        }
        QCOMPARE(WithCredentials, 2);

        // Served through with them.
        TProxyData *P =
            Form()->Work->Proxies.FindProxy(QLatin1StringView(TProxyFarm::Host(fkAuth)),
                                            Farm.Address(fkAuth).split(':')[1].toUShort());
        QVERIFY(P);
        TUpstream U;
        QVERIFY(WorkingUpstream(Form()->Work->Proxies, P, U));
        QCOMPARE(U.User + ':' + U.Password, "farm:secret");

        // Written as read in text, in fields of their own in CSV.
        const QString TxtFile = FDir.filePath(u"auth-out.txt"_s);
        Prompts::SetNextFile(TxtFile);
        Find<QAction>(Form(), "actnProxiesSave")->trigger();
        const QByteArray Text = ReadFile(TxtFile);
        const QByteArray Before = "farm:secret@" + Farm.Address(fkAuth) + "\r\n";
        const QByteArray After = Farm.Address(fkAuth, 1) + ":farm:secret\r\n";
        const QByteArray Bare = "\n" + Farm.Address(fkAuth, 2) + "\r\n";
        QVERIFY2(Text.contains(Before) && Text.contains(After) && Text.contains(Bare),
                 Text.constData());
        const QString CsvFile = FDir.filePath(u"auth-out.csv"_s);
        Prompts::SetNextFile(CsvFile);
        Find<QAction>(Form(), "actnProxiesSave")->trigger();
        const auto Rows = CsvRows(ReadFile(CsvFile));
        const qsizetype User = Rows.value({}).indexOf("user");
        const qsizetype Password = Rows.value({}).indexOf("password");
        QVERIFY(User > 0 && Password > 0);
        const QList<QByteArray> Row = Rows.value("farm:secret@" + Farm.Address(fkAuth));
        QCOMPARE(Row.value(User) + ':' + Row.value(Password), "farm:secret");

        // The history holds no password.
        Form()->Core.History.Flush();
        const QByteArray Db = ReadFile(AppDir() + u"history.db"_s);
        QVERIFY(!Db.isEmpty());
        const QByteArray Wal = ReadFile(AppDir() + u"history.db-wal"_s);
        QVERIFY(!Db.contains("secret") && !Wal.contains("secret"));
    }

    void housekeepingRemovesProxiesAndUnsavedOnesAreAskedAbout()
    {
        AddFarm();
        CheckAll();
        auto *View = Find<TProxiesListView>(Form(), "vstProxies");
        const int Rows = Model()->rowCount();

        // Del in the list deletes the selected proxies, and only there.
        View->setFocus();
        View->selectRow(0);
        const QString Gone = Cell(0, 0) + u':' + Cell(0, 1);
        QTest::keyClick(View, Qt::Key_Delete);
        QCOMPARE(Model()->rowCount(), Rows - 1);
        QVERIFY(!ByProxy(0).contains(Gone.toLatin1()));
        QCOMPARE(Form()->Work->Proxies.FoundCount, Rows - 1);
        QTRY_COMPARE(Find<QLabel>(Form(), "pnlShown")->text(), QString::number(Rows - 1));
        Form()->Work->Sources.Root()->AddUrl(u"a"_s, u"example.org/a"_s, true);
        auto *Sources = Find<TSourcesTreeView>(Form(), "vstSources");
        Sources->setFocus();
        Sources->setCurrentIndex(SourcesModel(Form())->index(0, 0));
        Sources->selectionModel()->select(Sources->currentIndex(), QItemSelectionModel::Select);
        Prompts::SetNextAnswer(QMessageBox::Yes);
        QTest::keyClick(Sources, Qt::Key_Delete);
        QCOMPARE(Prompts::Shown(), QStringList{u"Do you really delete this source(s)?"_s});
        Prompts::ResetSeam();
        QCOMPARE(Model()->rowCount(), Rows - 1);
        QVERIFY(Form()->Work->Sources.Root()->Children().isEmpty());

        // Remove not working: the refused and the denied go.
        const qsizetype Failing = Form()->Work->Proxies.NotWorking().size();
        QVERIFY(Failing >= 1);
        Find<QAction>(Form(), "actnProxiesRemoveNotWorking")->trigger();
        QCOMPARE(Model()->rowCount(), Rows - 1 - int(Failing));
        for (const QString &Status : ByProxy(TProxiesModel::colStatus))
            QCOMPARE(Status, u"working"_s);

        // Closing asks about the proxies, which are work too; New list as well.
        Prompts::SetNextAnswer(QMessageBox::Discard); // the tree's changes
        Prompts::SetNextAnswer(QMessageBox::Cancel);
        QVERIFY(!Form()->close());
        QCOMPARE(Prompts::Shown().value(1),
                 u"The list holds %1 proxies, %1 of them checked, that are not saved.\n\n"
                 u"Save them?"_s.arg(Model()->rowCount()));
        Prompts::ResetSeam();
        Prompts::SetNextAnswer(QMessageBox::Discard);
        Prompts::SetNextAnswer(QMessageBox::Cancel);
        QTest::keyClick(Form(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(Prompts::Shown().size(), 2);
        QVERIFY(Prompts::Shown().value(1).startsWith(u"The list holds"_s));
        QVERIFY(Model()->rowCount() > 0);
        // Saved, they are asked about no more.
        Prompts::ResetSeam();
        Prompts::SetNextFile(FDir.filePath(u"kept.txt"_s));
        Find<QAction>(Form(), "actnProxiesSave")->trigger();
        QVERIFY(!Form()->Work->Proxies.Unsaved());

        // Clear list asks, Yes by default, and empties the list.
        Prompts::SetNextAnswer(QMessageBox::Yes);
        Find<QAction>(Form(), "actnProxiesClear")->trigger();
        QCOMPARE(Prompts::LastDefault(), QMessageBox::Yes);
        QCOMPARE(Model()->rowCount(), 0);
        QCOMPARE(Form()->Work->Proxies.Count(), 0);
        QVERIFY(!Find<QAction>(Form(), "actnProxiesClear")->isEnabled());
        QVERIFY(Form()->LogForm()->Text().contains(u"proxies removed from the list"_s));
    }

    void countryUpdateRefreshesTheRowsPresent()
    {
        // Rows and exits without a country of their own yet.
        Form()->Settings->ProxiesCountriesGet = true;
        AddFarm();
        CheckAll();
        QCOMPARE(ByProxy(TProxiesModel::colExitCountry).value(Farm.Address(fkElite)), u"--"_s);
        QCOMPARE(ByProxy(TProxiesModel::colCountry).value(Farm.Address(fkElite)), QString());

        // The update takes only a database that knows the public resolvers.
        TMmdbWriter W;
        W.Insert(u"0.0.0.0/1"_s, TMmdbWriter::CountryRecord("AU"));
        W.Insert(u"128.0.0.0/1"_s, TMmdbWriter::CountryRecord("AU"));
        W.Insert(u"127.0.0.0/8"_s, TMmdbWriter::CountryRecord("NZ"));
        THttpTestServer Server;
        QVERIFY(Server.Start());
        Server.AddStatic("/country.mmdb", 200, "OK", W.Build());
        Form()->Settings->CountryUrl = Server.Url(u"/country.mmdb"_s);
        TSettingsForm *Dialog = Form()->SettingsForm();
        Dialog->show();
        Prompts::SetNextAnswer(QMessageBox::Ok); // "Country database updated: ..."
        Dialog->Controls()->btnCountryUpdate->click();
        QTRY_COMPARE_WITH_TIMEOUT(ByProxy(TProxiesModel::colCountry).value(Farm.Address(fkElite)),
                                  u"NZ"_s, 20000);
        Dialog->hide();
        for (const QString &Country : ByProxy(TProxiesModel::colCountry))
            QCOMPARE(Country, u"NZ"_s);
        QCOMPARE(ByProxy(TProxiesModel::colExitCountry).value(Farm.Address(fkElite)), u"NZ"_s);
        QVERIFY(Form()->LogForm()->Text().contains(u"Countries looked up again"_s));
        QVERIFY(QFile::remove(AppDir() + u"country.mmdb"_s));
    }

    void exportsMatchTheCommandLine()
    {
        // Countries on, as the command line looks up the exits' countries.
        Form()->Settings->ProxiesCountriesGet = true;
        AddFarm();
        CheckAll();
        QVERIFY(!Find<TProxiesListView>(Form(), "vstProxies")
                     ->horizontalHeader()
                     ->isSectionHidden(TProxiesModel::colExitCountry));
        QCOMPARE(Cell(0, TProxiesModel::colExitCountry), u"--"_s);
        Find<QComboBox>(Form(), "cmbFilterState")->setCurrentIndex(1);
        QCOMPARE(Model()->rowCount(), 6);

        // The command line's verdicts for the same proxies.
        QByteArray Input;
        for (const auto &[Address, Truth] : std::as_const(FTruth))
            Input += Address + "\n";
        const QStringList Common{u"check"_s, u"--judge"_s, Farm.JudgeUrl(), u"--timeout"_s,
                                 u"3"_s, u"--connect-timeout"_s, u"2"_s};
        const TCliRun Csv = RunProgram(QStringLiteral(VEXLUNE_CLI),
                                       Common + QStringList{u"--output-format"_s, u"csv"_s}, Input);
        QVERIFY2(Csv.ExitCode == 0, Csv.Err.constData());
        const TCliRun Json = RunProgram(
            QStringLiteral(VEXLUNE_CLI), Common + QStringList{u"--output-format"_s, u"json"_s}, Input);
        QCOMPARE(Json.ExitCode, 0);

        // CSV: the shown (working) rows, every field but the times.
        const QString CsvFile = FDir.filePath(u"working.csv"_s);
        Prompts::SetNextFile(CsvFile);
        Find<QAction>(Form(), "actnProxiesSave")->trigger();
        const auto Window = CsvRows(ReadFile(CsvFile));
        const auto Cli = CsvRows(Csv.Out);
        // The window's rows hold the stored fields (the proxy's own country,
        // where it was found) besides every field the command line gives.
        const QList<QByteArray> Mine = Window.value({}), Theirs = Cli.value({});
        QVERIFY(Mine.contains("country") && Mine.contains("from"));
        QCOMPARE(Window.size(), 7);
        QCOMPARE(QSet<QByteArray>(Window.keyBegin(), Window.keyEnd()),
                 QSet<QByteArray>(Cli.keyBegin(), Cli.keyEnd()));
        for (int F = 0; F < Theirs.size(); ++F) {
            const qsizetype At = Mine.indexOf(Theirs[F]);
            QVERIFY2(At >= 0, Theirs[F].constData());
            if (Theirs[F].endsWith("latency"))
                continue;
            for (auto It = Cli.cbegin(); It != Cli.cend(); ++It)
                if (!It.key().isEmpty())
                    QCOMPARE(Window.value(It.key()).value(At), It.value().value(F));
        }

        // JSON: one object per proxy, every field.
        const QString JsonFile = FDir.filePath(u"working.json"_s);
        Prompts::SetNextFile(JsonFile);
        Find<QAction>(Form(), "actnProxiesSave")->trigger();
        const QJsonArray MineJson = QJsonDocument::fromJson(ReadFile(JsonFile)).array();
        const QJsonArray TheirsJson = QJsonDocument::fromJson(Json.Out).array();
        QCOMPARE(MineJson.size(), 6);
        QCOMPARE(TheirsJson.size(), 6);
        QMap<QString, QJsonObject> TheirsBy;
        for (const QJsonValue &V : TheirsJson)
            TheirsBy.insert(V.toObject().value(u"proxy"_s).toString(), V.toObject());
        for (const QJsonValue &V : MineJson) {
            const QJsonObject A = V.toObject();
            const QJsonObject B = TheirsBy.value(A.value(u"proxy"_s).toString());
            QVERIFY(!B.isEmpty());
            for (const QString &Key : B.keys()) {
                QVERIFY2(A.contains(Key), qPrintable(Key));
                if (!Key.endsWith(u"latency"_s))
                    QCOMPARE(A.value(Key), B.value(Key));
            }
        }

        // One file per protocol in a folder: host:port of those working over it.
        const QString Folder = FDir.filePath(u"lists"_s);
        QVERIFY(QDir().mkpath(Folder));
        Prompts::SetNextFile(Folder);
        Find<QAction>(Form(), "actnProxiesSave")->trigger();
        QVERIFY(ReadFile(Folder + u"/socks5.txt"_s).contains(Farm.Address(fkSocks5)));
        QVERIFY(ReadFile(Folder + u"/socks4.txt"_s).contains(Farm.Address(fkSocks4)));
        QVERIFY(ReadFile(Folder + u"/https.txt"_s).contains(Farm.Address(fkConnect)));
        const QByteArray Http = ReadFile(Folder + u"/http.txt"_s);
        QVERIFY(Http.contains(Farm.Address(fkElite)));
        QVERIFY(!Http.contains(Farm.Address(fkSocks5)));
        QVERIFY(!Http.contains(Farm.Address(fkRefused)));

        // Plain text: the filtered rows, host:port as ever.
        const QString TxtFile = FDir.filePath(u"working.txt"_s);
        Prompts::SetNextFile(TxtFile);
        Find<QAction>(Form(), "actnProxiesSave")->trigger();
        QCOMPARE(ReadFile(TxtFile).count("\r\n"), 6);
        QVERIFY(!ReadFile(TxtFile).contains(Farm.Address(fkDenied)));
    }
};

QTEST_MAIN(TestMainFormCheck)
#include "tst_fMainCheck.moc"
