#include "core/check/uChecker.h"
#include "fixtures/ProxyFarm.h"
#include "platform/Http.h"

#include <QEventLoop>
#include <QTest>

#include <curl/curl.h>

#include <dlfcn.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

std::atomic<int> CurlGlobalInits{0};

} // namespace

// Counts the set-ups of libcurl made by the program's units, then hands over
// to libcurl's own.
extern "C" CURLcode curl_global_init(long Flags)
{
    ++CurlGlobalInits;
    using TInit = CURLcode (*)(long);
    static const auto Next = reinterpret_cast<TInit>(dlsym(RTLD_NEXT, "curl_global_init"));
    return Next(Flags);
}

class TestChecker : public QObject
{
    Q_OBJECT

    TProxyFarm Farm;

    std::vector<TCheckTarget> Targets(TFarmKind Kind, int Count) const
    {
        std::vector<TCheckTarget> List;
        for (int N = 0; N < Count; ++N) {
            const QByteArray Address = Farm.Address(Kind, N);
            const qsizetype Colon = Address.lastIndexOf(':');
            List.push_back({Address.left(Colon), quint16(Address.mid(Colon + 1).toUInt())});
        }
        return List;
    }

    TCheckOptions Options() const
    {
        TCheckOptions O;
        O.JudgeUrl = Farm.JudgeUrl();
        O.Types = ctHttp;
        return O;
    }

    // Runs a started check to its end; the end's error, and the verdicts in *Count.
    static QString WaitForEnd(TChecker &Checker, int *Count)
    {
        QEventLoop Loop;
        QString Error;
        bool Ended = false;
        *Count = 0;
        Checker.OnResults = [Count](std::vector<TCheckResult> &Results) {
            *Count += int(Results.size());
        };
        Checker.OnFinished = [&](const QString &Why) {
            Error = Why;
            Ended = true;
            Loop.quit();
        };
        if (!Ended)
            Loop.exec();
        return Error;
    }

private slots:
    void initTestCase()
    {
        QString Error;
        QVERIFY2(Farm.Start(&Error), qPrintable(Error));
    }

    void libcurlIsSetUpOnceWhoeverComesFirst()
    {
        TChecker Checker;
        QString Error;
        QVERIFY2(Checker.Start(Targets(fkElite, 1), Options(), &Error), qPrintable(Error));
        int Count = 0;
        QCOMPARE(WaitForEnd(Checker, &Count), QString());
        const THttpClient Client;
        QCOMPARE(CurlGlobalInits.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestChecker)
#include "tst_uChecker.moc"
