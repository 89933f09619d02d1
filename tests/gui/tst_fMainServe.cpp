#include "core/AppCore.h"
#include "core/proxies/uProxiesModel.h"
#include "core/settings/uSettings.h"
#include "fixtures/CliRun.h"
#include "fixtures/ProxyFarm.h"
#include "fixtures/helper_Proxies.h"
#include "gui/Prompts.h"
#include "gui/TreeViews.h"
#include "helper_MainForm.h"
#include "helper_Program.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcessEnvironment>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace {

// curl through Proxy to Url, the environment's proxies left out; the exit
// the judge saw, empty when the request failed.
QByteArray ExitThrough(const QString &Proxy, const QString &Url)
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const QString &Name : {u"http_proxy"_s, u"https_proxy"_s, u"all_proxy"_s, u"no_proxy"_s,
                                u"HTTP_PROXY"_s, u"HTTPS_PROXY"_s, u"ALL_PROXY"_s, u"NO_PROXY"_s})
        Env.remove(Name);
    const TCliRun Run = RunProgram(u"/usr/bin/curl"_s,
                                   {u"-sS"_s, u"-m"_s, u"15"_s, u"-x"_s, u"http://"_s + Proxy, Url},
                                   {}, 30000, Env);
    const qsizetype At = Run.Out.indexOf("REMOTE_ADDR = ");
    return Run.ExitCode != 0 || At < 0 ? QByteArray()
                                       : Run.Out.mid(At + 14, Run.Out.indexOf('\n', At) - At - 14);
}

bool Accepts(const QString &Address)
{
    const qsizetype Colon = Address.lastIndexOf(u':');
    QTcpSocket Socket;
    Socket.connectToHost(Address.left(Colon), Address.sliced(Colon + 1).toUShort());
    return Socket.waitForConnected(2000);
}

} // namespace

