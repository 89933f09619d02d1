#include "engine/uSourceThread.h"

#include "engine/uGlobal.h"
#include "platform/Http.h"
#include "platform/Xml.h"
#include "settings/uSettings.h"

#include <QFile>
#include <QFileInfo>

TWorkerSettings TWorkerSettings::FromSettings(const TSettings *Settings)
{
    TWorkerSettings S;
    if (Settings) {
        S.InetTimeout = Settings->InetTimeout;
        S.InetRetries = Settings->InetRetries;
        S.InetProxyUse = Settings->InetProxyUse;
        S.InetProxyServer = Settings->InetProxyServer;
        S.InetProxyPort = Settings->InetProxyPort;
        S.InetProxyUsername = Settings->InetProxyUsername;
        S.InetProxyPassword = Settings->InetProxyPassword;
        S.OtherSaveUrlToFile = Settings->OtherSaveUrlToFile;
    }
    S.AppDir = ::AppDir();
    return S;
}

bool TWorkerSettings::UpstreamProxy(THttpProxy &Proxy) const
{
    Proxy = THttpProxy();
    if (!InetProxyUse)
        return true;
    if (!ProxyPortFromText(InetProxyPort, Proxy.Port))
        return false;
    Proxy.Server = InetProxyServer;
    Proxy.Username = InetProxyUsername;
    Proxy.Password = InetProxyPassword;
    return true;
}

bool ProxyPortFromText(const QString &Text, quint16 &Port)
{
    if (Text.isEmpty() || Text.size() > 5)
        return false;
    int Value = 0;
    for (const QChar C : Text) {
        if (C < u'0' || C > u'9')
            return false;
        Value = Value * 10 + (C.unicode() - u'0');
    }
    if (Value < 1 || Value > 65535)
        return false;
    Port = quint16(Value);
    return true;
}

namespace {

// Splits at CR, LF and CR LF and joins the lines with CR LF; each line,
// the last one included, is followed by CR LF.
QByteArray JoinLines(const char *Data, qsizetype Size)
{
    QByteArray Out;
    Out.reserve(Size + Size / 16 + 2);
    qsizetype Start = 0;
    while (Start < Size) {
        qsizetype End = Start;
        while (End < Size && Data[End] != '\r' && Data[End] != '\n')
            ++End;
        Out.append(Data + Start, End - Start);
        Out.append("\r\n", 2);
        if (End < Size && Data[End] == '\r' && End + 1 < Size && Data[End + 1] == '\n')
            Start = End + 2;
        else
            Start = End + 1;
    }
    return Out;
}

// The milliseconds of a time-out given in seconds, in 64 bits: a hand-edited
// file may hold any value. Zero or less means no time-out; a huge one is
// kept to a day.
int TimeoutMs(qint32 Seconds)
{
    if (Seconds <= 0)
        return 0;
    return int(qMin<qint64>(qint64(Seconds) * 1000, 24LL * 3600 * 1000));
}

} // namespace

QByteArray ReadSourceLines(const QByteArray &Data)
{
    qsizetype Size = Data.indexOf('\0');
    if (Size < 0)
        Size = Data.size();
    QByteArray Out = JoinLines(Data.constData(), Size);
    if (Out.endsWith('\n'))
        Out.chop(2);
    return Out;
}

TSourceThread::TSourceThread(bool CreateSuspended, TSourceContent *Content, TScanActions Actions)
    : TSourceThread(CreateSuspended, Content, Actions, TWorkerSettings::FromSettings(Settings))
{
}

TSourceThread::TSourceThread(bool CreateSuspended, TSourceContent *Content, TScanActions Actions,
                             const TWorkerSettings &Config)
    : Content(Content), Actions(Actions), FConfig(Config)
{
    if (!CreateSuspended)
        Resume();
}

TSourceThread::~TSourceThread() = default;

void TSourceThread::Execute()
{
    if (Terminated() || !(Actions & saFetch))
        return;
    if (!WaitIfHeld())
        return;
    if (Content->Kind() == skFile)
        ExecuteFile();
    else
        ExecuteUrl();
}

void TSourceThread::ExecuteFile()
{
    const QString FileName = Content->Source();
    if (!QFileInfo::exists(FileName)) {
        StatusText = QStringLiteral("Not exists");
        Status = ssError;
        return;
    }
    Status = ssParsing;
    UpdateStatus();
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly)) {
        StatusText = QStringLiteral("Error");
        Status = ssError;
        return;
    }
    const QByteArray Data = File.readAll();
    if (File.error() != QFileDevice::NoError) {
        StatusText = QStringLiteral("Error");
        Status = ssError;
        return;
    }
    Text = ReadSourceLines(Data);
    ParseIfWanted();
    Status = ssComplete;
}

