#include "core/scan/uSourceThread.h"

#include "platform/AppDir.h"
#include "platform/Codecs.h"
#include "platform/Files.h"
#include "platform/FolderFiles.h"
#include "platform/Text.h"
#include "platform/Http.h"
#include "core/settings/uSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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
    Proxy.Port = PortFromText(InetProxyPort);
    if (Proxy.Port == 0)
        return false;
    Proxy.Server = InetProxyServer;
    Proxy.Username = InetProxyUsername;
    Proxy.Password = InetProxyPassword;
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
// file may hold any value. Below the settings' smallest time-out counts as
// that one, never as waiting for ever; a huge one is kept to a day.
int TimeoutMs(qint32 Seconds)
{
    const qint64 Clamped = qMax<qint64>(Seconds, SettingLimits::InetTimeoutMin);
    return int(qMin<qint64>(Clamped * 1000, 24LL * 3600 * 1000));
}

QString TooLargeText()
{
    return QCoreApplication::translate(
               "TSourceThread",
               "larger than %1, the most one source may deliver; its proxies are not used")
        .arg(SizeText(TSourceThread::MaxSourceSize));
}

QString UnreadableText(const QString &Why)
{
    return QCoreApplication::translate("TSourceThread", "the file cannot be read: %1").arg(Why);
}

// "HTTP 404 Not Found" from "HTTP/1.1 404 Not Found"; a line without its
// phrase ("HTTP/2 404") gives the code alone.
QString HttpStatusReason(const QString &StatusLine, int Code)
{
    const qsizetype Blank = StatusLine.indexOf(u' ');
    const QString Rest = Blank < 0 ? QString() : StatusLine.mid(Blank + 1).trimmed();
    return QLatin1String("HTTP ") + (Rest.isEmpty() ? QString::number(Code) : Rest);
}

QString AttemptsText(qint32 Tries, int TimeoutMs)
{
    const QString Seconds = QString::number(TimeoutMs / 1000);
    return Tries == 1 ? QStringLiteral("1 attempt of %1 s").arg(Seconds)
                      : QStringLiteral("%1 attempts of %2 s each").arg(Tries).arg(Seconds);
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

QByteArray SourceBytes(const QByteArray &Data, QByteArrayView Charset, qsizetype *NulAt)
{
    const TUtf16Form Form = Utf16FormOf(Data, Charset);
    if (Form == u16None) {
        *NulAt = Data.indexOf('\0');
        return Data;
    }
    qsizetype Mark = 0;
    const QString Text = DecodeUtf16(Data, Form, &Mark);
    const qsizetype Nul = Text.indexOf(QChar(0));
    *NulAt = Nul < 0 ? -1 : Mark + 2 * Nul;
    return Text.toUtf8();
}

namespace {

constexpr QChar CopyHashMark = u'~';
// "~" and eight hex digits.
constexpr qsizetype CopyHashSize = 9;

QString CopyHash(const QString &Source)
{
    const QByteArray Hash = QCryptographicHash::hash(Source.toUtf8(), QCryptographicHash::Sha256);
    return CopyHashMark + QString::fromLatin1(Hash.left(4).toHex());
}

QString PlainCopyName(const QString &Source)
{
    QString Name = UrlToFileName(Source);
    for (QChar &C : Name)
        if (C.unicode() < 0x20 || (C.unicode() >= 0x7F && C.unicode() <= 0x9F))
            C = u'_';
    return Name;
}

} // namespace

QString PageCopyName(const QString &Source, bool Distinct, bool *Shortened)
{
    QString Name = PlainCopyName(Source);
    if (Shortened)
        *Shortened = false;
    if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String(".."))
        Distinct = true;
    if (QFile::encodeName(Name).size() + (Distinct ? CopyHashSize : 0) <= MaxFileNameBytes)
        return Distinct ? Name + CopyHash(Source) : Name;
    if (Shortened)
        *Shortened = true;
    // The longest start, in whole characters, that leaves room for the hash.
    qsizetype Keep = 0;
    qsizetype Bytes = 0;
    while (Keep < Name.size()) {
        const qsizetype Units = Name.at(Keep).isHighSurrogate() && Keep + 1 < Name.size() &&
                                        Name.at(Keep + 1).isLowSurrogate()
                                    ? 2
                                    : 1;
        const qsizetype Size = QFile::encodeName(Name.mid(Keep, Units)).size();
        if (Bytes + Size + CopyHashSize > MaxFileNameBytes)
            break;
        Bytes += Size;
        Keep += Units;
    }
    return Name.left(Keep) + CopyHash(Source);
}

