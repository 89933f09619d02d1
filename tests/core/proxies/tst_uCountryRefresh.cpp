#include "core/proxies/uCountryRefresh.h"

#include "core/filters/CountryDatabase.h"
#include "core/filters/uFilters.h"
#include "core/proxies/uProxies.h"
#include "core/proxies/uProxiesModel.h"
#include "fixtures/MmdbWriter.h"
#include "fixtures/helper_Proxies.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// 10.0.0.0/8 in one country and 20.0.0.0/8 in another; nothing else.
void WriteDatabase(const QString &FileName, const QByteArray &Ten, const QByteArray &Twenty)
{
    TMmdbWriter W;
    W.Insert(u"10.0.0.0/8"_s, TMmdbWriter::CountryRecord(Ten));
    W.Insert(u"20.0.0.0/8"_s, TMmdbWriter::CountryRecord(Twenty));
    QFile F(FileName);
    QVERIFY(F.open(QIODevice::WriteOnly));
    F.write(W.Build());
}

} // namespace

// The rows already stored follow a new country database, their exits too.
class TestCountryRefresh : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No system database stands in for the test's own.
        SetSystemCountryDirs({u"/nonexistent"_s});
    }

    void everyRowAndExitIsLookedUpAgain()
    {
        QTemporaryDir Dir;
        const QString File = Dir.filePath(u"country.mmdb"_s);
        WriteDatabase(File, "DE", "FR");
        TFilters Filters(Dir.filePath(u"filters.xml"_s));
        Filters.Countries.Assign(faDeny, {u"NL"_s});
        TProxies Store;
        Store.Filters = &Filters;
        TProxiesModel Model(&Store);
        qint32 Found, Allowed;
        TProxyRecList L =
            Records({u"10.1.1.1:80"_s, u"20.1.1.1:80"_s, u"30.1.1.1:80"_s, u"a.example.org:80"_s});
        Store.AddFound(L, nullptr, Found, Allowed);
        TCheckVerdict V;
        V.Exit = 0x14020202; // 20.2.2.2
        Store.SetVerdict(Store.Proxies()[3], V);
        QCOMPARE(Model.rowCount(), 4);

        TCountryRefresh Refresh(Store);
        QSignalSpy Finished(&Refresh, &TCountryRefresh::Finished);
        QSignalSpy Cells(&Model, &QAbstractItemModel::dataChanged);
        Refresh.Start(QString(), Dir.path() + u'/');
        QVERIFY(Refresh.Running());
        QVERIFY(Finished.wait(10000));
        QCOMPARE(Finished.first().value(1).toString(), QString());
        // Three addresses and one exit; the host name has no country.
        QCOMPARE(Finished.first().value(0).value<qsizetype>(), qsizetype(4));
        QCOMPARE(Store.Proxies()[0]->Country(), u"DE"_s);
        QCOMPARE(Store.Proxies()[1]->Country(), u"FR"_s);
        QCOMPARE(Store.Proxies()[2]->Country(), u"--"_s);
        QCOMPARE(Store.Proxies()[3]->Country(), QString());
        QCOMPARE(Store.ExitCountry(Store.Proxies()[3]), u"FR"_s);
        QVERIFY(!Cells.isEmpty());

        // The data moves: the filters judge the new codes, twice asked gives
        // the last database's answer.
        WriteDatabase(File, "NL", "FR");
        Finished.clear();
        Refresh.Start(QString(), Dir.path() + u'/');
        Refresh.Start(QString(), Dir.path() + u'/');
        QVERIFY(Finished.wait(10000));
        QCOMPARE(Finished.size(), 1);
        QCOMPARE(Store.Proxies()[0]->Country(), u"NL"_s);
        QVERIFY(!Store.Proxies()[0]->Shown());
        QCOMPARE(Model.rowCount(), 3);
        QCOMPARE(Store.AllowedCount, 3);
        // Nothing changed, nothing told beyond the end.
        Finished.clear();
        Refresh.Start(QString(), Dir.path() + u'/');
        QVERIFY(Finished.wait(10000));
        QCOMPARE(Finished.first().value(0).value<qsizetype>(), qsizetype(0));
    }

    void aProxyRemovedMeanwhileIsNoTrouble()
    {
        QTemporaryDir Dir;
        WriteDatabase(Dir.filePath(u"country.mmdb"_s), "DE", "FR");
        TProxies Store;
        QStringList Many;
        for (int I = 0; I < 50000; ++I)
            Many << u"10.%1.%2.1:80"_s.arg(I >> 8).arg(I & 255);
        TProxyRecList L = Records(Many);
        qint32 Found, Allowed;
        Store.AddFound(L, nullptr, Found, Allowed);
        TCountryRefresh Refresh(Store);
        QSignalSpy Finished(&Refresh, &TCountryRefresh::Finished);
        Refresh.Start(QString(), Dir.path() + u'/');
        Store.Remove({Store.Proxies().begin(), Store.Proxies().begin() + 100});
        QVERIFY(Finished.wait(10000));
        QCOMPARE(Store.Count(), 50000 - 100);
        for (const TProxyData *P : Store.Proxies())
            QCOMPARE(P->Country(), u"DE"_s);
    }

    void aRefreshGoingOnEndsWithItsOwner()
    {
        QTemporaryDir Dir;
        WriteDatabase(Dir.filePath(u"country.mmdb"_s), "DE", "FR");
        TProxies Store;
        TProxyRecList L = Records({u"10.1.1.1:80"_s});
        qint32 Found, Allowed;
        Store.AddFound(L, nullptr, Found, Allowed);
        auto Refresh = std::make_unique<TCountryRefresh>(Store);
        Refresh->Start(QString(), Dir.path() + u'/');
        Refresh.reset();
        QCOMPARE(Store.Proxies()[0]->Country(), QString());
    }
};

QTEST_GUILESS_MAIN(TestCountryRefresh)
#include "tst_uCountryRefresh.moc"
