#include "cli/CheckRun.h"
#include "cli/Commands.h"
#include "engine/uGlobal.h"
#include "engine/uWork.h"
#include "filters/uFilters.h"
#include "platform/Xml.h"
#include "settings/uSettings.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const Usage =
    "scan SOURCES [--settings FILE] [--filters FILE] [--geoip FILE] [--threads N] [--timeout S] "
    "[--retries N] [--no-check-connection] [--countries] [-o FILE] [--format TEMPLATE] "
    "[--check [--judge URL] [--types LIST] [--concurrency N] [--check-timeout S]]";

struct TScanOptions
{
    QString SourcesFile;
    QString SettingsFile;
    QString FiltersFile;
    QString GeoIPFile;
    QString OutputFile;
    QString Format;
    qint32 Threads = -1;
    qint32 Timeout = -1;
    qint32 Retries = -1;
    bool NoCheckConnection = false;
    bool Countries = false;
    // Then check the harvest.
    bool Check = false;
    QString Judge;
    QString CheckTypes;
    qint32 Concurrency = -1;
    qint32 CheckTimeout = -1;
};

// The write end of the self-pipe: a signal handler may only write to it.
int SignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    // A second Ctrl+C ends the program the hard way, should a stop ever take long.
    struct sigaction Default = {};
    Default.sa_handler = SIG_DFL;
    sigaction(SIGINT, &Default, nullptr);
    sigaction(SIGTERM, &Default, nullptr);
    const char Byte = 1;
    [[maybe_unused]] const ssize_t Written = write(SignalPipe[1], &Byte, 1);
}

bool ParseCount(const QString &Text, qint32 Min, qint32 &Value)
{
    bool Ok = false;
    const int V = Text.toInt(&Ok);
    if (!Ok || V < Min)
        return false;
    Value = V;
    return true;
}

// False with a message on bad arguments.
bool ParseArguments(const QStringList &Args, TScanOptions &O, QString &Error)
{
    for (qsizetype I = 0; I < Args.size(); ++I) {
        const QString &A = Args[I];
        const auto Value = [&](QString &Into) {
            if (I + 1 >= Args.size()) {
                Error = QStringLiteral("scan: %1 needs a value").arg(A);
                return false;
            }
            Into = Args[++I];
            return true;
        };
        const auto Count = [&](qint32 Min, qint32 &Into) {
            QString Text;
            if (!Value(Text))
                return false;
            if (!ParseCount(Text, Min, Into)) {
                Error = QStringLiteral("scan: %1 needs a whole number of at least %2, not \"%3\"")
                            .arg(A)
                            .arg(Min)
                            .arg(Text);
                return false;
            }
            return true;
        };
        bool Ok = true;
        if (A == QLatin1String("--settings"))
            Ok = Value(O.SettingsFile);
        else if (A == QLatin1String("--filters"))
            Ok = Value(O.FiltersFile);
        else if (A == QLatin1String("--geoip"))
            Ok = Value(O.GeoIPFile);
        else if (A == QLatin1String("-o") || A == QLatin1String("--output"))
            Ok = Value(O.OutputFile);
        else if (A == QLatin1String("--format"))
            Ok = Value(O.Format);
        else if (A == QLatin1String("--threads"))
            Ok = Count(1, O.Threads);
        else if (A == QLatin1String("--timeout"))
            Ok = Count(1, O.Timeout);
        else if (A == QLatin1String("--retries"))
            Ok = Count(0, O.Retries);
        else if (A == QLatin1String("--no-check-connection"))
            O.NoCheckConnection = true;
        else if (A == QLatin1String("--countries"))
            O.Countries = true;
        else if (A == QLatin1String("--check"))
            O.Check = true;
        else if (A == QLatin1String("--judge"))
            Ok = Value(O.Judge);
        else if (A == QLatin1String("--types"))
            Ok = Value(O.CheckTypes);
        else if (A == QLatin1String("--concurrency"))
            Ok = Count(1, O.Concurrency);
        else if (A == QLatin1String("--check-timeout"))
            Ok = Count(1, O.CheckTimeout);
        else if (A.startsWith(QLatin1Char('-')) && A.size() > 1) {
            Error = QStringLiteral("scan: unknown option %1").arg(A);
            return false;
        } else if (O.SourcesFile.isEmpty())
            O.SourcesFile = A;
        else {
            Error = QStringLiteral("scan: only one sources list can be scanned, got %1 and %2")
                        .arg(O.SourcesFile, A);
            return false;
        }
        if (!Ok)
            return false;
    }
    if (O.SourcesFile.isEmpty()) {
        Error = QStringLiteral("usage: vexlune-cli ") + QLatin1String(Usage);
        return false;
    }
    return true;
}

