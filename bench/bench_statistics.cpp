// The statistics window's count of a million shown proxies, a tenth of them
// checked: the whole count, and the longest slice, which is how long the
// user-interface thread is held at once.

#include "BenchSize.h"
#include "core/proxies/uProxiesModel.h"
#include "core/proxies/uProxiesStats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication App(argc, argv);
    const int Count = BenchSize(1 << 20, 4096);
    const int Rounds = BenchSize(5, 1);

    TProxies Store;
    TProxiesModel Model(&Store);
    {
        TProxyRecList L;
        for (int I = 0; I < Count; ++I) {
            const QByteArray Host = QByteArray::number(10 + (I >> 16)) + '.' +
                                    QByteArray::number((I >> 8) & 255) + '.' +
                                    QByteArray::number(I & 255) + ".1";
            L.Append(Host, true, "8080");
        }
        qint32 Found, Allowed;
        Store.AddFound(L, nullptr, Found, Allowed);
    }
    const auto &All = Store.Proxies();
    for (size_t I = 0; I < All.size(); I += 10) {
        TCheckVerdict V;
        V.Types = ctHttp;
        V.LatencyMs = quint32(I % 7000);
        V.Anonymity = anElite;
        V.Of(ctHttp) = {0, V.LatencyMs, anElite, cfNone, true};
        Store.SetVerdict(All[I], V);
    }

    TProxiesCounter Counter(&Model);
    // Each turn of the event loop while counting: the gap before it held
    // one slice. Their sum is the count's time on the thread, their longest
    // how long the thread was held at once.
    QElapsedTimer Gap;
    qint64 Longest = 0;
    qint64 Sum = 0;
    QTimer Ping;
    Ping.setInterval(0);
    QObject::connect(&Ping, &QTimer::timeout, &Counter, [&] {
        const qint64 Ns = Gap.nsecsElapsed();
        Gap.restart();
        if (Counter.Counting()) {
            Longest = std::max(Longest, Ns);
            Sum += Ns;
        }
    });

    std::printf("rows %d, checked %zu, slice %lld rows\n", Count, (All.size() + 9) / 10,
                qlonglong(TProxiesCounter::SliceRows));
    Counter.SetActive(true);
    const auto Wait = [&] {
        QEventLoop Loop;
        QObject::connect(&Counter, &TProxiesCounter::Settled, &Loop, &QEventLoop::quit);
        if (Counter.Busy())
            Loop.exec();
    };
    Wait();
    Ping.start();
    Gap.start();
    for (int Round = 0; Round < Rounds; ++Round) {
        Longest = Sum = 0;
        Model.VerdictsChanged({All.front()});
        Wait();
        // The last slice ends the count before the next turn.
        const qint64 Last = Gap.nsecsElapsed();
        Longest = std::max(Longest, Last);
        Sum += Last;
        std::printf("count %d: %.1f ms on the thread, longest slice %.2f ms\n", Round + 1,
                    Sum / 1e6, Longest / 1e6);
    }
    return Counter.Stats().Rows == Count ? 0 : 1;
}
