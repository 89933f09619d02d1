// Saving a list of a million stored proxies, one in ten with a verdict (the
// rest never checked), in each form the window and the command line write:
// plain host:port, CSV, JSON and one file per protocol. Prints each form's
// wall and CPU time and its size.

#include "BenchSize.h"
#include "core/proxies/uProxies.h"
#include "core/proxies/uProxiesExport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// Returns the seconds of CPU used by the calling thread alone, so work handed to another thread
// would show in the wall time but not here.
double CpuNow()
{
    timespec T;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return double(T.tv_sec) + double(T.tv_nsec) / 1e9;
}

// Work does the saving and returns the bytes written. Both clocks are read again only after it
// returns, so looking up the file sizes is part of the measured time.
template <typename TWork> void Time(const char *Name, TWork Work)
{
    const auto Wall = std::chrono::steady_clock::now();
    const double Cpu = CpuNow();
    const qint64 Bytes = Work();
    std::printf("%-14s %8.2f %8.2f %10.1f\n", Name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Wall).count(),
                CpuNow() - Cpu, double(Bytes) / (1 << 20));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    const int Count = BenchSize(1000000, 1000);
    TProxies Store;
    {
        TProxyRecList List;
        for (int I = 0; I < Count; ++I) {
            const QByteArray Host =
                QByteArray::number(10 + I % 200) + '.' + QByteArray::number((I >> 16) & 255) + '.' +
                QByteArray::number((I >> 8) & 255) + '.' + QByteArray::number(I & 255);
            List.Append(Host, true, QByteArray::number(1024 + I % 60000));
        }
        qint32 Found = 0;
        qint32 Allowed = 0;
        Store.AddFound(List, nullptr, Found, Allowed);
    }
    // One in ten checked: a third of those working over one or two protocols.
    const std::vector<TProxyData *> &Rows = Store.Proxies();
    // With a million rows this visits 100 000 of them: the 33 334 whose index divides by 30 work,
    // the other 66 666 time out.
    for (size_t I = 0; I < Rows.size(); I += 10) {
        TCheckVerdict V;
        if (I % 30 == 0) {
            V.Of(ctHttp) = {0x5060708, 120, anElite, cfNone, true};
            V.Of(ctHttps) = {0x5060708, 150, anElite, cfNone, true};
            // A working row carries a failed protocol too. The summary fields below are filled by
            // hand and must agree with the protocols above: 120 ms is the lower of 120 and 150,
            // and Types joins the two that work.
            V.Of(ctSocks5).Tried = true;
            V.Of(ctSocks5).Failure = cfTimedOut;
            V.Exit = 0x5060708;
            V.LatencyMs = 120;
            V.Types = ctHttp | ctHttps;
            V.Anonymity = anElite;
        } else {
            for (const TCheckType T : CheckTypeOrder) {
                V.Of(T).Tried = true;
                V.Of(T).Failure = cfTimedOut;
            }
            V.Failure = cfTimedOut;
        }
        Store.SetVerdict(Rows[I], V, TProxyData::CountryIdOf(QStringLiteral("DE")));
    }

    QTemporaryDir Dir;
    std::printf("%d proxies, %d with a verdict\n%-14s %8s %8s %10s\n", Count, Count / 10, "form",
                "wall s", "CPU s", "MB");
    for (const TListFormat F : {TListFormat::Text, TListFormat::Csv, TListFormat::Json}) {
        const QByteArray Name = ListFormatName(F).toLatin1();
        Time(Name.constData(), [&] {
            QString Error;
            const QString File = Dir.filePath(QStringLiteral("list") + ListFormatSuffix(F));
            // A failed save is reported on standard error and its row is still printed, with
            // whatever size the file has, 0 if there is none.
            if (!SaveRows(File, F, Rows, Store, &Error))
                std::fprintf(stderr, "%s\n", qPrintable(Error));
            return QFileInfo(File).size();
        });
    }
    Time("per protocol", [&] {
        QString Error;
        QStringList Written;
        if (!SaveByProtocol(Dir.path(), Rows, Store, &Error, &Written))
            std::fprintf(stderr, "%s\n", qPrintable(Error));
        qint64 Bytes = 0;
        // SaveByProtocol names the files it made in Written, and their sizes are summed into one
        // figure for the table.
        for (const QString &W : Written)
            Bytes += QFileInfo(W).size();
        return Bytes;
    });
    return 0;
}
