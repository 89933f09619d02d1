// Throughput of the proxy extractor beside PCRE2-JIT running the same
// expression, on lists, tables, noisy pages and adversarial text.

#include "BenchSize.h"
#include "BenchTexts.h"
#include "core/proxies/uParser.h"

// Times two engines over the same generated text and compares both their speed and their number of
// matches. Each engine is wrapped in a callable that returns its match count; TimeOnce keeps the
// lowest CPU time, and the row functions turn the results into table lines. One TPcreJit, compiled
// once in main, serves all rows, while the extractor is built afresh for each run. The code unit
// width has to be defined before pcre2.h, which uses it to map the generic names to the 8-bit
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include <time.h>

namespace {

using namespace BenchTexts;

using TClock = std::chrono::steady_clock;

// CPU time of this thread: a shared machine's other jobs do not count.
double ThreadSeconds()
{
    timespec T;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

// A run of base64 letters and digits without dots, then a proxy further on:
// every start in the run reads to its end before failing.
QByteArray LetterRun(qsizetype Size)
{
    // 26 + 26 + 10 = 62 characters; the argument of Pick below must match this length, which
    // leaves out the closing null.
    static const char Base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray S(Size, Qt::Uninitialized);
    for (char &C : S)
        C = Base64[Pick(62)];
    return S + " proxy.example.com:8080\n";
}

// Labels without an end: every start walks the chain to the end of the run.
QByteArray DottedRun(qsizetype Size)
{
    return QByteArray("a.").repeated(Size / 2) + " proxy.example.com:8080\n";
}

struct TResult
{
    double Seconds = 1e300; // best single run
    qsizetype Matches = 0;
};

template<typename F>
void TimeOnce(F &&Run, TResult &R)
{
    const double Start = ThreadSeconds();
    R.Matches = Run();
    R.Seconds = std::min(R.Seconds, ThreadSeconds() - Start);
}

// The machine is shared: the two engines run turn about and each keeps its
// best time, so a busy moment does not tilt the ratio.
template<typename FA, typename FB>
void MeasurePair(FA &&A, TResult &RA, FB &&B, TResult &RB, double MinSeconds)
{
    // Wall time only decides when to stop; the figures kept are CPU time. The limit is checked
    // after a full round, so both engines have the same number of runs, at least three.
    const auto Start = TClock::now();
    int Rounds = 0;
    do {
        TimeOnce(A, RA);
        TimeOnce(B, RB);
        ++Rounds;
    } while (Rounds < 3 || std::chrono::duration<double>(TClock::now() - Start).count() < MinSeconds);
}

class TPcreJit
{
public:
    TPcreJit()
    {
        int Error = 0;
        PCRE2_SIZE Offset = 0;
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(TProxyParser::Pcre2Expression()),
                              PCRE2_ZERO_TERMINATED, PCRE2_CASELESS, &Error, &Offset, nullptr);
        FJit = FCode && pcre2_jit_compile(FCode, PCRE2_JIT_COMPLETE) == 0;
        FData = pcre2_match_data_create_from_pattern(FCode, nullptr);
        FContext = pcre2_match_context_create(nullptr);
        // The stack may grow from 32 KiB to 64 MiB, and the match limit below is raised to 4 000
        // 000 000, so that heavy backtracking on the adversarial texts is less likely to end in an
        // error instead of a time.
        FStack = pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr);
        pcre2_jit_stack_assign(FContext, nullptr, FStack);
        pcre2_set_match_limit(FContext, 4000000000U);
    }
    ~TPcreJit()
    {
        pcre2_jit_stack_free(FStack);
        pcre2_match_context_free(FContext);
        pcre2_match_data_free(FData);
        pcre2_code_free(FCode);
    }
    bool IsJit() const { return FJit; }

    // All matches, reading the three groups the records are made of.
    qsizetype Run(const QByteArray &Text)
    {
        const auto Subject = reinterpret_cast<PCRE2_SPTR>(Text.constData());
        const PCRE2_SIZE Length = PCRE2_SIZE(Text.size());
        PCRE2_SIZE Start = 0;
        qsizetype Count = 0;
        for (;;) {
            const int Rc = pcre2_jit_match(FCode, Subject, Length, Start, 0, FData, FContext);
            // A negative result ends the loop: normally there is no further match, otherwise the
            // error is printed and the count so far is returned, which the row may then show as a
            // mismatch.
            if (Rc < 0) {
                if (Rc != PCRE2_ERROR_NOMATCH)
                    std::fprintf(stderr, "PCRE2 error %d\n", Rc);
                return Count;
            }
            // The vector holds a start and an end offset per group, so V[4], V[6] and V[18] are
            // the starts of groups 2, 3 and 9, and V[1] is the end of the whole match.
            const PCRE2_SIZE *V = pcre2_get_ovector_pointer(FData);
            FSink += V[4] + V[6] + V[18];
            ++Count;
            // Searching on from the end keeps matches from overlapping. The expression must not
            // match empty text, or Start would stay put and the loop would never end.
            Start = V[1];
        }
    }
    PCRE2_SIZE FSink = 0;

private:
    pcre2_code *FCode = nullptr;
    pcre2_match_data *FData = nullptr;
    pcre2_match_context *FContext = nullptr;
    pcre2_jit_stack *FStack = nullptr;
    bool FJit = false;
};

