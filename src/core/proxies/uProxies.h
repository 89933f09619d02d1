#pragma once

#include "core/check/uCheckVerdict.h"
#include "core/proxies/uParser.h"
#include "core/filters/AsnDatabase.h"
#include "core/filters/GeoIP.h"

#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TFilters;

class TSourceContent;
class TProxies;

enum TExportMode : quint8 { emShown = 0, emSelected = 1, emClipboard = 2 };

// One stored proxy. A store holds millions of them, so a proxy is a small
// fixed record: the host text lives in its store's text blocks (ASCII, as the
// parser gives it), the country is a small code, and From is one text kept
// by the store for the whole batch. One made alone owns its texts.
class TProxyData
{
public:
    // At most one of IP and Domain is kept, IP first. Hosts are ASCII.
    TProxyData(const QString &IP, const QString &Domain, quint16 Port, const QString &Country,
               const QString &From, TSourceContent *Content);
    ~TProxyData();
    TProxyData(const TProxyData &) = delete;
    TProxyData &operator=(const TProxyData &) = delete;

    bool HasIP() const { return FFlags & fIsIP; }
    // The dotted address as found, or empty for a domain.
    QString IP() const { return HasIP() ? Host() : QString(); }
    // The host name as found, or empty for an address.
    QString Domain() const { return HasIP() ? QString() : Host(); }
    // IP when there is one, else Domain.
    QString Host() const { return QString::fromLatin1(FHost, qsizetype(FHostLength)); }
    QLatin1StringView HostView() const { return QLatin1StringView(FHost, qsizetype(FHostLength)); }
    quint16 Port() const { return FPort; }
    // Two letters, "--" when the lookup failed, empty when none was made.
    QString Country() const;
    quint16 CountryId() const { return FCountry; }
    const QString &From() const { return *FFrom; }
    // The network: "AS15169" and its organisation; "--" and empty when the
    // lookup failed, both empty when none was made.
    QString Asn() const { return NetworkAsn(FNetwork); }
    QString Organisation() const { return NetworkOrganisation(FNetwork); }
    quint16 NetworkId() const { return FNetwork; }
    // The four parts of the address, first to last; zeros for a domain.
    quint8 Octet(int Index) const { return FOctets[Index]; }
    // The parts as one number, first part highest: the address order.
    quint32 Address() const
    {
        return quint32(FOctets[0]) << 24 | quint32(FOctets[1]) << 16 | quint32(FOctets[2]) << 8 |
               quint32(FOctets[3]);
    }
    TSourceContent *Content() const { return FContent; }

    // Whether the filters let it be seen.
    bool Shown() const { return FFlags & fShown; }
    // Whether the proxies model has a row for it; kept by the model.
    bool HasNode() const { return FFlags & fHasNode; }
    void SetHasNode(bool Value)
    {
        FFlags = Value ? quint8(FFlags | fHasNode) : quint8(FFlags & ~fHasNode);
    }
    // The history saw it first in the last scan (TProxies::SetNew).
    bool New() const { return FFlags & fNew; }
    // The current or last scan found it, new or held (TProxies::ClearSeen).
    bool Seen() const { return FFlags & fSeen; }
    // A mark for one walk over many proxies (the model's sort); cleared after.
    bool Marked() const { return FFlags & fMarked; }
    void SetMarked(bool Value)
    {
        FFlags = Value ? quint8(FFlags | fMarked) : quint8(FFlags & ~fMarked);
    }

    // Country texts are kept once for all proxies; 0 is the empty text.
    static quint16 CountryIdOf(const QString &Country);
    static QString CountryText(quint16 Id);
    // Networks the same way: 0 none looked up, 1 the lookup failed.
    static quint16 NetworkIdOf(const TAsnInfo &Info);
    static QString NetworkAsn(quint16 Id);
    static QString NetworkOrganisation(quint16 Id);
    static quint32 NetworkNumber(quint16 Id);
    // Ids from 0 up to this one are taken.
    static quint16 NetworkCount();
    static constexpr quint16 NetworkFailedId = 1;
    // The four parts of a dotted text, each kept to its low 8 bits.
    static void ReadOctets(QLatin1StringView IP, quint8 *Octets);

private:
    friend class TProxies;
    enum : quint8 {
        fIsIP = 1,
        fShown = 2,
        fOwns = 4,
        fHasNode = 8,
        fMarked = 16,
        fNew = 32,
        fHistory = 64, // has history fields in its store
        fSeen = 128    // found by the current or last scan (TProxies::ClearSeen)
    };

    // Host and From belong to the store.
    TProxyData(const char *Host, quint32 HostLength, bool IsIP, quint16 Port, quint16 Country,
               const QString *From, TSourceContent *Content);

