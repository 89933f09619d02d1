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
    // The longest gap between two turns of the event loop while counting.
    QElapsedTimer Gap;
    qint64 Longest = 0;
    QTimer Ping;
    Ping.setInterval(0);
    QObject::connect(&Ping, &QTimer::timeout, &Counter, [&] {
        if (Counter.Counting())
            Longest = std::max(Longest, Gap.nsecsElapsed());
        Gap.restart();
    });
    Ping.start();
    Gap.start();

    std::printf("rows %d, checked %zu, slice %lld rows\n", Count, (All.size() + 9) / 10,
                qlonglong(TProxiesCounter::SliceRows));
    for (int Round = 0; Round < Rounds; ++Round) {
        QElapsedTimer Whole;
        QEventLoop Loop;
        QObject::connect(&Counter, &TProxiesCounter::Settled, &Loop, &QEventLoop::quit);
        Longest = 0;
        Whole.start();
        if (Round == 0)
            Counter.SetActive(true);
        else
            Model.VerdictsChanged({All.front()});
        if (Counter.Busy())
            Loop.exec();
        // The first round starts at once; later ones wait CoalesceMs first.
        const double Ms =
            Whole.nsecsElapsed() / 1e6 - (Round > 0 ? TProxiesCounter::CoalesceMs : 0);
        std::printf("count %d: %.1f ms after the gathering, longest slice %.2f ms\n", Round + 1, Ms,
                    Longest / 1e6);
    }
    return Counter.Stats().Rows == Count ? 0 : 1;
}