// The list and the parser are new for each run, so their set-up and the list's growth are part of
// the measured time.
qsizetype RunExtractor(const QByteArray &Text)
{
    TProxyRecList Records;
    TProxyParser Parser(Records);
    Parser.Parse(Text);
    return Records.size();
}

double MBps(qsizetype Bytes, double Seconds)
{
    return double(Bytes) / (1024.0 * 1024.0) / Seconds;
}

void Row(TPcreJit &Pcre, const char *Name, const QByteArray &Text)
{
    TResult Ours, Theirs;
    MeasurePair([&] { return RunExtractor(Text); }, Ours, [&] { return Pcre.Run(Text); }, Theirs,
                BenchSize(2.0, 0.0));
    std::printf("%-28s %7.1f MB %13.0f %13.0f %8.1fx %10lld%s\n", Name, double(Text.size()) / 1048576.0,
                MBps(Text.size(), Ours.Seconds), MBps(Text.size(), Theirs.Seconds),
                Theirs.Seconds / Ours.Seconds, static_cast<long long>(Ours.Matches),
                Ours.Matches == Theirs.Matches ? "" : "  MISMATCH");
}

void AdversarialRow(TPcreJit &Pcre, const char *Name, const QByteArray &Text, bool WithPcre)
{
    TResult Ours;
    for (int I = 0; I < 5; ++I)
        TimeOnce([&] { return RunExtractor(Text); }, Ours);
    std::printf("%-22s %7lld KB %10.2f ms %8.0f MB/s", Name, static_cast<long long>(Text.size() / 1024),
                Ours.Seconds * 1000, MBps(Text.size(), Ours.Seconds));
    if (WithPcre) {
        TResult Theirs;
        TimeOnce([&] { return Pcre.Run(Text); }, Theirs);
        std::printf(" %10.1f ms %8.2f MB/s %9.0fx%s\n", Theirs.Seconds * 1000, MBps(Text.size(), Theirs.Seconds),
                    Theirs.Seconds / Ours.Seconds, Ours.Matches == Theirs.Matches ? "" : "  MISMATCH");
    } else {
        std::printf("   (PCRE2 not run: quadratic)\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // An argument picks rows by their letters, e.g. "ab"; all by default.
    const std::string Only = argc > 1 ? argv[1] : "abcd";
    auto Wanted = [&Only](char Letter) { return Only.find(Letter) != std::string::npos; };
    TPcreJit Pcre;
    if (!Pcre.IsJit())
        std::printf("note: PCRE2 JIT not available, the interpreter runs instead\n");

    std::printf("%-28s %10s %13s %13s %9s %10s\n", "data", "size", "extractor MB/s", "PCRE2-JIT MB/s",
                "ratio", "records");
    const qsizetype Size = BenchSize(8 * 1024 * 1024, 64 * 1024);
    if (Wanted('a'))
        Row(Pcre, "(a) plain ip:port lists", PlainList(Size));
    if (Wanted('a'))
        Row(Pcre, "(a) mixed lists", MixedList(Size));
    if (Wanted('b'))
        Row(Pcre, "(b) HTML proxy tables", Tables(Size));
    if (Wanted('c'))
        Row(Pcre, "(c) noisy pages", NoisyPages(Size));
    std::fflush(stdout);
    if (!Wanted('d'))
        return 0;

    std::printf("\n%-22s %10s %13s %8s %13s %10s %10s\n", "(d) adversarial", "size", "extractor", "",
                "PCRE2-JIT", "", "ratio");
    for (auto [Name, Make] : {std::pair{"letter run, no dots", &LetterRun}, std::pair{"a.a.a... run", &DottedRun}}) {
        for (qsizetype Kb : {16, 64, 1024, 4096})
            if (Kb <= BenchSize(4096, 16))
                AdversarialRow(Pcre, Name, Make(Kb * 1024), Kb <= 64);
    }
    TResult Ordinary;
    const QByteArray OrdinaryText = NoisyPages(BenchSize(1024 * 1024, 64 * 1024));
    for (int I = 0; I < 5; ++I)
        TimeOnce([&] { return RunExtractor(OrdinaryText); }, Ordinary);
    std::printf("%-22s %7d KB %10.2f ms   (extractor, for comparison)\n", "ordinary noisy page", 1024,
                Ordinary.Seconds * 1000);
    return Pcre.FSink == 42 ? 1 : 0;
}
