#include "core/filters/GeoIP.h"
#include "core/history/uHistory.h"
#include "core/proxies/uProxiesModel.h"
#include "core/settings/uSettings.h"
#include "fixtures/helper_Proxies.h"
#include "gui/fMain.h"
#include "gui/fStatistics.h"
#include "helper_Program.h"

#include <QAbstractBarSeries>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

TCheckVerdict Working(TCheckTypes Types, quint32 LatencyMs, TAnonymity Anonymity)
{
    TCheckVerdict V;
    V.Types = Types;
    V.LatencyMs = LatencyMs;
    V.Anonymity = Anonymity;
    for (const TCheckType T : CheckTypeOrder) {
        TProtocolVerdict &P = V.Of(T);
        P.Tried = true;
        P.Failure = (Types & T) ? cfNone : cfRefused;
        if (Types & T) {
            P.LatencyMs = LatencyMs;
            P.Anonymity = Anonymity;
        }
    }
    if (!Types)
        V.Failure = cfRefused;
    return V;
}

// What the window should show, counted here from the model's rows.
struct TExpected
{
    qint64 Rows = 0, Checked = 0, Working = 0;
    qint64 Protocols[CheckTypeCount][4] = {};
    qint64 Latency[TProxiesStats::LatencyClassCount] = {};
    std::map<QString, qint64> Countries; // by code
};

TExpected Expect(const TProxiesModel &Model)
{
    // The window's latency classes, written out.
    const quint32 Bounds[] = {100, 250, 500, 1000, 2000, 5000, 10000};
    TExpected E;
    for (int Row = 0; Row < Model.rowCount(); ++Row) {
        const TProxyData *P = Model.ProxyAt(Row);
        ++E.Rows;
        const TCheckVerdict *V = Model.Proxies()->Verdict(P);
        if (!V)
            continue;
        ++E.Checked;
        if (!V->Works())
            continue;
        ++E.Working;
        for (int I = 0; I < CheckTypeCount; ++I)
            if (V->Protocols[I].Works())
                ++E.Protocols[I][V->Protocols[I].Anonymity];
        int Class = 0;
        while (Class < 7 && V->LatencyMs >= Bounds[Class])
            ++Class;
        ++E.Latency[Class];
        ++E.Countries[P->Country()];
    }
    return E;
}

qint64 Cell(const QTableWidget *Table, int Row, int Column)
{
    const QTableWidgetItem *Item = Table->item(Row, Column);
    return Item ? Item->data(Qt::DisplayRole).toLongLong() : -1;
}

QString Text(const QTableWidget *Table, int Row, int Column)
{
    const QTableWidgetItem *Item = Table->item(Row, Column);
    return Item ? Item->text() : u"<none>"_s;
}

QString Plain(QString Text)
{
    return Text.remove(u'&');
}

} // namespace

class TestStatisticsForm : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

    struct TFixture
    {
        explicit TFixture(const QString &Dir)
            : Settings(Dir + u"/settings.xml"_s), History(Dir + u"/history.db"_s), Model(&Store),
              Form(&Model, &History, &Settings)
        {
        }
        ~TFixture() { History.Flush(); }
        template <typename T> T *Child(const char *Name) const
        {
            return Form.findChild<T *>(QString::fromLatin1(Name));
        }
        bool Settle()
        {
            return QTest::qWaitFor([this] { return !Form.Counter()->Busy(); }, 60000);
        }
        TSettings Settings;
        THistory History;
        TProxies Store;
        TProxiesModel Model;
        TStatisticsForm Form;
    };

    // The window's tables against the counts taken from the model's rows.
    static void CompareWithRows(const TFixture &F)
    {
        const TExpected E = Expect(F.Model);
        const TProxiesStats &S = F.Form.Counter()->Stats();
        QCOMPARE(S.Rows, E.Rows);
        QCOMPARE(S.Working, E.Working);
        const QString Summary = F.Child<QLabel>("lblSummary")->text();
        QVERIFY2(Summary.contains(QLocale().toString(E.Rows)) &&
                     Summary.contains(u"%1 working"_s.arg(QLocale().toString(E.Working))),
                 qPrintable(Summary));

        const auto *Protocols = F.Child<QTableWidget>("tblProtocols");
        QCOMPARE(Protocols->rowCount(), CheckTypeCount);
        // Columns: protocol, elite, anonymous, transparent, unknown, total.
        const TAnonymity Order[] = {anElite, anAnonymous, anTransparent, anUnknown};
        for (int Row = 0; Row < CheckTypeCount; ++Row) {
            QCOMPARE(Text(Protocols, Row, 0), CheckTypeName(CheckTypeOrder[Row]));
            qint64 Total = 0;
            for (int A = 0; A < 4; ++A) {
                QCOMPARE(Cell(Protocols, Row, A + 1), E.Protocols[Row][Order[A]]);
                Total += E.Protocols[Row][Order[A]];
            }
            QCOMPARE(Cell(Protocols, Row, 5), Total);
        }

        const auto *Latency = F.Child<QTableWidget>("tblLatency");
        QCOMPARE(Latency->rowCount(), TProxiesStats::LatencyClassCount);
        for (int Row = 0; Row < Latency->rowCount(); ++Row)
            QCOMPARE(Cell(Latency, Row, 1), E.Latency[Row]);

        // The most working first, at most twenty.
        const auto *Countries = F.Child<QTableWidget>("tblCountries");
        QCOMPARE(Countries->rowCount(), qMin<int>(int(E.Countries.size()), 20));
        for (int Row = 0; Row < Countries->rowCount(); ++Row) {
            const QString Code = Text(Countries, Row, 0);
            QCOMPARE(Cell(Countries, Row, 2), E.Countries.at(Code == u"-"_s ? QString() : Code));
            if (Row > 0)
                QVERIFY(Cell(Countries, Row - 1, 2) >= Cell(Countries, Row, 2));
        }
    }

