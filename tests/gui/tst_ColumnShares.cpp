#include "gui/ColumnShares.h"

#include <QTest>

// The main window's width shares, as tables of widths: what the designed
// shares give, how they round, and how floors move width between columns.
class TestColumnShares : public QObject
{
    Q_OBJECT

private slots:
    void panesTakeSixTenthsAndTheRest_data()
    {
        QTest::addColumn<int>("Window");
        QTest::addColumn<int>("Splitter");
        QTest::addColumn<int>("Handle");
        QTest::addColumn<QList<int>>("Panes");
        QTest::newRow("wide") << 1724 << 1724 << 5 << QList<int>{1034, 685};
        QTest::newRow("design size") << 800 << 800 << 6 << QList<int>{480, 314};
        QTest::newRow("a splitter narrower than its share")
            << 500 << 250 << 5 << QList<int>{300, 0};
        QTest::newRow("nothing yet") << 0 << 0 << 5 << QList<int>{0, 0};
    }
    void panesTakeSixTenthsAndTheRest()
    {
        QFETCH(int, Window);
        QFETCH(int, Splitter);
        QFETCH(int, Handle);
        QFETCH(QList<int>, Panes);
        QCOMPARE(PaneWidths(Window, Splitter, Handle), Panes);
    }

    void sharedColumnsKeepAtLeastHalfThePane_data()
    {
        QTest::addColumn<int>("Pane");
        QTest::addColumn<int>("Added");
        QTest::addColumn<int>("Shared");
        QTest::newRow("no columns added") << 400 << 0 << 378;
        QTest::newRow("added columns take their widths") << 400 << 100 << 278;
        QTest::newRow("but never more than half") << 400 << 300 << 189;
        QTest::newRow("a pane narrower than the reserve") << 10 << 0 << 0;
    }
    void sharedColumnsKeepAtLeastHalfThePane()
    {
        QFETCH(int, Pane);
        QFETCH(int, Added);
        QFETCH(int, Shared);
        QCOMPARE(SharedWidth(Pane, Added), Shared);
    }

    void viewsShareTheirColumnsAsDesigned_data()
    {
        QTest::addColumn<bool>("Sources");
        QTest::addColumn<int>("Shared");
        QTest::addColumn<QList<int>>("Floors");
        QTest::addColumn<QList<int>>("Widths");
        const QList<int> Low{10, 10, 10, 10};
        // Found and Allowed 0.12 each, Source 0.65 of the rest: 121.44 is
        // 121, and 500.5 rounds to the even 500.
        QTest::newRow("sources, designed") << true << 1012 << Low << QList<int>{121, 121, 500, 270};
        QTest::newRow("sources, counts raised to their floors")
            << true << 300 << QList<int>{50, 50, 60, 100} << QList<int>{50, 50, 100, 100};
        // Host 0.45, Port 0.25 of the rest (137.5 rounds to 138), Country
        // 0.3 of what is left, From the remainder.
        QTest::newRow("proxies, designed")
            << false << 1000 << Low << QList<int>{450, 138, 124, 288};
        QTest::newRow("proxies, floors beyond the room: the view scrolls")
            << false << 100 << QList<int>{120, 40, 30, 40} << QList<int>{120, 40, 30, 40};
        QTest::newRow("proxies, no room") << false << 0 << QList<int>{} << QList<int>{0, 0, 0, 0};
    }
    void viewsShareTheirColumnsAsDesigned()
    {
        QFETCH(bool, Sources);
        QFETCH(int, Shared);
        QFETCH(QList<int>, Floors);
        QFETCH(QList<int>, Widths);
        QCOMPARE(Sources ? SourceColumnWidths(Shared, Floors) : ProxyColumnWidths(Shared, Floors),
                 Widths);
    }

    void fitColumnsRaisesShortColumnsAndKeepsTheSum_data()
    {
        QTest::addColumn<QList<int>>("Shares");
        QTest::addColumn<QList<int>>("Floors");
        QTest::addColumn<QList<int>>("Widths");
        QTest::newRow("all reach their floors")
            << QList<int>{54, 54, 224, 121} << QList<int>{40, 40, 50, 50}
            << QList<int>{54, 54, 224, 121};
        QTest::newRow("one short, the others give way by their shares")
            << QList<int>{130, 40, 36, 84} << QList<int>{120, 44, 60, 40}
            << QList<int>{120, 44, 60, 66};
        QTest::newRow("giving way makes another short")
            << QList<int>{100, 20, 20, 60} << QList<int>{30, 60, 60, 50}
            << QList<int>{30, 60, 60, 50};
        QTest::newRow("floors beyond the room: the view scrolls")
            << QList<int>{50, 20, 20, 10} << QList<int>{60, 40, 40, 40}
            << QList<int>{60, 40, 40, 40};
    }
    void fitColumnsRaisesShortColumnsAndKeepsTheSum()
    {
        QFETCH(QList<int>, Shares);
        QFETCH(QList<int>, Floors);
        QFETCH(QList<int>, Widths);
        QCOMPARE(FitColumns(Shares, Floors), Widths);
    }
};

QTEST_APPLESS_MAIN(TestColumnShares)
#include "tst_ColumnShares.moc"