bool RequireFile(const QString &FileName, const char *What, QString &Error)
{
    const QFileInfo Info(FileName);
    if (Info.exists() && !Info.isDir())
        return true;
    Error = QStringLiteral("scan: %1 %2 does not exist").arg(QLatin1String(What), FileName);
    return false;
}

QString FormatProxy(const QString &Template, const TProxyData *P)
{
    QString Line;
    Line.reserve(Template.size() + 32);
    for (qsizetype I = 0; I < Template.size();) {
        if (Template[I] == u'{') {
            const qsizetype Close = Template.indexOf(u'}', I);
            if (Close > I) {
                const QStringView Key = QStringView(Template).mid(I + 1, Close - I - 1);
                bool Known = true;
                if (Key == u"host")
                    Line += P->Host();
                else if (Key == u"port")
                    Line += QString::number(P->Port());
                else if (Key == u"country")
                    Line += P->Country();
                else if (Key == u"from")
                    Line += P->From();
                else
                    Known = false;
                if (Known) {
                    I = Close + 1;
                    continue;
                }
            }
        }
        Line += Template[I++];
    }
    return Line;
}

// A web address that the list import does not take: a numeric host
// ("http://127.0.0.1:8080/list") or a long top-level domain. Only http, as
// sources are fetched over http; the stored form has no scheme and no leading "www.", as imported
// addresses have.
QString LooseWebAddress(const QString &Line)
{
    const QString Text = Line.trimmed();
    const bool HasScheme = Text.contains(QLatin1String("://"));
    const QUrl Url(HasScheme ? Text : QLatin1String("http://") + Text, QUrl::StrictMode);
    const QString Scheme = Url.scheme().toLower();
    if (!Url.isValid() || Url.host().isEmpty() || !Url.userInfo().isEmpty() ||
        Scheme != QLatin1String("http"))
        return QString();
    // Without a scheme only a host with a port or a path counts, so that
    // stray words do not become addresses.
    if (!HasScheme && Url.port() < 0 && Url.path().isEmpty())
        return QString();
    QString Stored = Text.mid(HasScheme ? Text.indexOf(QLatin1String("://")) + 3 : 0);
    if (Stored.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        Stored.remove(0, 4);
    return Stored;
}

void WriteError(const QString &Text)
{
    const QByteArray Bytes = Text.toUtf8();
    std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), stderr);
    std::fflush(stderr);
}

// Progress on standard error: a bar redrawn in place on a terminal, one line
// per finished source otherwise.
class TProgress
{
public:
    explicit TProgress(TWork &W) : FWork(W), FTerminal(isatty(fileno(stderr))) {}

    void SourceDone(TSourceContent *Content)
    {
        ++FDone;
        const qint32 Total = FWork.Sources.QueueCount();
        if (!FTerminal) {
            WriteError(QStringLiteral("%1/%2 %3: %4 (found %5, allowed %6)\n")
                           .arg(FDone)
                           .arg(Total)
                           .arg(Content->Source(), Content->StatusText())
                           .arg(Content->ProxiesFound())
                           .arg(Content->ProxiesAllowed()));
            return;
        }
        Draw();
    }

