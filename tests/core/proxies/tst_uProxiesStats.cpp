#include "core/proxies/uProxiesModel.h"
#include "core/proxies/uProxiesStats.h"
#include "core/filters/AsnDatabase.h"
#include "fixtures/MmdbWriter.h"
#include "fixtures/helper_Proxies.h"

#include <QTemporaryDir>

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestProxiesStats : public QObject
{
    Q_OBJECT

private slots:
    void latencyClassesTakeTheirLowerBound_data()
    {
        QTest::addColumn<quint32>("Ms");
        QTest::addColumn<int>("Class");
        QTest::newRow("0") << 0u << 0;
        QTest::newRow("99") << 99u << 0;
        QTest::newRow("100") << 100u << 1;
        QTest::newRow("999") << 999u << 3;
        QTest::newRow("1000") << 1000u << 4;
        QTest::newRow("9999") << 9999u << 6;
        QTest::newRow("10000") << 10000u << 7;
        QTest::newRow("max") << 0xffffffffu << TProxiesStats::LatencyClassCount - 1;
    }
    void latencyClassesTakeTheirLowerBound()
    {
        QFETCH(quint32, Ms);
        QFETCH(int, Class);
        QCOMPARE(TProxiesStats::LatencyClass(Ms), Class);
    }

    void topKeepsTheMostByCountThenKey()
    {
        const QHash<quint16, qint64> Counts{{5, 3}, {2, 3}, {9, 1}, {7, 4}};
        using TTop = std::vector<std::pair<quint16, qint64>>;
        QCOMPARE(TProxiesStats::Top(Counts, 3), (TTop{{7, 4}, {2, 3}, {5, 3}}));
        QCOMPARE(TProxiesStats::Top(Counts, 10).size(), size_t(4));
        QVERIFY(TProxiesStats::Top(Counts, 0).empty());
        QVERIFY(TProxiesStats::Top(QHash<quint16, qint64>(), 20).empty());
    }

    // Each protocol counts by its own anonymity; latency, country and the
    // totals by the summary; failures and unchecked proxies only as rows.
    void workingProxiesAreCountedByEachProtocol()
    {
        TProxies Store;
        TProxyRecList L = Records({u"10.0.0.1:80"_s, u"10.0.0.2:80"_s, u"10.0.0.3:80"_s});
        qint32 Found, Allowed;
        Store.AddFound(L, nullptr, Found, Allowed);
        TProxyData *const *P = Store.Proxies().data();

        TCheckVerdict Both;
        Both.Types = ctHttp | ctSocks5;
        Both.LatencyMs = 300;
        Both.Anonymity = anTransparent;
        Both.Of(ctHttp) = {0, 300, anElite, cfNone, true};
        Both.Of(ctSocks5) = {0, 400, anTransparent, cfNone, true};
        Both.Of(ctHttps) = {0, 0, anUnknown, cfRefused, true};
        TCheckVerdict Failed;
        Failed.Failure = cfTimedOut;
        Failed.Of(ctHttp) = {0, 0, anUnknown, cfTimedOut, true};
        Store.SetVerdict(P[0], Both);
        Store.SetVerdict(P[1], Failed);

        TProxiesStats S;
        for (const TProxyData *Proxy : Store.Proxies())
            S.Add(Proxy, Store.Verdict(Proxy), Store);
        QCOMPARE(S.Rows, 3);
        QCOMPARE(S.Checked, 2);
        QCOMPARE(S.Working, 1);
        QCOMPARE(S.Protocols[CheckTypeIndex(ctHttp)][anElite], 1);
        QCOMPARE(S.Protocols[CheckTypeIndex(ctSocks5)][anTransparent], 1);
        QCOMPARE(S.ProtocolTotal(ctHttps), 0);
        QCOMPARE(S.ProtocolTotal(ctSocks4), 0);
        QCOMPARE(S.Latency[2], 1);
        QCOMPARE(S.Countries.value(P[0]->CountryId()), 1);
        QCOMPARE(S.Countries.size(), 1);
    }

    // Working proxies by their network's number; none for an unknown one.
    void workingProxiesAreCountedByNetwork()
    {
        QTemporaryDir Dir;
        TMmdbWriter Writer;
        Writer.DatabaseType = "GeoLite2-ASN";
        Writer.Insert(u"8.8.8.0/24"_s,
                      TMmdbWriter::Map({{"autonomous_system_number", TMmdbWriter::UInt(15169)}}));
        const QString FileName = Dir.filePath(u"asn.mmdb"_s);
        QVERIFY(WriteTestFile(FileName, Writer.Build()));
        TProxies Store;
        QString Error;
        Store.Networks = TAsnDatabase::Create(FileName, &Error);
        QVERIFY2(Store.Networks, qPrintable(Error));
        TProxyRecList L = Records({u"8.8.8.8:80"_s, u"8.8.8.9:80"_s, u"9.9.9.9:80"_s, u"8.8.8.10:80"_s});
        qint32 Found, Allowed;
        Store.AddFound(L, nullptr, Found, Allowed);
        TCheckVerdict Works;
        Works.Types = ctHttp;
        Works.Of(ctHttp) = {0, 100, anElite, cfNone, true};
        TProxyData *const *P = Store.Proxies().data();
        for (int I = 0; I < 3; ++I)
            Store.SetVerdict(P[I], Works);

        TProxiesStats S;
        for (const TProxyData *Proxy : Store.Proxies())
            S.Add(Proxy, Store.Verdict(Proxy), Store);
        QCOMPARE(S.Working, 3);
        QCOMPARE(S.Networks.size(), 1);
        QCOMPARE(S.Networks.value(15169), 2);
    }

    // A stream of changes makes one count, not one per change; the figures
    // are told only when they differ.
    void changesAreGatheredIntoOneCount()
    {
        TProxies Store;
        TProxiesModel Model(&Store);
        TProxiesCounter Counter(&Model);
        QSignalSpy Settled(&Counter, &TProxiesCounter::Settled);
        QSignalSpy Counted(&Counter, &TProxiesCounter::Counted);
        Counter.SetActive(true);
        QTRY_COMPARE(Settled.size(), 1);
        QCOMPARE(Counted.size(), 0);

        qint32 Found, Allowed;
        for (int I = 0; I < 50; ++I) {
            TProxyRecList L = Records({u"10.0.1.%1:80"_s.arg(I)});
            Store.AddFound(L, nullptr, Found, Allowed);
        }
        QVERIFY(Counter.Busy());
        QTRY_COMPARE(Settled.size(), 2);
        QCOMPARE(Counted.size(), 1);
        QCOMPARE(Counter.Stats().Rows, 50);
        QTest::qWait(TProxiesCounter::CoalesceMs * 2);
        QCOMPARE(Settled.size(), 2);

        // The history's cells count for nothing; a verdict's change that
        // changes no figure is counted but not told.
        Model.HistoryChanged();
        QVERIFY(!Counter.Busy());
        Model.VerdictsChanged({Store.Proxies().front()});
        QTRY_COMPARE(Settled.size(), 3);
        QCOMPARE(Counted.size(), 1);
        // An inactive counter waits.
        Counter.SetActive(false);
        TProxyRecList L = Records({u"10.0.2.1:80"_s});
        Store.AddFound(L, nullptr, Found, Allowed);
        QTest::qWait(TProxiesCounter::CoalesceMs * 2);
        QCOMPARE(Settled.size(), 3);
        Counter.SetActive(true);
        QTRY_COMPARE(Counter.Stats().Rows, 51);
    }
};

QTEST_GUILESS_MAIN(TestProxiesStats)
#include "tst_uProxiesStats.moc"
