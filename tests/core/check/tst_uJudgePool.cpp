#include "core/check/uJudgePool.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs a script against a pool on a clock of its own and gives what the
// pool asked for, step by step. Steps, separated by ";":
//   @MS            the clock stands at MS milliseconds (before a step, or alone)
//   add | add6     a judge (IPv4 or IPv6 only)
//   ok J | busy J RETRY | fail J      judge J's direct answer: the echo,
//                  429/503 (RETRY ms asked; 0: none), anything else
//   hold J T       ticket T failed through judge J in a way the judge may share
//   refuse J T R   judge J refused ticket T through a proxy (R: Retry-After ms; -1: a close)
//   answer J       a check came through a proxy from judge J
//   park T         ticket T waits for a judge
//   pick J | pick4 J   the judge a check gets now (-1: none)
//   other NOT J    the judge a second opinion gets, passing over NOT
//   tick           what is due runs
// Actions read "probe0", "ready0", "dropped0", "settle0:T", "retry:T",
// "move0:T", "out0", "refusing0"; a failed pick "pick?J".
QString Run(const QString &Script, qint64 IntervalMs = 0)
{
    using TTime = TJudgePool::TTime;
    const TTime Zero{};
    TTime Now = Zero;
    TJudgePool Pool(IntervalMs);
    QStringList Log;
    const auto Drain = [&] {
        for (const TJudgePool::TAction &A : Pool.TakeActions()) {
            const QString J = A.Judge >= 0 ? QString::number(A.Judge) : QString();
            const QString T = QString::number(A.Ticket);
            switch (A.Kind) {
            case TJudgePool::jaProbe:
                Log << u"probe"_s + J;
                break;
            case TJudgePool::jaReady:
                Log << u"ready"_s + J;
                break;
            case TJudgePool::jaDropped:
                Log << u"dropped"_s + J;
                break;
            case TJudgePool::jaSettle:
                Log << u"settle"_s + J + u':' + T;
                break;
            case TJudgePool::jaRetry:
                Log << u"retry:"_s + T;
                break;
            case TJudgePool::jaMove:
                Log << u"move"_s + J + u':' + T;
                break;
            case TJudgePool::jaTakenOut:
                Log << u"out"_s + J;
                break;
            case TJudgePool::jaRefusing:
                Log << u"refusing"_s + J;
                break;
            }
        }
    };
    for (const QString &Step : Script.split(u';', Qt::SkipEmptyParts)) {
        QStringList W = Step.split(u' ', Qt::SkipEmptyParts);
        if (W.value(0).startsWith(u'@'))
            Now = Zero + std::chrono::milliseconds(W.takeFirst().mid(1).toLongLong());
        const auto N = [&W](int I) { return W.value(I).toLongLong(); };
        const QString Op = W.value(0);
        if (Op.isEmpty())
            ;
        else if (Op == u"add" || Op == u"add6")
            Pool.Add(Op == u"add", Now);
        else if (Op == u"ok")
            Pool.ProbeEnded(int(N(1)), TJudgePool::poAnswered, 0, Now);
        else if (Op == u"busy")
            Pool.ProbeEnded(int(N(1)), TJudgePool::poThrottled, N(2), Now);
        else if (Op == u"fail")
            Pool.ProbeEnded(int(N(1)), TJudgePool::poFailed, 0, Now);
        else if (Op == u"hold")
            Pool.Hold(int(N(1)), TJudgePool::TTicket(N(2)), Now);
        else if (Op == u"refuse")
            Pool.Refused(int(N(1)), TJudgePool::TTicket(N(2)), false, N(3), Now);
        else if (Op == u"answer")
            Pool.Answered(int(N(1)), Now);
        else if (Op == u"park")
            Pool.Park(TJudgePool::TTicket(N(1)), false);
        else if (Op == u"pick" || Op == u"pick4") {
            const int Got = Pool.Pick(Now, Op == u"pick4");
            if (Got != N(1))
                Log << u"pick?"_s + QString::number(Got);
        } else if (Op == u"other") {
            const int Got = Pool.Other(Now, false, int(N(1)));
            if (Got != N(2))
                Log << u"other?"_s + QString::number(Got);
        } else if (Op == u"tick")
            Pool.Advance(Now);
        else
            return u"bad step: "_s + Step;
        Drain();
    }
    return Log.join(u' ');
}

} // namespace

