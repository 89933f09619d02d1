#include "core/check/uChecker.h"
#include "fixtures/ProxyFarm.h"
#include "platform/Http.h"

#include <QEventLoop>
#include <QRegularExpression>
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
            TCheckTarget T;
            T.Host = Address.left(Colon);
            T.Port = quint16(Address.mid(Colon + 1).toUInt());
            List.push_back(std::move(T));
        }
        return List;
    }

    TCheckOptions Options() const
    {
        TCheckOptions O;
        O.Judges = {Farm.JudgeUrl()};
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

    void aThreadThatCannotStartEndsTheRunWithAnError()
    {
        TChecker Checker;
        Checker.Faults.NoThread = true;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"Thread stack size error"_s));
        QString Error;
        QVERIFY(!Checker.Start(Targets(fkElite, 2), Options(), &Error));
        QVERIFY2(Error.contains(u"no thread could be started"_s), qPrintable(Error));
        QVERIFY(!Checker.Running());
        // Nothing is left behind: the next start runs to its end.
        Checker.Faults.NoThread = false;
        QVERIFY2(Checker.Start(Targets(fkElite, 2), Options(), &Error), qPrintable(Error));
        int Count = 0;
        QCOMPARE(WaitForEnd(Checker, &Count), QString());
        QCOMPARE(Count, 2);
    }

    void aFatalErrorInTheLoopEndsTheRunWithIt()
    {
        TChecker Checker;
        Checker.Faults.LoopThrows = true;
        QString Error;
        // Silent proxies: their transfers still run when the loop fails.
        QVERIFY2(Checker.Start(Targets(fkSilent, 20), Options(), &Error), qPrintable(Error));
        int Count = 0;
        Error = WaitForEnd(Checker, &Count);
        QVERIFY2(Error.contains(u"a fault made for a test"_s), qPrintable(Error));
        QCOMPARE(Count, 0);
        QVERIFY(!Checker.Running());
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
