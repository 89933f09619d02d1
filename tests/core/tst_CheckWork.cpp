#include "core/CheckWork.h"
#include "core/proxies/uProxies.h"
#include "core/proxies/uProxiesExport.h"
#include "core/settings/uSettings.h"
#include "fixtures/CliRun.h"
#include "fixtures/ProxyFarm.h"
#include "fixtures/Records.h"
#include "fixtures/helper_Proxies.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace Qt::StringLiterals;

namespace {

// A store of farm proxies and a run over it, with what the run told.
struct TBench
{
    explicit TBench(const QString &SettingsFile) : Settings(SettingsFile, nullptr, nullptr, false)
    {
        QObject::connect(&Work, &TCheckWork::VerdictsReady, &Work,
                         [this](const std::vector<TProxyData *> &Checked) {
                             for (TProxyData *P : Checked) {
                                 QVERIFY2(Proxies.Verdict(P), "a verdict told of is in the store");
                                 Told.push_back(P);
                             }
                             if (OnBatch)
                                 OnBatch();
                         });
        QObject::connect(&Work, &TCheckWork::Finished, &Work, [this](const QString &Error) {
            Finished = true;
            FinishError = Error;
        });
    }

    // The two counts are required outputs of AddFound and are not used here. The null argument
    // goes along with entries that belong to no source the tests care about.
    void Add(const QStringList &Entries)
    {
        TProxyRecList List = Records(Entries);
        qint32 Found = 0;
        qint32 Allowed = 0;
        Proxies.AddFound(List, nullptr, Found, Allowed);
    }

    std::vector<TProxyData *> All() const { return Proxies.Proxies(); }

    TSettings Settings;
    TProxies Proxies;
    TCheckWork Work{&Settings, &Proxies};
    std::vector<TProxyData *> Told;
    std::function<void()> OnBatch;
    bool Finished = false;
    QString FinishError;
};

// Log lines while it lives.
struct TLogCapture
{
    // The sink holds this object's address, so the capture must stay where it was made. There is
    // one sink at a time: a second capture would take the lines from the first, and its end would
    // leave no sink at all.
    TLogCapture()
    {
        SetLogSink([this](const QString &Line) { Lines.append(Line); });
    }
    ~TLogCapture() { SetLogSink(nullptr); }
    QStringList Lines;
};

// Addresses come out grouped in the order of Kinds, numbered from 0 within a kind: {fkElite, 2},
// {fkSlow, 1} gives elite 0, elite 1, slow 0. Callers depend on this order, for instance to know
// which entry is last.
QStringList FarmList(const TProxyFarm &Farm, const QList<std::pair<TFarmKind, int>> &Kinds)
{
    QStringList List;
    for (const auto &[Kind, Count] : Kinds)
        for (int N = 0; N < Count; ++N)
            List.append(QString::fromLatin1(Farm.Address(Kind, N)));
    return List;
}

} // namespace

class TestCheckWork : public QObject
{
    Q_OBJECT

    TProxyFarm Farm;
    QTemporaryDir Dir;

    // A settings file that points the checks at the farm's judge.
    QString FarmSettings(const QString &Name, int TimeoutMs, int Concurrency, bool Countries)
    {
        // This object serves just to write the file. The bench and the command line program each
        // get the file's name, which is how both come to run with equal settings.
        TSettings S(Dir.filePath(Name), nullptr, nullptr, false);
        S.CheckJudge = Farm.JudgeUrl();
        S.CheckTimeoutMs = TimeoutMs;
        S.CheckConnectTimeoutMs = TimeoutMs;
        S.CheckConcurrency = Concurrency;
        S.ProxiesCountriesGet = Countries;
        QString Error;
        // QVERIFY2 expands to a plain return, which does not compile in a function that returns a
        // QString; the lambda gives it a void function to leave. A failed save is recorded as a
        // test failure, but the name is still returned.
        [&] { QVERIFY2(S.Save(&Error), qPrintable(Error)); }();
        return S.FileName;
    }

private slots:
    void initTestCase()
    {
        // The slow proxy must still count as working, so its 300 ms stay well under the 1500 ms
        // limit of the full run.
        Farm.SlowMs = 300;
        QString Error;
        QVERIFY2(Farm.Start(&Error), qPrintable(Error));
        QVERIFY(Dir.isValid());
    }

