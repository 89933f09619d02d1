#pragma once

// The proxies of the check benchmarks: the tests' farm in this process and a
// second one in a process of its own (one process's open files would not
// hold the farm's side of four sockets a check), and a list of proxies in a
// realistic mix: 70 % never answer, 20 % work, 10 % refuse, are slow, answer
// wrongly, want credentials or deny. The command line's benchmark and the
// window's check the same list, so their times compare.

#include "fixtures/ProxyFarm.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

struct TCheckTruth
{
    QByteArray Status;
    QByteArray Types;
    QByteArray Anonymity;
};

// The farm's mix, per thousand proxies.
struct TCheckShare
{
    TFarmKind Kind;
    int PerMille;
    TCheckTruth Truth;
    // Silent to at least one protocol: its check lasts the whole time-out.
    bool Waits;
};

inline const TCheckShare CheckMix[] = {
    // HTTP servers wait in silence for the end of a head that SOCKS never sends.
    {fkSilent, 700, {"timed out", "-", "-"}, true},
    {fkElite, 40, {"ok", "http", "elite"}, true},
    {fkAnonymous, 30, {"ok", "http", "anonymous"}, true},
    {fkTransparent, 30, {"ok", "http", "transparent"}, true},
    {fkConnect, 30, {"ok", "http,https", "elite"}, true},
    {fkSocks4, 20, {"ok", "socks4", "elite"}, false},
    {fkSocks5, 30, {"ok", "socks5", "elite"}, false},
    {fkRefused, 30, {"refused", "-", "-"}, false},
    {fkSlow, 30, {"ok", "http", "elite"}, true},
    {fkOwnPage, 20, {"wrong answer", "-", "-"}, true},
    {fkGarbage, 10, {"bad protocol reply", "-", "-"}, false},
    {fkAuth, 20, {"needs authentication", "-", "-"}, true},
    {fkDenied, 10, {"denied", "-", "-"}, false},
};
// Proxies of fkAuth listed with their credentials.
inline const TCheckTruth CheckWithCredentials = {"ok", "http,https", "elite"};

// Four sockets a check at once, and the farm's as many again: raises the
// open-file limit of this process and the programs it starts, where allowed.
// Gives the hard limit in force.
inline rlim_t RaiseBenchFileLimit()
{
    rlimit Files{};
    getrlimit(RLIMIT_NOFILE, &Files);
    if (Files.rlim_max != RLIM_INFINITY && Files.rlim_max < 400000) {
        rlimit Raised{400000, 400000};
        if (setrlimit(RLIMIT_NOFILE, &Raised) == 0)
            Files = Raised;
    }
    return Files.rlim_max;
}

class TCheckFarm
{
public:
    TCheckFarm() = default;
    TCheckFarm(const TCheckFarm &) = delete;
    TCheckFarm &operator=(const TCheckFarm &) = delete;
    ~TCheckFarm()
    {
        Farm.Stop();
        for (const pid_t Helper : {FHelper, FOwnHelper})
            if (Helper > 0) {
                kill(Helper, SIGTERM);
                waitpid(Helper, nullptr, 0);
            }
    }

    // Starts the second farm, then this process's: call it before this
    // process has threads. Apart, the first farm runs in a process of its own
    // too (Farm stays stopped), so that this process's open files are all the
    // checks'. False with a message on standard error.
    bool Start(bool Apart = false)
    {
        if (!StartHelper(FHelper, FOtherPorts))
            return false;
        if (Apart)
            return StartHelper(FOwnHelper, FOwnPorts);
        QString Error;
        if (!Farm.Start(&Error)) {
            std::fprintf(stderr, "%s\n", qPrintable(Error));
            return false;
        }
        FOwnPorts = {Farm.Address(fkElite).split(':').value(1),
                     Farm.Address(fkRefused).split(':').value(1),
                     QByteArray::number(Farm.JudgePort())};
        return true;
    }

    QString JudgeUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(QString::fromLatin1(FOwnPorts.value(2)));
    }

    // Count proxies in the mix, interleaved so every stretch of the list has
    // the whole mix, half of them served by each farm. With Credentials, half
    // the proxies that want them are given them, in both list forms; a store
    // keeps no credentials, so the window's list has none.
    void BuildList(int Count, bool Credentials = true)
    {
        List.clear();
        Lines.clear();
        Truth.clear();
        TruthCounts.clear();
        Waiting = 0;
        int Counts[FarmKindCount] = {};
        for (int I = 0; I < Count; ++I) {
            const int Slot = int((quint64(I) * 7919u) % 1000u);
            int Sum = 0;
            for (const TCheckShare &S : CheckMix) {
                Sum += S.PerMille;
                if (Slot >= Sum)
                    continue;
                const int N = Counts[S.Kind]++;
                const QList<QByteArray> &Ports = N % 2 == 0 ? FOwnPorts : FOtherPorts;
                const QByteArray Address =
                    TProxyFarm::Host(S.Kind, N) + ':' + Ports[S.Kind == fkRefused ? 1 : 0];
                const TCheckTruth *T = &S.Truth;
                QByteArray Line = Address;
                if (Credentials && S.Kind == fkAuth && N % 4 >= 2) {
                    // The output keeps the list's form: that is its key.
                    Line = N % 4 == 2 ? QByteArray("farm:secret@" + Address)
                                      : QByteArray(Address + ":farm:secret");
                    T = &CheckWithCredentials;
                }
                List += Line + '\n';
                Lines.append(Line);
                Truth.insert(Line, T);
                ++TruthCounts[T->Status];
                Waiting += S.Waits ? 1 : 0;
                break;
            }
        }
    }

    TProxyFarm Farm;
    // What BuildList made: the list's text, its lines, the truth of each
    // line, how many of each verdict, and how many proxies are silent to at
    // least one protocol.
    QByteArray List;
    QList<QByteArray> Lines;
    QMap<QByteArray, const TCheckTruth *> Truth;
    QMap<QByteArray, int> TruthCounts;
    int Waiting = 0;

private:
    // A farm in a child process; Ports: its proxies', its refusing and its
    // judge's.
    static bool StartHelper(pid_t &Helper, QList<QByteArray> &Ports)
    {
        int Pipe[2] = {-1, -1};
        if (pipe(Pipe) != 0)
            return false;
        Helper = fork();
        if (Helper == 0) {
            close(Pipe[0]);
            TProxyFarm Other;
            if (!Other.Start())
                _exit(1);
            const QByteArray Text = Other.Address(fkElite).split(':').value(1) + ' ' +
                                    Other.Address(fkRefused).split(':').value(1) + ' ' +
                                    QByteArray::number(Other.JudgePort()) + '\n';
            [[maybe_unused]] const ssize_t N = write(Pipe[1], Text.constData(), size_t(Text.size()));
            close(Pipe[1]);
            pause();
            _exit(0);
        }
        close(Pipe[1]);
        char PortText[64] = {};
        [[maybe_unused]] const ssize_t Got = read(Pipe[0], PortText, sizeof PortText - 1);
        close(Pipe[0]);
        Ports = QByteArray(PortText).trimmed().split(' ');
        if (Helper < 0 || Ports.size() != 3) {
            std::fprintf(stderr, "A farm of its own process did not start.\n");
            return false;
        }
        return true;
    }

    pid_t FHelper = -1;
    pid_t FOwnHelper = -1;
    QList<QByteArray> FOtherPorts;
    QList<QByteArray> FOwnPorts;
};
