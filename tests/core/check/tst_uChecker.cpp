#include "core/check/uChecker.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/ProxyFarm.h"
#include "fixtures/TlsFront.h"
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
    static const auto Next =
        reinterpret_cast<CURLcode (*)(long)>(dlsym(RTLD_NEXT, "curl_global_init"));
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
        QObject::connect(
            &Checker, &TChecker::ResultsReady, &Loop,
            [Count](const std::vector<TCheckResult> &Results) { *Count += int(Results.size()); });
        QObject::connect(&Checker, &TChecker::Finished, &Loop, [&](const QString &Why) {
            Error = Why;
            Ended = true;
            Loop.quit();
        });
        if (!Ended)
            Loop.exec();
        return Error;
    }

    // Runs a check to its end; its verdicts, the end's error in *Error.
    static std::vector<TCheckResult> Run(const std::vector<TCheckTarget> &List,
                                         const TCheckOptions &O, QString *Error)
    {
        TChecker Checker;
        std::vector<TCheckResult> All;
        if (!Checker.Start(List, O, Error))
            return All;
        QEventLoop Loop;
        QObject::connect(&Checker, &TChecker::ResultsReady, &Loop,
                         [&All](const std::vector<TCheckResult> &Results) {
                             All.insert(All.end(), Results.begin(), Results.end());
                         });
        QObject::connect(&Checker, &TChecker::Finished, &Loop, [&](const QString &Why) {
            *Error = Why;
            Loop.quit();
        });
        Loop.exec();
        return All;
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
        // The message is expected, not just hidden: QTest fails the test if it never comes.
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
        // None of the 20 unfinished transfers may be reported as a verdict: the fault says nothing
        // about the proxies.
        QCOMPARE(Count, 0);
        QVERIFY(!Checker.Running());
    }

    // Through the proxy's tunnel, with the site's certificate checked; the
    // site is fetched directly first.
    void httpsTargetsComeThroughTheTunnelWithTheirCertificateChecked()
    {
        TTestCertificates Certificates;
        QString Error;
        if (!Certificates.Make(&Error))
            QSKIP(qPrintable(Error));
        THttpTestServer Site;
        QVERIFY2(Site.Start(&Error), qPrintable(Error));
        Site.AddStatic("/page", 200, "OK", "<html>Welcome to the shop</html>");
        TTlsFront Trusted;
        TTlsFront SelfSigned;
        QVERIFY2(
            Trusted.Start(Certificates.ServerCert(), Certificates.ServerKey(), Site.Port(), &Error),
            qPrintable(Error));
        QVERIFY2(SelfSigned.Start(Certificates.SelfSignedCert(), Certificates.SelfSignedKey(),
                                  Site.Port(), &Error),
                 qPrintable(Error));
        THttpClient::SetTrustedCaFile(Certificates.CaFile());
        TCheckOptions O;
        O.Types = ctHttps;
        O.Expect = "to the shop";
        O.TimeoutMs = 5000;
        O.TargetUrl = Trusted.Url(u"/page"_s);
        auto Results = Run(Targets(fkConnect, 1), O, &Error);
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        QCOMPARE(Results.size(), size_t(1));
        QVERIFY(Results[0].Verdict.Of(ctHttps).Works());
        // A site whose certificate fails without any proxy: the run says so
        // and stops, rather than calling every proxy a forger.
        O.TargetUrl = SelfSigned.Url(u"/page"_s);
        Results = Run(Targets(fkConnect, 3), O, &Error);
        QVERIFY2(Error.contains(u"is not trusted even without a proxy"_s), qPrintable(Error));
        QCOMPARE(Results.size(), size_t(0));
        // One that cannot be reached at all.
        O.TargetUrl = u"https://127.0.0.1:1/page"_s;
        Results = Run(Targets(fkConnect, 3), O, &Error);
        QVERIFY2(Error.contains(u"cannot be reached even without a proxy"_s), qPrintable(Error));
        QCOMPARE(Results.size(), size_t(0));
        THttpClient::SetTrustedCaFile(QString());
    }

    void libcurlIsSetUpOnceWhoeverComesFirst()
    {
        TChecker Checker;
        QString Error;
        QVERIFY2(Checker.Start(Targets(fkElite, 1), Options(), &Error), qPrintable(Error));
        int Count = 0;
        QCOMPARE(WaitForEnd(Checker, &Count), QString());
        const THttpClient Client;
        // The counter is never set back, so 1 covers the whole program so far: the checks of the
        // earlier tests, the one above and the client made after it.
        QCOMPARE(CurlGlobalInits.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestChecker)
#include "tst_uChecker.moc"