QSet<QString> SourcesNeedingDistinctCopies(const QStringList &Sources)
{
    // Each file name and the first source that maps to it.
    QHash<QString, QString> First;
    QSet<QString> Colliding;
    First.reserve(Sources.size());
    for (const QString &Source : Sources) {
        const QString Name = PlainCopyName(Source);
        const auto It = First.constFind(Name);
        if (It == First.constEnd())
            First.insert(Name, Source);
        else if (*It != Source)
            Colliding.insert(Name);
    }
    QSet<QString> Result;
    if (Colliding.isEmpty())
        return Result;
    for (const QString &Source : Sources) {
        const QString Name = PlainCopyName(Source);
        // A source that is the name itself keeps it.
        if (Name != Source && Colliding.contains(Name))
            Result.insert(Source);
    }
    return Result;
}

TSourceThread::TSourceThread(bool CreateSuspended, TSourceContent *Content, TScanActions Actions,
                             const TWorkerSettings &Config)
    : Content(Content), Actions(Actions), FConfig(Config), FKind(Content->Kind()),
      FSource(Content->Source())
{
    if (!CreateSuspended)
        Resume();
}

TSourceThread::~TSourceThread() = default;

void TSourceThread::Execute()
{
    if (!(Actions & saFetch))
        return;
    // A worker stopped before it began still tells its source it was stopped.
    if (Terminated() || !WaitIfHeld()) {
        Status = ssStopped;
        return;
    }
    if (FKind == skFile)
        ExecuteFile();
    else
        ExecuteUrl();
}

void TSourceThread::Fail(const QString &Detail)
{
    StatusText = QStringLiteral("Error");
    Status = ssError;
    ErrorDetail = Detail;
}

void TSourceThread::NoteNul(qsizetype NulAt)
{
    if (NulAt >= 0)
        Notes << QCoreApplication::translate("TSourceThread", "a NUL at byte %1 ends the text; what follows it is not read")
                     .arg(NulAt);
}