class TestJudgePool : public QObject
{
    Q_OBJECT

private slots:
    void stepsGiveTheirActions_data()
    {
        QTest::addColumn<QString>("Script");
        QTest::addColumn<QString>("Actions");
        const auto Row = [](const char *Name, const char *Script, const char *Actions) {
            QTest::newRow(Name) << QString::fromLatin1(Script) << QString::fromLatin1(Actions);
        };
        // Before the run.
        Row("a judge is asked first and then used", "add; ok 0; pick 0; pick 0",
            "probe0 ready0");
        Row("one failed first question drops it", "add; add; fail 0; ok 1; pick 1; pick 1",
            "probe0 probe1 dropped0 ready1");
        Row("socks4 takes an IPv4 judge only", "add6; add; ok 0; ok 1; pick4 1; pick4 1; pick 0",
            "probe0 probe1 ready0 ready1");
        Row("a judge busy at first is asked again when it asks",
            "add; busy 0 2000; @1999 tick; pick -1; @2000 tick; ok 0; pick 0",
            "probe0 probe0 ready0");

        // Hold: a failure stands once the judge answered a question asked after it.
        Row("a held failure stands after the next answer",
            "add; ok 0; @50 hold 0 7; @99 tick; @100 tick; ok 0", "probe0 ready0 probe0 settle0:7");
        Row("a failure after the question waits for the next one",
            "add; ok 0; @200 hold 0 7; @250 hold 0 8; ok 0; @300 tick; ok 0",
            "probe0 ready0 probe0 settle0:7 probe0 settle0:8");

        // Take out and fail over.
        Row("two failed questions take a judge out and move its checks",
            "add; add; ok 0; ok 1; @200 hold 0 7; fail 0; @300 tick; fail 0; pick 1",
            "probe0 probe1 ready0 ready1 probe0 probe0 out0 move0:7");
        Row("one failed question is forgiven by an answer",
            "add; ok 0; @200 hold 0 7; fail 0; @300 tick; ok 0; @400 hold 0 8; @500 tick; fail 0",
            "probe0 ready0 probe0 probe0 settle0:7 probe0");
        Row("a judge busy for a minute is taken out",
            "add; ok 0; @1000 hold 0 7; busy 0 30000; @31000 tick; busy 0 30000; "
            "@61000 tick; busy 0 0",
            "probe0 ready0 probe0 probe0 probe0 out0 move0:7");

        // Manners: a busy judge is left alone and its checks go to the others.
        Row("Retry-After holds a judge back and another takes its checks",
            "add; add; ok 0; ok 1; @100 refuse 0 7 5000; pick 1; pick 1; tick; @5000 pick 1; "
            "@5100 pick 0",
            "probe0 probe1 ready0 ready1 retry:7");
        Row("without Retry-After the back-off doubles",
            "add; ok 0; refuse 0 7 0; @999 pick -1; @1000 tick; refuse 0 7 0; @2999 pick -1; "
            "@3000 pick 0",
            "probe0 ready0 probe0 retry:7");
        Row("a check that came through resets the back-off",
            "add; ok 0; refuse 0 7 0; @1000 tick; answer 0; refuse 0 8 0; @1999 pick -1; "
            "@2000 pick 0",
            "probe0 ready0 probe0 retry:7");
        Row("a parked check waits for the judge to be free",
            "add; ok 0; refuse 0 7 3000; park 8; @2999 tick; @3000 tick",
            "probe0 ready0 probe0 retry:7 retry:8");
        Row("a close does not hold the judge back", "add; ok 0; refuse 0 7 -1; pick 0; tick",
            "probe0 ready0 retry:7");
        Row("several judges share a rate", "add; add; ok 0; ok 1; pick 0; pick 1; pick -1; @10 pick 0",
            "probe0 probe1 ready0 ready1");
        Row("a second opinion asks another judge whatever the rate",
            "add; add; ok 0; ok 1; pick 0; pick 1; other 0 1; other 1 0; refuse 1 7 5000; "
            "other 0 -1",
            "probe0 probe1 ready0 ready1");

        // A judge that refuses what comes through proxies, and one that was busy for a while.
        Row("refusing proxied checks while answering directly takes it out",
            "add; add; ok 0; ok 1; refuse 0 1 -1; refuse 0 2 -1; refuse 0 3 -1; refuse 0 4 -1; "
            "@5000 refuse 0 5 -1; ok 0; @10000 tick; ok 0; pick 1; pick 1",
            "probe0 probe1 ready0 ready1 probe0 retry:1 retry:2 retry:3 retry:4 retry:5 "
            "refusing0");
        Row("refusing for less than its time is no refusal",
            "add; ok 0; refuse 0 1 -1; refuse 0 2 -1; refuse 0 3 -1; refuse 0 4 -1; "
            "refuse 0 5 -1; @9000 tick; ok 0; pick 0",
            "probe0 ready0 probe0 retry:1 retry:2 retry:3 retry:4 retry:5");
        Row("a burst that refuses direct questions too passes",
            "add; ok 0; refuse 0 1 1000; refuse 0 2 1000; refuse 0 3 1000; refuse 0 4 1000; "
            "refuse 0 5 1000; @1000 tick; busy 0 1000; @11000 tick; ok 0; answer 0; tick; pick 0",
            "probe0 ready0 probe0 retry:1 retry:2 retry:3 retry:4 retry:5 probe0");
    }

    void stepsGiveTheirActions()
    {
        QFETCH(QString, Script);
        QFETCH(QString, Actions);
        QCOMPARE(Run(Script, QByteArrayView(QTest::currentDataTag()).contains("rate") ? 10 : 0),
                 Actions.trimmed());
    }
};

QTEST_GUILESS_MAIN(TestJudgePool)
#include "tst_uJudgePool.moc"
