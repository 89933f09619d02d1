#pragma once

#include "core/proxies/uParser.h"
#include "platform/Thread.h"
#include "core/sources/uSources.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class THttpClient;
struct THttpProxy;
class TSettings;

// What a scan does with each source: a set of these bits, one byte.
using TScanActions = quint8;
constexpr TScanActions saFetch = 1 << 0; // read or download
constexpr TScanActions saParse = 1 << 1; // extract proxies

// The settings a worker needs, copied on the user-interface thread when the
// worker is made, so the worker never reads the shared settings while the
// user may be changing them.
struct TWorkerSettings
{
    qint32 InetTimeout = 5; // seconds
    qint32 InetRetries = 3;
    bool InetProxyUse = false;
    QString InetProxyServer;
    QString InetProxyPort;
    QString InetProxyUsername;
    QString InetProxyPassword;
    bool OtherSaveUrlToFile = false;
    QString AppDir;

    // From Settings (the defaults when it is none) and AppDir.
    static TWorkerSettings FromSettings(const TSettings *Settings);
    // The upstream proxy of every request: none when InetProxyUse is off.
    // False when the port is not a number from 1 to 65535.
    bool UpstreamProxy(THttpProxy &Proxy) const;
};

// File contents as the scan reads them: lines end at CR, LF or CR LF, a NUL
// ends the text, and the lines are joined with CR LF, without a line break at
// the end.
QByteArray ReadSourceLines(const QByteArray &Data);

// The bytes a scan parses, from a file's or a page's data: UTF-16 text (told
// by its byte-order mark or by Charset, the server's) becomes UTF-8, any
// other stays as it is. NulAt: the byte offset in Data of the first NUL,
// where the text ends, or -1.
QByteArray SourceBytes(const QByteArray &Data, QByteArrayView Charset, qsizetype *NulAt);

// The file name of a page's copy under "urls/": UrlToFileName, with control
// characters replaced too. With Distinct, or when the name would be longer
// than a file name may be (then shortened, and Shortened set), a short hash
// of the source is added, so that it cannot meet another source's copy.
QString PageCopyName(const QString &Source, bool Distinct, bool *Shortened = nullptr);
// Of Sources, those whose copies need the hash: they map to the same file
// name as another source, and are not that name themselves.
QSet<QString> SourcesNeedingDistinctCopies(const QStringList &Sources);

// The address a web-address source is fetched from: a source that begins
// with "https://" as it stands, any other with "http://" in front.
QString FetchUrl(const QString &Source);

// Scans one source on its own thread: reads the file or downloads the page,
// retrying on time-outs, and parses the text into Records. The outcome stays
// in Status, StatusText, ErrorDetail and Records until the end hook collects
// it on the user-interface thread.
class TSourceThread : public TThread
{
public:
    // The most one source may deliver, counted after any content decoding:
    // some 800 000 "a.b.c.d:port" lines, far above the few MiB of the largest
    // published lists, and small enough that an endless or compressed page,
    // or a huge file, ends quickly in bounded memory.
    static constexpr qint64 MaxSourceSize = qint64(16) << 20;
    // A download that brings less than this many bytes per second, over a
    // stretch as long as its time-out, has timed out.
    static constexpr int MinSpeed = 256;

    // Works with Config and AppDir alone and copies what it needs of the
    // item; call on the user-interface thread.
    TSourceThread(bool CreateSuspended, TSourceContent *Content, TScanActions Actions,
                  const TWorkerSettings &Config);
    ~TSourceThread() override;

    TSourceContent *const Content;
    std::unique_ptr<TProxyParser> Parser;
    TSourceStatus Status = ssNone;
    QString StatusText;
    // Why the source failed, where StatusText alone does not say ("Error"
    // for a refused connection, "Timeout" after how many attempts): for the
    // log and the item. Set with every ssError, empty otherwise.
    QString ErrorDetail;
    // The controller logs this reason once for the whole scan, not per source.
    bool ErrorDetailLoggedOnce = false;
    QByteArray Text;
    const TScanActions Actions;
    TProxyRecList Records;
    std::unique_ptr<THttpClient> Http;
    std::unique_ptr<QByteArray> Stream;
    qint32 Tries = 0;
    bool Disconnected = false;
    // For the log, whatever the outcome: a text that a NUL cut short, a page
    // copy not made or made under another name.
    QStringList Notes;
    // Set by the controller before the start: this source's copy gets the
    // hash in its name (see SourcesNeedingDistinctCopies).
    bool DistinctCopyName = false;

    // The item's source as it was when the worker was made: what it fetches.
    const QString &Source() const { return FSource; }
    // Requests made by this worker, for tests.
    int Attempts() const { return FAttempts; }

protected:
    void Execute() override;

private:
    void ExecuteFile();
    void ExecuteUrl();
    void ParseIfWanted();
    void UpdateStatus();
    void PublishAttemptAndStatus();
    void HttpStatus(int Phase);
    bool HttpWork();
    void SaveCopy();
    void Fail(const QString &Detail);
    void NoteNul(qsizetype NulAt);

    const TWorkerSettings FConfig;
    // The item's kind and source as they were when the worker was made: the
    // user may edit the item while the worker runs.
    const TSourceKind FKind;
    const QString FSource;
    int FAttempts = 0;
};