    // The whole run: every verdict kept once and told once, the figures, the
    // run's line in the log, and the same verdicts as the command line's.
    void checkAllKeepsWhatTheCommandLineFinds()
    {
        const QString GeoIPFile = u"/usr/share/GeoIP/GeoIP.dat"_s;
        const bool Countries = QFileInfo::exists(GeoIPFile);
        const QString SettingsFile = FarmSettings(u"all.xml"_s, 1500, 50, Countries);
        const QStringList List = FarmList(Farm, {{fkElite, 3},
                                                 {fkAnonymous, 1},
                                                 {fkTransparent, 1},
                                                 {fkConnect, 1},
                                                 {fkSocks4, 1},
                                                 {fkSocks5, 2},
                                                 {fkSlow, 1},
                                                 {fkMixed, 1},
                                                 {fkSilent, 2},
                                                 {fkRefused, 1},
                                                 {fkOwnPage, 1},
                                                 {fkGarbage, 1},
                                                 {fkDenied, 1},
                                                 {fkAuth, 1}});
        TBench B(SettingsFile);
        B.Work.GeoIPFileName = GeoIPFile;
        B.Add(List);
        // One left out of the run stays unchecked.
        std::vector<TProxyData *> Rows = B.All();
        TProxyData *Spared = Rows.back();
        Rows.pop_back();

        TLogCapture Log;
        QString Error;
        QVERIFY2(B.Work.Start(Rows, &Error), qPrintable(Error));
        QVERIFY(B.Work.Running());
        QVERIFY(!B.Work.Start(Rows, &Error));
        QCOMPARE(Error, u"A check is already running."_s);
        QTRY_VERIFY_WITH_TIMEOUT(B.Finished, 30000);
        QVERIFY2(B.FinishError.isEmpty(), qPrintable(B.FinishError));
        QVERIFY(!B.Work.Running());

        const qint64 Total = qint64(Rows.size());
        const TCheckWork::TProgress P = B.Work.Progress();
        QCOMPARE(P.Total, Total);
        QCOMPARE(P.Checked, Total);
        QCOMPARE(P.Working, 11);
        QCOMPARE(P.InFlight, 0);
        QCOMPARE(qint64(B.Told.size()), Total);
        QCOMPARE(qint64(std::set<TProxyData *>(B.Told.begin(), B.Told.end()).size()), Total);
        QVERIFY(!B.Proxies.Verdict(Spared));
        QVERIFY(B.Proxies.ExitCountry(Spared).isEmpty());

        const QStringList RunLines = Log.Lines.filter(u"Check: "_s);
        QCOMPARE(RunLines.size(), 1);
        const QString &Line = RunLines.first();
        for (const QString &Part :
             QStringList{Farm.JudgeUrl() + u" saw this computer as 127.0.0.1"_s,
                         u"; 17 checked: "_s, u"11 working"_s, u"2 timed out"_s, u"1 refused"_s,
                         u"1 denied"_s, u"1 wrong answer"_s, u"1 bad protocol reply"_s})
            QVERIFY2(Line.contains(Part), qPrintable(Part + u" in "_s + Line));
        QVERIFY2(Line.contains(QRegularExpression(u"; \\d+\\.\\d s$"_s)), qPrintable(Line));

        // The command line on the same list, with the same settings.
        QStringList Args = {u"check"_s,           u"--settings"_s, SettingsFile, u"--all"_s,
                            u"--output-format"_s, u"csv"_s,        u"-"_s};
        if (Countries)
            Args += {u"--geoip"_s, GeoIPFile};
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
        const TCliRun Cli =
            RunProgram(QStringLiteral(VEXLUNE_CLI), Args,
                       QStringList(List.mid(0, Rows.size())).join(u'\n').toUtf8(), 60000, Env);
        QVERIFY2(Cli.ExitCode == 0, Cli.Err.constData());
        TRecordMap Theirs;
        TRecordMap Ours;
        QVERIFY2(CsvRecords(Cli.Out, u"proxy"_s, Theirs, &Error), qPrintable(Error));
        QVERIFY2(CsvRecords(ExportCsv(Rows, B.Proxies), u"proxy"_s, Ours, &Error),
                 qPrintable(Error));
        QCOMPARE(Theirs.size(), Ours.size());
        const QStringList Shared = ExportFields(false);
        for (auto It = Theirs.cbegin(); It != Theirs.cend(); ++It) {
            QVERIFY2(Ours.contains(It.key()), qPrintable(It.key()));
            for (const QString &Field : Shared) {
                // Latencies differ from run to run; that there is one must not.
                const QString A = It->value(Field);
                const QString B = Ours[It.key()].value(Field);
                const QString Where = It.key() + u' ' + Field + u": "_s + A + u" / "_s + B;
                if (Field.endsWith(u"latency"))
                    QVERIFY2(A.isNull() == B.isNull(), qPrintable(Where));
                else
                    QVERIFY2(A == B, qPrintable(Where));
            }
        }
        if (Countries) {
            // Loopback exits are in no country of the database.
            const QString Elite = QString::fromLatin1(Farm.Address(fkElite, 0));
            QCOMPARE(Ours[Elite].value(u"exit_country"_s), u"--"_s);
        }
    }