private slots:
    void initTestCase() { UseTestFolder(FDir.path()); }

    // The figures of the list as shown: the view filter narrows them, and a
    // verdict that comes in moves them.
    void countsFollowTheListAsShown()
    {
        TFixture F(FDir.path());
        QString Error;
        F.Store.GeoIP = TGeoIP::Create(u"/usr/share/GeoIP/GeoIP.dat"_s, &Error);
        QVERIFY2(F.Store.GeoIP, qPrintable(Error));
        QStringList Entries;
        // Addresses spread over many countries, some repeated in a country.
        for (quint32 I = 1; I <= 600; ++I) {
            const quint32 A = I * 2654435761u;
            Entries << u"%1.%2.%3.%4:80"_s.arg(A >> 24)
                           .arg((A >> 16) & 255)
                           .arg((A >> 8) & 255)
                           .arg(A & 255);
        }
        TProxyRecList L = Records(Entries);
        qint32 Found, Allowed;
        F.Store.AddFound(L, nullptr, Found, Allowed);
        F.Store.GeoIP.reset();
        const TAnonymity Levels[] = {anUnknown, anTransparent, anAnonymous, anElite};
        const quint32 Latencies[] = {5, 99, 100, 260, 999, 1000, 4000, 10000, 60000};
        const TCheckTypes Types[] = {ctHttp, ctHttps | ctHttp, ctSocks4, ctSocks5 | ctSocks4, 0};
        const auto &All = F.Store.Proxies();
        for (size_t I = 0; I < All.size(); ++I)
            if (I % 6 != 5) // some never checked
                F.Store.SetVerdict(All[I], Working(Types[I % 5], Latencies[I % 9], Levels[I % 4]));
        F.Model.VerdictsChanged({All.begin(), All.end()});

        F.Form.show();
        QVERIFY(F.Settle());
        QVERIFY(F.Form.Counter()->Stats().Working > 0);
        QVERIFY2(F.Form.Counter()->Stats().Countries.size() > 20,
                 qPrintable(QString::number(F.Form.Counter()->Stats().Countries.size())));
        CompareWithRows(F);

        TProxiesModel::TViewFilter Filter;
        Filter.Protocol = ctSocks4;
        F.Model.SetViewFilter(Filter);
        QVERIFY(F.Settle());
        QCOMPARE(F.Form.Counter()->Stats().ProtocolTotal(ctHttp), 0);
        CompareWithRows(F);

        Filter = {};
        Filter.State = TProxiesModel::sfNotChecked;
        F.Model.SetViewFilter(Filter);
        QVERIFY(F.Settle());
        QCOMPARE(F.Form.Counter()->Stats().Working, 0);
        CompareWithRows(F);

        F.Model.SetViewFilter({});
        QVERIFY(F.Settle());
        TProxyData *Unchecked = All[5];
        QVERIFY(!F.Store.Verdict(Unchecked));
        F.Store.SetVerdict(Unchecked, Working(ctSocks5, 42, anElite));
        const qint64 Before =
            F.Form.Counter()->Stats().Protocols[CheckTypeIndex(ctSocks5)][anElite];
        F.Model.VerdictsChanged({Unchecked});
        QVERIFY(F.Settle());
        QCOMPARE(F.Form.Counter()->Stats().Protocols[CheckTypeIndex(ctSocks5)][anElite],
                 Before + 1);
        CompareWithRows(F);

        // The pictures hold the same figures as the tables.
        const auto *Latency = F.Child<QChartView>("chrtLatency")->chart();
        const auto *Bars = qobject_cast<QAbstractBarSeries *>(Latency->series().value(0));
        QVERIFY(Bars);
        const auto *LatencyTable = F.Child<QTableWidget>("tblLatency");
        for (int Row = 0; Row < LatencyTable->rowCount(); ++Row)
            QCOMPARE(qint64(Bars->barSets()[0]->at(Row)), Cell(LatencyTable, Row, 1));
        // No network data in the store: no page for it.
        auto *Pages = F.Child<QTabWidget>("pgcStatistics");
        QVERIFY(!Pages->isTabVisible(Pages->indexOf(F.Child<QWidget>("tabNetworks"))));
    }

    // A million rows: the count goes in slices, the event loop turns between
    // them, and changes made meanwhile are in the figures at the end.
    void millionRowsLeaveTheEventLoopTurning()
    {
        TFixture F(FDir.path());
        constexpr int Count = 1 << 20;
        {
            TProxyRecList L;
            for (int I = 0; I < Count; ++I) {
                const QByteArray Host = QByteArray::number(10 + (I >> 16)) + '.' +
                                        QByteArray::number((I >> 8) & 255) + '.' +
                                        QByteArray::number(I & 255) + ".1";
                L.Append(Host, true, "8080");
            }
            qint32 Found, Allowed;
            F.Store.AddFound(L, nullptr, Found, Allowed);
        }
        const auto &All = F.Store.Proxies();
        QCOMPARE(All.size(), size_t(Count));
        for (size_t I = 0; I < All.size(); I += 8)
            F.Store.SetVerdict(All[I], Working(ctHttp, 200, anElite));

        F.Form.show();
        int TicksWhileCounting = 0;
        int Changes = 0;
        QTimer Ping;
        Ping.setInterval(0);
        connect(&Ping, &QTimer::timeout, this, [&] {
            if (!F.Form.Counter()->Counting())
                return;
            // The list changes while it is counted.
            if (++TicksWhileCounting % 5 == 0 && Changes < 4) {
                F.Store.SetVerdict(All[size_t(1 + Changes)], Working(ctSocks5, 3000, anAnonymous));
                F.Model.VerdictsChanged({All[size_t(1 + Changes)]});
                ++Changes;
            }
        });
        Ping.start();
        F.Model.VerdictsChanged({All.begin(), All.end()});
        QVERIFY(F.Settle());
        Ping.stop();
        QVERIFY2(TicksWhileCounting >= 10, qPrintable(QString::number(TicksWhileCounting)));
        QCOMPARE(Changes, 4);
        const TProxiesStats &S = F.Form.Counter()->Stats();
        QCOMPARE(S.Rows, qint64(Count));
        QCOMPARE(S.Working, qint64(Count / 8 + 4));
        QCOMPARE(S.Protocols[CheckTypeIndex(ctSocks5)][anAnonymous], 4);
        QCOMPARE(Cell(F.Child<QTableWidget>("tblProtocols"), 0, 1), qint64(Count / 8));
    }

    // A line per source from the history; the weak one stands out, in the
    // picture and in the table; a new scan comes in by itself.
    void sourcesFollowTheHistory()
    {
        TFixture F(FDir.path());
        const auto Scan = [&](bool BFails) {
            static int Next = 1;
            F.History.BeginScan();
            THistorySource A{u"a"_s, 31, u"Complete"_s, 0, 0, false, false, {}};
            A.Proxies = "1.2.3." + QByteArray::number(Next++) + ":80\n9.9.9.9:80";
            F.History.SourceScanned(A);
            F.History.SourceScanned(
                {u"b"_s, BFails ? 40 : 31, u"Error"_s, 0, 0, BFails, false,
                 BFails ? QByteArray() : "5.5.5." + QByteArray::number(Next++) + ":80"});
            F.History.EndScan();
            F.History.Flush();
        };
        Scan(false);
        Scan(true);
        Scan(true);
        Scan(true);

        QSignalSpy Shown(&F.Form, &TStatisticsForm::TrendsShown);
        F.Form.show();
        QTRY_COMPARE(Shown.size(), 1);
        auto *Table = F.Child<QTableWidget>("tblSources");
        QCOMPARE(Table->rowCount(), 2);
        QCOMPARE(Table->columnCount(), 2 + 4);
        QCOMPARE(Text(Table, 0, 0), u"a"_s);
        QCOMPARE(Text(Table, 0, 1), QString());
        QCOMPARE(Text(Table, 1, 1), u"weak"_s);
        // Found: a serves two each time, b one, then none.
        QCOMPARE(Cell(Table, 0, 2), 2);
        QCOMPARE(Cell(Table, 1, 2), 1);
        QCOMPARE(Cell(Table, 1, 5), 0);
        const auto Series = F.Child<QChartView>("chrtSources")->chart()->series();
        QCOMPARE(Series.size(), 2);
        const auto *B = qobject_cast<QLineSeries *>(Series[1]);
        QVERIFY(B->name().contains(u"b"_s) && B->name() != u"b"_s);
        QCOMPARE(B->pen().style(), Qt::DashLine);
        QCOMPARE(qobject_cast<QLineSeries *>(Series[0])->pen().style(), Qt::SolidLine);
        QCOMPARE(B->count(), 4);

        // New: a's first scan brought two, each later one one.
        auto *Measure = F.Child<QComboBox>("cmbbxSourcesMeasure");
        Measure->setCurrentIndex(TStatisticsForm::meNew);
        QCOMPARE(Cell(Table, 0, 2), 2);
        QCOMPARE(Cell(Table, 0, 3), 1);

        Scan(false);
        QTRY_COMPARE_WITH_TIMEOUT(Shown.size(), 2, 10000);
        QCOMPARE(Table->columnCount(), 2 + 5);
        QCOMPARE(Text(Table, 1, 1), QString());
    }

    // Keyboard and screen reader: the tables take the focus, not the
    // pictures; every control is named by its own text; Escape closes.
    void keyboardAndScreenReader()
    {
        TFixture F(FDir.path());
        F.Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&F.Form));
        auto *Pages = F.Child<QTabWidget>("pgcStatistics");
        for (int Page = 0; Page < Pages->count(); ++Page) {
            QWidget *Tab = Pages->widget(Page);
            const auto Tables = Tab->findChildren<QTableWidget *>();
            const auto Charts = Tab->findChildren<QChartView *>();
            QCOMPARE(Tables.size(), 1);
            QCOMPARE(Charts.size(), 1);
            QCOMPARE(Charts[0]->focusPolicy(), Qt::NoFocus);
            QVERIFY(Tables[0]->focusPolicy() & Qt::TabFocus);
            // A table is named as the picture beside it is titled.
            QCOMPARE(Tables[0]->accessibleName(), Charts[0]->chart()->title());
            QVERIFY(!Tables[0]->accessibleName().isEmpty());
        }
        for (const QAbstractButton *Button : F.Form.findChildren<QAbstractButton *>())
            if (!Button->text().isEmpty())
                QCOMPARE(Button->accessibleName(), Plain(Button->text()));
        for (const QLabel *Label : F.Form.findChildren<QLabel *>())
            if (Label->buddy())
                QCOMPARE(Label->buddy()->accessibleName(), Plain(Label->text()));

        QTest::keyClick(&F.Form, Qt::Key_Escape);
        QVERIFY(!F.Form.isVisible());
        QVERIFY(!F.Form.Counter()->Busy());
    }

    // The View menu opens the window over the main window's list.
    void viewMenuOpensTheWindow()
    {
        TProgram Program;
        Program.Create();
        QVERIFY(!Program.Form->StatisticsForm());
        auto *Action = Program.Form->findChild<QAction *>(u"actnViewStatistics"_s);
        QVERIFY(Action);
        Action->trigger();
        TStatisticsForm *Form = Program.Form->StatisticsForm();
        QVERIFY(Form && Form->isVisible());
        QCOMPARE(Form->windowTitle(), u"Statistics"_s);
        Action->trigger();
        QCOMPARE(Program.Form->StatisticsForm(), Form);
        Program.Destroy();
    }
};

QTEST_MAIN(TestStatisticsForm)
#include "tst_fStatistics.moc"