    const char *FHost;
    TSourceContent *FContent;
    const QString *FFrom;
    // Hosts are at most a few hundred characters; the other half of the
    // word keeps the network, so that a proxy stays 40 bytes.
    quint16 FHostLength;
    quint16 FNetwork = 0;
    quint16 FPort;
    quint16 FCountry;
    quint8 FOctets[4] = {0, 0, 0, 0};
    quint32 FFlags : 8;
    // 1 + the position of its check verdict in the store; 0: never checked.
    quint32 FVerdict : 24 = 0;
};

// Whoever shows the stored proxies. The store tells it of every change once
// per batch.
class TProxiesView
{
public:
    virtual ~TProxiesView() = default;
    // Proxies were appended to the store's order, from position First on.
    virtual void ProxiesAdded(qsizetype First) = 0;
    // Shown flags changed (the filters were applied again).
    virtual void ProxiesShownChanged() = 0;
    // The selected proxies, in the store's order.
    virtual QList<TProxyData *> SelectedProxies() const = 0;
    // The store is about to read its order: a view that puts added proxies
    // in their places later does so now.
    virtual void Settle() {}
};

// The single collection of the proxies found while the program runs. It
// drops what it holds already, looks up countries, asks the filters, and keeps
// every proxy in the view's order with a shown flag.
class TProxies : public QObject
{
    Q_OBJECT

public:
    TProxies();
    ~TProxies() override;

    // Opened by the scan controller at scan start, reset when the scan ends;
    // none means no lookup.
    std::unique_ptr<TCountryDatabase> GeoIP;
    // Filled by each country lookup.
    TGeoIPCountry LookupResult;
    // Opened with the country database: the network of each new address.
    std::unique_ptr<TAsnDatabase> Networks;
    // The filters that hide proxies; none: nothing is denied.
    const TFilters *Filters = nullptr;
    // Read directly; changed through SetFoundCount and SetAllowedCount,
    // which signal FoundChanged and AllowedChanged.
    qint32 FoundCount = 0;
    qint32 AllowedCount = 0;

    // Consumes the worker's records (leaves Records empty) and gives how many
    // proxies were stored and how many of those are shown. Content may be
    // none (no source item to tell).
    void AddFound(TProxyRecList &Records, TSourceContent *Content, qint32 &Found, qint32 &Allowed);
    // True when a stored proxy has the same IP text or the same domain text
    // (exactly, byte for byte) and the same port.
    bool IsDuplicate(QLatin1StringView IP, QLatin1StringView Domain, quint16 Port) const;
    bool IsDuplicate(const QString &IP, const QString &Domain, quint16 Port) const;
    // Evaluates the filters again for every stored proxy.
    void ReapplyFilters();
    // emShown/emSelected write FileName atomically (false + Error on failure,
    // nothing else changes); emClipboard fills *ClipboardText instead (the
    // window puts it on the clipboard) and ignores FileName.
    bool ExportList(const QString &FileName, TExportMode Mode, QString *Error,
                    QString *ClipboardText = nullptr);
    // The lines ExportList writes for Mode.
    QByteArray ExportData(TExportMode Mode) const;

    // The verdict of the last check of P; none when P was never checked.
    const TCheckVerdict *Verdict(const TProxyData *P) const;
    // ExitCountry: the exit's country as TProxyData::CountryIdOf gives it;
    // 0 when none was looked up.
    // ExitNetwork: the exit's network as TProxyData::NetworkIdOf gives it.
    void SetVerdict(TProxyData *P, const TCheckVerdict &Verdict, quint16 ExitCountry = 0,
                    quint16 ExitNetwork = 0);
    quint16 ExitNetworkId(const TProxyData *P) const;
    // Whether a proxy or an exit got a network lookup: the network columns
    // show from then on.
    bool HasNetworks() const { return FHasNetworks; }
    // The exit's country kept with the verdict: a code, "--" when the lookup
    // failed, empty when none was made or P was never checked.
    quint16 ExitCountryId(const TProxyData *P) const;
    QString ExitCountry(const TProxyData *P) const
    {
        return TProxyData::CountryText(ExitCountryId(P));
    }

    // What the history knows of a proxy, kept beside it once it was asked
    // for (a window asks for the rows in sight); none: not asked, or the
    // history does not know it.
    struct THistoryFields
    {
        qint64 FirstSeen = 0; // ms since the epoch
        qint64 LastSeen = 0;
        qint32 TimesSeen = 0;
    };
    const THistoryFields *HistoryFields(const TProxyData *P) const;
    void SetHistoryFields(TProxyData *P, const THistoryFields &Fields);
    void ForgetHistoryFields(TProxyData *P);
    void ForgetAllHistoryFields();
    qsizetype HistoryFieldsCount() const { return FHistoryFields.size(); }