    // A stop keeps every verdict received, tells of each, and leaves the rest
    // unchecked; the log says the run was stopped.
    void stopKeepsTheVerdictsReceived()
    {
        TBench B(FarmSettings(u"stop.xml"_s, 3000, 10, false));
        // The fast ones reach their verdicts long before the silent ones.
        B.Add(FarmList(Farm, {{fkElite, 10}, {fkSilent, 60}}));
        bool StopAsked = false;
        B.OnBatch = [&] {
            if (!std::exchange(StopAsked, true))
                B.Work.Stop();
        };
        TLogCapture Log;
        QString Error;
        QVERIFY2(B.Work.Start(B.All(), &Error), qPrintable(Error));
        QTRY_VERIFY_WITH_TIMEOUT(B.Finished, 20000);
        QVERIFY2(B.FinishError.isEmpty(), qPrintable(B.FinishError));
        QVERIFY(StopAsked);

        const TCheckWork::TProgress P = B.Work.Progress();
        QVERIFY(P.Checked > 0 && P.Checked < P.Total);
        QCOMPARE(qint64(B.Told.size()), P.Checked);
        qint64 Kept = 0;
        for (const TProxyData *Proxy : B.All())
            Kept += B.Proxies.Verdict(Proxy) != nullptr;
        QCOMPARE(Kept, P.Checked);
        const QStringList RunLines = Log.Lines.filter(u"Check: "_s);
        QCOMPARE(RunLines.size(), 1);
        QVERIFY2(RunLines.first().contains(u" of 70 checked"_s), qPrintable(RunLines.first()));
        QVERIFY2(RunLines.first().endsWith(u", stopped"_s), qPrintable(RunLines.first()));

        // A new run may start once the last one ended, also from its end.
        int Ends = 0;
        B.Told.clear();
        QObject::connect(&B.Work, &TCheckWork::Finished, &B.Work, [&](const QString &) {
            QString Again;
            if (++Ends == 1)
                QVERIFY2(B.Work.Start({B.All()[0]}, &Again), qPrintable(Again));
        });
        QVERIFY2(B.Work.Start({B.All()[1]}, &Error), qPrintable(Error));
        QTRY_COMPARE_WITH_TIMEOUT(Ends, 2, 20000);
        QVERIFY(!B.Work.Running());
        QCOMPARE(B.Work.Progress().Total, 1);
        QCOMPARE(B.Told.size(), size_t(2));
    }