// The window's toggle of the rotating local proxy over a loopback farm: what
// it serves, its panel, and its refusals.
class TestMainFormServe : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    TProxyFarm Farm;
    TProgram Program;
    TMainForm *Form() const { return Program.Form.get(); }
    QAction *Toggle() const { return Find<QAction>(Form(), "actnProxiesServe"); }
    QLabel *Panel() const { return Find<QLabel>(Form(), "pnlServe"); }

    // Two of the farm's proxies work, one refuses; the window checks them.
    void CheckFarm()
    {
        TProxyRecList Records = ::Records({QString::fromLatin1(Farm.Address(fkConnect, 4)),
                                           QString::fromLatin1(Farm.Address(fkRefused, 4)),
                                           QString::fromLatin1(Farm.Address(fkSocks5, 4))});
        qint32 Found = 0, Allowed = 0;
        Form()->Work->Proxies.AddFound(Records, nullptr, Found, Allowed);
        QVERIFY(!Toggle()->isEnabled());
        Find<QAction>(Form(), "actnCheckAll")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->Core.Check.Running(), 60000);
        QVERIFY(Toggle()->isEnabled());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        UseTestFolder(FDir.path());
        QString Error;
        QVERIFY2(Farm.Start(&Error), qPrintable(Error));
    }

    void init()
    {
        Prompts::ResetSeam();
        QFile::remove(AppDir() + u"settings.xml"_s);
        Program.Create();
        TSettings *S = Form()->Settings;
        S->InetCheckConnection = false;
        S->CheckJudge = Farm.JudgeUrl();
        S->CheckTimeoutMs = 3000;
        S->CheckConnectTimeoutMs = 2000;
        S->ServeHttpListen = u"127.0.0.1:0"_s;
        Form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    void cleanup() { Program.Destroy(); }

    void toggleServesTheWorkingRowsUntilItIsTurnedOff()
    {
        QVERIFY(Find<QMenu>(Form(), "mnProxies")->actions().contains(Toggle()));
        QVERIFY(Find<QToolBar>(Form(), "tlbrMain")->actions().contains(Toggle()));
        QVERIFY(!Toggle()->icon().isNull());
        QVERIFY(Panel()->isHidden());
        CheckFarm();

        Toggle()->trigger();
        QVERIFY(Toggle()->isChecked());
        QVERIFY(Prompts::Shown().isEmpty());
        const QString Address = Form()->Core.Serve.HttpAddress();
        QVERIFY(Address.startsWith(u"127.0.0.1:"_s) && !Address.endsWith(u":0"_s));
        QVERIFY(Panel()->isVisible());
        QCOMPARE(Panel()->text(), u"Serving %1  pool: 2  served: 0"_s.arg(Address));
        QCOMPARE(Panel()->accessibleName(), Panel()->text());
        QVERIFY2(Panel()->toolTip().contains(u"HTTP on "_s + Address),
                 qPrintable(Panel()->toolTip()));
        QVERIFY(Panel()->toolTip().contains(u"2 working proxies"_s));

        // Both working rows carry requests; the refusing one never does.
        QSet<QByteArray> Exits;
        for (int I = 0; I < 4; ++I)
            Exits.insert(ExitThrough(Address, Farm.JudgeUrl()));
        QCOMPARE(Exits,
                 (QSet<QByteArray>{TProxyFarm::Host(fkConnect, 4), TProxyFarm::Host(fkSocks5, 4)}));
        QTRY_COMPARE(Panel()->text(), u"Serving %1  pool: 2  served: 4"_s.arg(Address));
        QCOMPARE(Panel()->accessibleName(), Panel()->text());

        Toggle()->trigger();
        QVERIFY(!Toggle()->isChecked());
        QVERIFY(!Form()->Core.Serve.Running());
        QVERIFY(Panel()->isHidden());
        QVERIFY(!Accepts(Address));
        QVERIFY(Toggle()->isEnabled());
    }

    // The list's "Served" and "Failures": hidden until serving starts, then
    // each row's figures from the server, sortable, and chosen in the
    // header's menu like the others.
    void useColumnsShowWhatEachRowServed()
    {
        QHeaderView *Header = Find<TProxiesListView>(Form(), "vstProxies")->horizontalHeader();
        TProxiesModel *Proxies = ProxiesModel(Form());
        CheckFarm();
        QVERIFY(Header->isSectionHidden(TProxiesModel::colServed));
        QVERIFY(Header->isSectionHidden(TProxiesModel::colUseFailures));
        Toggle()->trigger();
        QVERIFY(Toggle()->isChecked());
        QVERIFY(!Header->isSectionHidden(TProxiesModel::colServed));
        QVERIFY(!Header->isSectionHidden(TProxiesModel::colUseFailures));
        QCOMPARE(Proxies->headerData(TProxiesModel::colServed, Qt::Horizontal).toString(),
                 u"Served"_s);
        QCOMPARE(Proxies->headerData(TProxiesModel::colUseFailures, Qt::Horizontal).toString(),
                 u"Failures"_s);
        for (int I = 0; I < 3; ++I)
            QVERIFY(!ExitThrough(Form()->Core.Serve.HttpAddress(), Farm.JudgeUrl()).isEmpty());
        const auto Column = [&](int C) {
            QStringList Texts;
            for (int R = 0; R < Proxies->rowCount(); ++R)
                Texts << Proxies->index(R, C).data().toString();
            return Texts;
        };
        // Round robin over the two working rows; the refusing one was never
        // served and shows nothing. The figures come about once a second,
        // and a sort by them puts the rows never served last either way.
        QTRY_COMPARE_WITH_TIMEOUT(Column(TProxiesModel::colServed).join(u'+'),
                                  (QStringList{u"2"_s, QString(), u"1"_s}).join(u'+'), 3000);
        Header->sectionClicked(TProxiesModel::colServed);
        QCOMPARE(Column(TProxiesModel::colServed), (QStringList{u"1"_s, u"2"_s, QString()}));
        Header->sectionClicked(TProxiesModel::colServed);
        QCOMPARE(Column(TProxiesModel::colServed), (QStringList{u"2"_s, u"1"_s, QString()}));
        QCOMPARE(Column(TProxiesModel::colUseFailures), (QStringList{u"0"_s, u"0"_s, QString()}));
        QCOMPARE(Column(TProxiesModel::colHost).last(),
                 QString::fromLatin1(TProxyFarm::Host(fkRefused, 4)));
        QCOMPARE(Proxies->index(0, TProxiesModel::colServed).data(Qt::TextAlignmentRole),
                 QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter));

        QAction *Served = nullptr;
        for (QAction *A : Find<QMenu>(Form(), "ppmnProxiesColumns")->actions())
            if (A->data().toInt() == TProxiesModel::colServed)
                Served = A;
        QVERIFY(Served && Served->isChecked() && Served->text() == u"Served"_s);
        Served->trigger();
        QVERIFY(Header->isSectionHidden(TProxiesModel::colServed));
        Served->trigger();
        QVERIFY(!Header->isSectionHidden(TProxiesModel::colServed));
        Toggle()->trigger();
        QVERIFY(!Form()->Core.Serve.Running());
    }

    // What the server refuses comes to the user, and the toggle stays off.
    void refusedListenLeavesTheToggleOff_data()
    {
        QTest::addColumn<bool>("Taken");
        QTest::addColumn<QString>("Listen");
        QTest::addColumn<QString>("Said");
        QTest::newRow("address in use") << true << QString() << u"cannot be served"_s;
        QTest::newRow("open listen without authentication")
            << false << u"0.0.0.0:0"_s << u"open proxy"_s;
        QTest::newRow("address that does not read") << false << u"no-port"_s << u"served"_s;
    }

    void refusedListenLeavesTheToggleOff()
    {
        QFETCH(bool, Taken);
        QFETCH(QString, Listen);
        QFETCH(QString, Said);
        QTcpServer Other;
        if (Taken) {
            QVERIFY(Other.listen(QHostAddress::LocalHost));
            Listen = u"127.0.0.1:%1"_s.arg(Other.serverPort());
        }
        Form()->Settings->ServeHttpListen = Listen;
        CheckFarm();
        Prompts::SetNextAnswer(QMessageBox::Ok);
        Toggle()->trigger();
        QCOMPARE(Prompts::Shown().size(), 1);
        QVERIFY2(Prompts::Shown().constFirst().contains(Said),
                 qPrintable(Prompts::Shown().constFirst()));
        QVERIFY(!Toggle()->isChecked());
        QVERIFY(!Form()->Core.Serve.Running());
        QVERIFY(Panel()->isHidden());
        QVERIFY(Toggle()->isEnabled());
    }
};

QTEST_MAIN(TestMainFormServe)
#include "tst_fMainServe.moc"