QString FetchUrl(const QString &Source)
{
    if (Source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return Source;
    return QLatin1String("http://") + Source;
}

void TSourceThread::ExecuteUrl()
{
    const int Timeout = TimeoutMs(FConfig.InetTimeout);
    // The controller may hand over the client of a finished worker, with
    // its connections still open for the next page of the same server.
    if (!Http)
        Http = std::make_unique<THttpClient>();
    Http->SetReadTimeout(Timeout);
    Http->SetConnectTimeout(Timeout);
    Http->SetFollowRedirects(true);
    // Each attempt starts from an empty body: a part of a timed-out attempt
    // must not stand in front of the next one.
    Http->SetClearBody(true);
    Http->OnStatus = [this](THttpStatus Phase) { HttpStatus(Phase); };
    Http->OnWork = [this](qint64, qint64) { return HttpWork(); };
    THttpProxy Proxy;
    if (!FConfig.UpstreamProxy(Proxy)) {
        // The scan controller logs why once for the whole scan.
        StatusText = QStringLiteral("Error");
        Status = ssError;
        return;
    }
    Http->SetProxy(Proxy);
    Stream = std::make_unique<QByteArray>();

    const QString Url = FetchUrl(Content->Source());
    bool Failed = false;
    bool Retry = false;
    do {
        if (!WaitIfHeld()) {
            Retry = false;
            continue;
        }
        ++FAttempts;
        const THttpResult Result = Http->Get(Url, Stream.get());
        switch (Result) {
        case hrOk:
            Retry = false;
            break;
        case hrReadTimeout:
        case hrConnectTimeout:
            ++Tries;
            if (Result == hrConnectTimeout)
                Http->Disconnect();
            if (Tries > FConfig.InetRetries) {
                StatusText = QStringLiteral("Timeout");
                Status = ssError;
                Failed = true;
                Retry = false;
            } else {
                Retry = true;
                if (Result == hrReadTimeout)
                    PublishAttemptAndStatus();
            }
            break;
        case hrAborted:
        case hrError:
            if (Http->TlsFailed())
                LogText = Http->ErrorMessage();
            StatusText = QStringLiteral("Error");
            Status = ssError;
            Failed = true;
            Retry = false;
            break;
        }
    } while (Retry && !Terminated());

    if (!Failed && !Terminated())
        Text = *Stream;

    // A connection that served a whole answer may serve the next worker.
    if (Failed || Terminated())
        Http->Disconnect();
    if (Terminated()) {
        Status = ssStopped;
        return;
    }
    const int Code = Http->ResponseCode();
    if (Code == 200) {
        // A body cut off after the status line keeps the failure's reason:
        // an empty page must not pass for a complete one.
        if (!Failed) {
            ParseIfWanted();
            Status = ssComplete;
        }
    } else if (Code != -1) {
        StatusText = Http->StatusLine().mid(9);
        Status = ssError;
    }
    if (FConfig.OtherSaveUrlToFile)
        SaveCopy();
}

void TSourceThread::SaveCopy()
{
    // The folder is the user's choice: without it no copy is made.
    const QString Dir = FConfig.AppDir + QLatin1String("urls/");
    if (!QFileInfo(Dir).isDir())
        return;
    const QByteArray Lines = JoinLines(Text.constData(), Text.size());
    SaveFileAtomically(Dir + UrlToFileName(Content->Source()), Lines, nullptr);
}

void TSourceThread::ParseIfWanted()
{
    if (!(Actions & saParse))
        return;
    Status = ssParsing;
    UpdateStatus();
    Parser = std::make_unique<TProxyParser>(Records);
    Parser->Parse(Text);
}

void TSourceThread::UpdateStatus()
{
    TSourceContent *Item = Content;
    const TSourceStatus S = Status;
    const QString T = StatusText;
    Synchronize([Item, S, T] { Item->SetStatus(S, T); });
}

void TSourceThread::PublishAttemptAndStatus()
{
    TSourceContent *Item = Content;
    const qint32 Attempt = Tries + 1;
    const TSourceStatus S = Status;
    const QString T = StatusText;
    Synchronize([Item, Attempt, S, T] {
        Item->SetRetries(Attempt);
        Item->SetStatus(S, T);
    });
}

void TSourceThread::HttpStatus(int Phase)
{
    if (Phase == hsResolving) {
        Status = ssConnecting;
        if (Tries > 0)
            PublishAttemptAndStatus();
        else
            UpdateStatus();
    } else if (Phase == hsConnected) {
        Status = ssDownloading;
        UpdateStatus();
    }
}

bool TSourceThread::HttpWork()
{
    // A held worker waits here; the client does not count the wait against
    // the read time-out.
    if (!Terminated())
        WaitIfHeld();
    if (Terminated() && !Disconnected) {
        Disconnected = true;
        return false;
    }
    return !Terminated();
}