    // The mark "new": the history saw the proxy first in the last scan. A
    // scan's start clears every mark.
    void SetNew(TProxyData *P);
    void ClearNew();
    qsizetype NewCount() const { return FNewCount; }
    // The proxies AddFound was given since the last ClearSeen, new ones and
    // ones already held, each counted once: what a scan found.
    void ClearSeen();
    qsizetype SeenCount() const { return FSeenCount; }

    // The stored proxy with this host text (an address, else a host name)
    // and port; none when there is none.
    TProxyData *FindProxy(QLatin1StringView Host, quint16 Port) const;

    void SetFoundCount(qint32 Value);
    void SetAllowedCount(qint32 Value);

    // Address column order: addresses by their parts as numbers, before
    // domains; domains by the user's locale, ignoring case.
    static int CompareAddress(const TProxyData *A, const TProxyData *B);
    // Country column order: codes ignoring the case of A to Z, empty ones last.
    static int CompareCountry(const TProxyData *A, const TProxyData *B);
    static int CompareCountryText(QStringView A, QStringView B);

    // The most proxies users collect. Room for them is reserved up front: the
    // pages are taken as they are first written, where growing a table of a
    // million entries would hold its thread for tens of ms.
    static constexpr qsizetype ExpectedCount = qsizetype(1) << 20;

    // Every stored proxy in the view's order, hidden ones included.
    const std::vector<TProxyData *> &Proxies() const { return FOrder; }
    qsizetype Count() const { return qsizetype(FOrder.size()); }
    // The view reorders the store when it sorts: the same proxies, another order.
    std::vector<TProxyData *> &ViewOrder() { return FOrder; }

    TProxiesView *View() const { return FView; }
    void SetView(TProxiesView *View) { FView = View; }

signals:
    // Only when the count really changes.
    void FoundChanged(qint32 Value);
    void AllowedChanged(qint32 Value);

private:
    struct TSlot
    {
        quint32 Hash;
        quint32 Index; // position in creation order + 1; 0 is a free slot
    };

    quint32 HashOf(const char *Host, qsizetype Length, bool IsIP, quint16 Port) const;
    // The creation-order position of the stored proxy that matches, or -1.
    qint64 Find(const char *Host, qsizetype Length, bool IsIP, quint16 Port, quint32 Hash) const;
    void AddToIndex(quint32 Hash, quint32 Index);
    void GrowIndex();
    quint16 LookupCountry(QLatin1StringView IP);
    quint16 LookupNetwork(QLatin1StringView IP) const;
    const char *KeepHost(const char *Host, qsizetype Length);
    TProxyData *NewProxy(const char *Host, quint32 Length, bool IsIP, quint16 Port, quint16 Country,
                         const QString *From, TSourceContent *Content);
    TProxyData *ProxyAt(quint32 Index) const
    {
        return FBlocks[Index / BlockSize] + Index % BlockSize;
    }

    // Blocks of 2 MiB, the size of a huge page.
    static constexpr size_t BlockBytes = size_t(2) << 20;
    static constexpr quint32 BlockSize = quint32(BlockBytes / sizeof(TProxyData));
    static constexpr qsizetype TextBlockSize = 64 * 1024;
    static constexpr qsizetype MaxTextBlockSize = 2 * 1024 * 1024;

    // The proxies in creation order, in blocks that never move.
    std::vector<TProxyData *> FBlocks;
    quint32 FCreated = 0;
    // The view's order.
    std::vector<TProxyData *> FOrder;
    // Open addressing over (kind, host, port); the size is a power of two.
    TSlot *FIndex = nullptr;
    size_t FIndexSize = 0;
    quint64 FSeed;
    // The From texts, one per batch.
    std::vector<std::unique_ptr<QString>> FFroms;
    // The From text last kept for each source. A key may outlive its source;
    // its text is compared before it is shared again.
    QHash<const TSourceContent *, const QString *> FFromOf;
    // Host texts, in blocks that never move.
    std::vector<std::unique_ptr<char[]>> FTexts;
    char *FTextFree = nullptr;
    qsizetype FTextLeft = 0;
    TProxiesView *FView = nullptr;
    // Verdicts beside the proxies: most proxies are never checked.
    struct TStoredVerdict
    {
        TCheckVerdict Verdict;
        quint16 ExitCountry;
        quint16 ExitNetwork;
    };
    std::vector<TStoredVerdict> FVerdicts;
    // History fields beside the few proxies asked about (TProxyData::fHistory).
    QHash<const TProxyData *, THistoryFields> FHistoryFields;
    qsizetype FNewCount = 0;
    qsizetype FSeenCount = 0;
    bool FHasNetworks = false;
};