void TSourceThread::ExecuteFile()
{
    struct stat Info;
    if (stat(QFile::encodeName(FSource).constData(), &Info) != 0) {
        const int Error = errno;
        if (Error == ENOENT || Error == ENOTDIR) {
            StatusText = QStringLiteral("Not exists");
            Status = ssError;
            ErrorDetail = QCoreApplication::translate("TSourceThread", "the file does not exist");
        } else {
            Fail(UnreadableText(QString::fromLocal8Bit(strerror(Error))));
        }
        return;
    }
    if (!S_ISREG(Info.st_mode)) {
        Fail(QCoreApplication::translate("TSourceThread", "not a regular file"));
        return;
    }
    Status = ssParsing;
    UpdateStatus();
    QByteArray Data;
    TFileRead Read;
    ReadRegularFile(
        FSource, MaxSourceSize, &Data, nullptr, [this] { return Terminated(); }, &Read);
    switch (Read.Outcome) {
    case TFileRead::frOk:
        break;
    case TFileRead::frNotRegular:
        Fail(QCoreApplication::translate("TSourceThread", "not a regular file"));
        return;
    case TFileRead::frTooLarge:
        Fail(TooLargeText());
        return;
    case TFileRead::frStopped:
        Status = ssStopped;
        return;
    case TFileRead::frFailed:
        Fail(UnreadableText(Read.Why));
        return;
    }
    qsizetype NulAt = -1;
    Text = ReadSourceLines(SourceBytes(Data, {}, &NulAt));
    Data = QByteArray();
    NoteNul(NulAt);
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
    Http->SetMaxBodySize(MaxSourceSize);
    Http->SetMinSpeed(MinSpeed);
    Http->OnStatus = [this](THttpStatus Phase) { HttpStatus(Phase); };
    Http->OnWork = [this](qint64, qint64) { return HttpWork(); };
    THttpProxy Proxy;
    if (!FConfig.UpstreamProxy(Proxy)) {
        Fail(QCoreApplication::translate("TSourceThread", 
                                         "the upstream proxy port \"%1\" in the settings "
                                         "is not a number from 1 to 65535")
                 .arg(FConfig.InetProxyPort));
        ErrorDetailLoggedOnce = true;
        return;
    }
    Http->SetProxy(Proxy);
    Stream = std::make_unique<QByteArray>();
    // One buffer for the largest page: growing by copies would hold a page
    // near the limit about twice. Untouched, the space costs no memory.
    Stream->reserve(MaxSourceSize);

    const QString Url = FetchUrl(FSource);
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
                ErrorDetail = QStringLiteral("%1 (%2)").arg(
                    Http->ErrorMessage(), AttemptsText(Tries, Timeout));
                Failed = true;
                Retry = false;
            } else {
                Retry = true;
                if (Result == hrReadTimeout)
                    PublishAttemptAndStatus();
            }
            break;
        case hrTooLarge:
            Fail(TooLargeText());
            Failed = true;
            Retry = false;
            break;
        case hrNoMemory:
            Fail(QCoreApplication::translate("TSourceThread", "out of memory while downloading"));
            Failed = true;
            Retry = false;
            break;
        case hrError:
            ErrorDetail = Http->ErrorMessage();
            [[fallthrough]];
        case hrAborted:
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
    if (Failed || Terminated()) {
        Http->Disconnect();
        // A page over the limit is not kept until the worker is collected.
        Stream->clear();
    }
    if (Terminated()) {
        Status = ssStopped;
        return;
    }
    const int Code = Http->ResponseCode();
    if (Code == 200) {
        // A body cut off after the status line keeps the failure's reason:
        // an empty page must not pass for a complete one.
        if (!Failed) {
            qsizetype NulAt = -1;
            Text = SourceBytes(Text, CharsetOf(Http->ContentType()), &NulAt);
            NoteNul(NulAt);
            ParseIfWanted();
            Status = ssComplete;
        }
    } else if (Code != -1) {
        StatusText = Http->StatusLine().mid(9);
        Status = ssError;
        // A redirect whose next hop failed: the failure tells more.
        const QString Answer = HttpStatusReason(Http->StatusLine(), Code);
        ErrorDetail = Failed && !ErrorDetail.isEmpty()
                          ? QStringLiteral("%1, then: %2").arg(Answer, ErrorDetail)
                          : Answer;
    }
    // Only a whole page is copied: a failed one leaves an earlier copy as it was.
    if (FConfig.OtherSaveUrlToFile && Status == ssComplete)
        SaveCopy();
}

void TSourceThread::SaveCopy()
{
    // The folder is the user's choice: without it no copy is made.
    const QString Dir = FConfig.AppDir + QLatin1String("urls/");
    if (!QFileInfo(Dir).isDir())
        return;
    bool Shortened = false;
    const QString Name = PageCopyName(FSource, DistinctCopyName, &Shortened);
    if (Shortened)
        Notes << QCoreApplication::translate(
                     "TSourceThread",
                     "the name of its copy is too long for a file name; it is saved as %1")
                     .arg(Name);
    const QByteArray Lines = JoinLines(Text.constData(), Text.size());
    QString Error;
    if (!SaveFileInFolder(Dir, Name, Lines, &Error))
        Notes << QCoreApplication::translate("TSourceThread", "no copy is kept: %1").arg(Error);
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
    // Posted: the worker goes on at once. The item outlives the call, which
    // runs before the end hook or not at all (Queue).
    Queue([Item, S, T] { Item->SetStatus(S, T); });
}

void TSourceThread::PublishAttemptAndStatus()
{
    TSourceContent *Item = Content;
    const qint32 Attempt = Tries + 1;
    const TSourceStatus S = Status;
    const QString T = StatusText;
    Queue([Item, Attempt, S, T] {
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