    void startRefusesWhatCannotRun()
    {
        TBench B(Dir.filePath(u"refuse.xml"_s));
        B.Add({u"127.0.0.1:1"_s});
        QString Error;
        QVERIFY(!B.Work.Start({}, &Error));
        QCOMPARE(Error, u"There are no proxies to check."_s);
        // Work reads the settings through its pointer when it starts, so a change made after the
        // bench was built takes effect.
        B.Settings.CheckJudge = u"ftp://judge.example/"_s;
        QVERIFY(!B.Work.Start(B.All(), &Error));
        QVERIFY2(Error.contains(u"ftp://judge.example/"_s), qPrintable(Error));
        QVERIFY(!B.Work.Running());
        // A refused start reports through its return value and Error; the end callback is kept for
        // runs that began.
        QVERIFY(!B.Finished);
    }

    void optionsFollowTheSettings_data()
    {
        QTest::addColumn<QString>("Judge");
        QTest::addColumn<QString>("Target");
        QTest::addColumn<int>("Types");
        QTest::addColumn<int>("Concurrency");
        QTest::addColumn<int>("Timeout");
        QTest::addColumn<int>("Connect");
        QTest::addColumn<QStringList>("Judges");
        QTest::addColumn<int>("WantTypes");
        QTest::addColumn<int>("WantConcurrency");
        QTest::addColumn<int>("WantTimeout");
        QTest::addColumn<int>("WantConnect");

        const QString D = QString(SettingDefaults::CheckJudge);
        // The values follow the order of the columns: six settings, then the judges and the four
        // numbers wanted.
        QTest::newRow("defaults") << D << QString() << 15 << 1000 << 10000 << 5000 << QStringList{D}
                                  << 15 << 1000 << 10000 << 5000;
        QTest::newRow("own values, judges split")
            << u"http://a/ http://b/,http://c/"_s << QString() << 9 << 20000 << 2500 << 700
            << QStringList{u"http://a/"_s, u"http://b/"_s, u"http://c/"_s} << 9 << 20000 << 2500
            << 700;
        // No types at all becomes all of them, 0 to 15, and -5 and 0 are raised to 1. The connect
        // limit may not exceed the whole limit, so 99999999 falls to the timeout's 1.
        QTest::newRow("out of range, brought within")
            << D << QString() << 0 << -5 << 0 << 99999999 << QStringList{D} << 15 << 1 << 1 << 1;
        QTest::newRow("no more than the most")
            << D << QString() << 255 << 2000000 << 2000000000 << 3000 << QStringList{D} << 15
            << 100000 << 3600000 << 3000;
        // The default judge is dropped when a target is set, while a judge the user entered is
        // kept beside the target, as the next row shows.
        QTest::newRow("a target alone asks no default judge")
            << D << u"https://own.example/"_s << 15 << 1000 << 10000 << 5000 << QStringList() << 15
            << 1000 << 10000 << 5000;
        QTest::newRow("a target beside a judge of one's own")
            << u"http://j/"_s << u"https://own.example/"_s << 15 << 1000 << 10000 << 5000
            << QStringList{u"http://j/"_s} << 15 << 1000 << 10000 << 5000;
    }

    void optionsFollowTheSettings()
    {
        QFETCH(QString, Judge);
        QFETCH(QString, Target);
        QFETCH(int, Types);
        QFETCH(int, Concurrency);
        QFETCH(int, Timeout);
        QFETCH(int, Connect);
        TSettings S(Dir.filePath(u"options.xml"_s), nullptr, nullptr, false);
        S.CheckJudge = Judge;
        S.CheckTarget = Target;
        S.CheckTypes = quint8(Types);
        S.CheckConcurrency = Concurrency;
        S.CheckTimeoutMs = Timeout;
        S.CheckConnectTimeoutMs = Connect;
        // OptionsOf works from the settings alone, so no store, farm or run is needed here.
        const TCheckOptions O = TCheckWork::OptionsOf(S);
        QTEST(O.Judges, "Judges");
        QTEST(int(O.Types), "WantTypes");
        QTEST(O.Concurrency, "WantConcurrency");
        QTEST(O.TimeoutMs, "WantTimeout");
        QTEST(O.ConnectTimeoutMs, "WantConnect");
        QCOMPARE(O.TargetUrl, Target);
    }
};

// No widgets are used, so the tests run without a display; the core application still supplies the
// event loop the runs need.
QTEST_GUILESS_MAIN(TestCheckWork)
#include "tst_CheckWork.moc"