    void Draw()
    {
        if (!FTerminal)
            return;
        const qint32 Total = FWork.Sources.QueueCount();
        constexpr int Width = 30;
        const int Filled = Total > 0 ? int(qint64(FDone) * Width / Total) : Width;
        WriteError(QStringLiteral("\r[%1%2] %3/%4 sources, %5 found, %6 allowed\x1b[K")
                       .arg(QString(Filled, u'#'), QString(Width - Filled, u'-'))
                       .arg(FDone)
                       .arg(Total)
                       .arg(FWork.Proxies.FoundCount)
                       .arg(FWork.Proxies.AllowedCount));
        FDrawn = true;
    }

    void LogLine(const QString &Line)
    {
        if (FTerminal && FDrawn)
            WriteError(QStringLiteral("\r\x1b[K"));
        WriteError(Line + u'\n');
        Draw();
    }

    void Finish()
    {
        if (FTerminal && FDrawn)
            WriteError(QStringLiteral("\n"));
    }

private:
    TWork &FWork;
    const bool FTerminal;
    bool FDrawn = false;
    qint32 FDone = 0;
};

int RunScan(const QStringList &Args)
{
    TScanOptions O;
    QString Error;
    if (!ParseArguments(Args, O, Error)) {
        CliError(Error);
        return 1;
    }
    if (!RequireFile(O.SourcesFile, "sources list", Error) ||
        (!O.SettingsFile.isEmpty() && !RequireFile(O.SettingsFile, "settings file", Error)) ||
        (!O.FiltersFile.isEmpty() && !RequireFile(O.FiltersFile, "filters file", Error)) ||
        (!O.GeoIPFile.isEmpty() && !RequireFile(O.GeoIPFile, "country database", Error))) {
        CliError(Error);
        return 1;
    }
    // Also where copies of pages go (urls), so it is fixed in every case.
    InitAppDir();

    // Settings: a missing default file is written with the defaults, as the
    // program does at start; a file that cannot be read is an error.
    const QString SettingsName =
        O.SettingsFile.isEmpty() ? DefaultSettingsFileName() : O.SettingsFile;
    const bool SettingsExisted = QFileInfo::exists(SettingsName);
    QString Notice;
    TSettings OwnSettings(SettingsName, &Error, &Notice);
    if (!Error.isEmpty() && SettingsExisted) {
        CliError(Error);
        return 1;
    }
    if (!Notice.isEmpty())
        CliError(Notice);
    if (O.Threads >= 0)
        OwnSettings.ThreadsMaxCount = O.Threads;
    if (O.Timeout >= 0)
        OwnSettings.InetTimeout = O.Timeout;
    if (O.Retries >= 0)
        OwnSettings.InetRetries = O.Retries;
    if (O.NoCheckConnection)
        OwnSettings.InetCheckConnection = false;
    if (O.Countries)
        OwnSettings.ProxiesCountriesGet = true;

    TFilters OwnFilters(O.FiltersFile.isEmpty() ? AppDir() + QLatin1String("filters.xml")
                                                : O.FiltersFile);
    QStringList Warnings;
    if (!OwnFilters.LoadFromFile(&Error, &Warnings)) {
        CliError(Error);
        return 1;
    }
    for (const QString &Warning : std::as_const(Warnings))
        CliError(Warning);

    auto OwnWork = std::make_unique<TWork>();
    TWork &W = *OwnWork;
    W.GeoIPFileName = O.GeoIPFile;
    if (O.SourcesFile.endsWith(QLatin1String(".vxs"), Qt::CaseInsensitive)) {
        if (!W.Sources.LoadFromFile(O.SourcesFile, &Error)) {
            CliError(Error.isEmpty()
                         ? QStringLiteral("scan: %1 is not a sources list").arg(O.SourcesFile)
                         : Error);
            return 1;
        }
    } else {
        // The import's rules, and also the web addresses the window's import
        // leaves out (numeric hosts, long top-level domains), so that local pages
        // can be harvested.
        int Skipped = 0;
        const auto TakeLooseAddress = [&](const QString &Line) {
            const QString Address = LooseWebAddress(Line);
            if (Address.isEmpty())
                ++Skipped;
            else
                W.Sources.Root()->AddUrl(Address, Address, true);
        };
        if (!W.Sources.ImportFromFile(O.SourcesFile, &Error, TakeLooseAddress)) {
            CliError(Error);
            return 1;
        }
        if (Skipped > 0)
            CliError(
                QStringLiteral(
                    "scan: %1 lines of %2 are neither web addresses nor existing files; skipped")
                    .arg(Skipped)
                    .arg(O.SourcesFile));
    }

    if (!O.OutputFile.isEmpty()) {
        // Refuse an unwritable place before scanning, not after.
        const QFileInfo Info(O.OutputFile);
        if (Info.isDir() || !QFileInfo(Info.absolutePath()).isDir()) {
            CliError(QStringLiteral("scan: cannot write %1").arg(O.OutputFile));
            return 1;
        }
    }

    Settings = &OwnSettings;
    Filters = &OwnFilters;
    Work = &W;
    TProgress Progress(W);
    SetLogSink([&Progress](const QString &Line) { Progress.LogLine(Line); });
    W.OnSourceScanned = [&Progress](TWork *, TSourceContent *Content) {
        Progress.SourceDone(Content);
    };

    bool Interrupted = false;
    std::unique_ptr<QSocketNotifier> Notifier;
    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        Notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
        QObject::connect(Notifier.get(), &QSocketNotifier::activated, Notifier.get(), [&] {
            char Buffer[16];
            while (read(SignalPipe[0], Buffer, sizeof Buffer) > 0) {
            }
            Interrupted = true;
            W.StopScan();
        });
        struct sigaction Action = {};
        Action.sa_handler = OnSignal;
        sigemptyset(&Action.sa_mask);
        sigaction(SIGINT, &Action, nullptr);
        sigaction(SIGTERM, &Action, nullptr);
    }

    W.SetState(wsIdle);
    int ExitCode = 0;
    if (W.StartScan(smChecked, saFetch | saParse)) {
        Progress.Draw();
        if (Interrupted)
            W.StopScan();
        if (!W.IsIdle()) {
            QEventLoop Loop;
            W.OnScanEnd = [&Loop](TWork *) { Loop.quit(); };
            Loop.exec();
            W.OnScanEnd = nullptr;
        }
    } else if (!Interrupted) {
        ExitCode = 3;
    }
    Progress.Finish();

    // What was found is written also after a Ctrl+C.
    QByteArray Text;
    if (O.Check && !Interrupted && ExitCode == 0) {
        const auto Output = [&](const QByteArray &Lines) {
            if (!O.OutputFile.isEmpty()) {
                Text += Lines;
                return;
            }
            std::fwrite(Lines.constData(), 1, size_t(Lines.size()), stdout);
            std::fflush(stdout);
        };
        SetLogSink(nullptr);
        ExitCode = CheckShownProxies(W.Proxies, O.Judge, O.CheckTypes, O.Concurrency,
                                     O.CheckTimeout, O.Format, O.SettingsFile, O.GeoIPFile, Output);
    } else if (O.Format.isEmpty()) {
        // The saved-list lines, with the terminal's line ends.
        Text = W.Proxies.ExportData(emShown);
        Text.replace("\r\n", "\n");
    } else {
        for (const TProxyData *P : W.Proxies.Proxies())
            if (P->Shown())
                Text += FormatProxy(O.Format, P).toUtf8() + '\n';
    }
    if (O.Check && ExitCode != 0) {
        // A check that could not run leaves an earlier output file alone.
    } else if (O.OutputFile.isEmpty()) {
        std::fwrite(Text.constData(), 1, size_t(Text.size()), stdout);
        std::fflush(stdout);
    } else if (!SaveFileAtomically(O.OutputFile, Text, &Error)) {
        CliError(Error);
        ExitCode = 1;
    }

    Notifier.reset();
    struct sigaction Default = {};
    Default.sa_handler = SIG_DFL;
    sigaction(SIGINT, &Default, nullptr);
    sigaction(SIGTERM, &Default, nullptr);
    SetLogSink(nullptr);
    OwnWork.reset();
    Work = nullptr;
    Filters = nullptr;
    Settings = nullptr;
    return ExitCode;
}

const TCliRegistration Registration("scan", Usage, RunScan);

} // namespace
