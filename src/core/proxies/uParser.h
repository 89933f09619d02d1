#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <iterator>
#include <memory>
#include <vector>

// One occurrence of host and port, as it stood in the text. Exactly one of IP
// and Domain is non-empty.
struct TProxyRec
{
    QString IP;
    QString Domain;
    QString Port;

    friend bool operator==(const TProxyRec &A, const TProxyRec &B) = default;
};

// The records of one parsed source, in the order they were found. A page can
// hold hundreds of thousands of proxies, so a record is 8 bytes locating its
// host and port inside the parsed text, which the list keeps alive (shared,
// not copied); TProxyRec values are made on demand. Hosts and ports only ever
// hold ASCII letters, digits, '-' and '.'.
class TProxyRecList
{
public:
    TProxyRecList() = default;
    TProxyRecList(const TProxyRecList &Other);
    TProxyRecList &operator=(const TProxyRecList &Other);
    TProxyRecList(TProxyRecList &&Other) noexcept = default;
    TProxyRecList &operator=(TProxyRecList &&Other) noexcept = default;
    ~TProxyRecList();

    qsizetype size() const { return FCount; }
    bool isEmpty() const { return FCount == 0; }
    void clear();

    // The host text (IP or domain name), the port text, and which of the two
    // the host is. The views stay valid as long as the list holds the record.
    QLatin1StringView Host(qsizetype I) const;
    QLatin1StringView Port(qsizetype I) const;
    bool IsIP(qsizetype I) const;

    TProxyRec at(qsizetype I) const;
    TProxyRec operator[](qsizetype I) const { return at(I); }
    QList<TProxyRec> ToList() const;

    // Copies the texts.
    void Append(QByteArrayView Host, bool IsIP, QByteArrayView Port);
    void Append(const TProxyRec &Rec);

    class const_iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = TProxyRec;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = TProxyRec;

        const_iterator(const TProxyRecList *List, qsizetype I) : FList(List), FI(I) {}
        TProxyRec operator*() const { return FList->at(FI); }
        const_iterator &operator++()
        {
            ++FI;
            return *this;
        }
        bool operator==(const const_iterator &Other) const = default;

    private:
        const TProxyRecList *FList;
        qsizetype FI;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    friend class TProxyParser;
    friend class TProxyMatcher;

    struct TEntry
    {
        quint32 Offset; // of the host from its segment's base; HostLen 0: index in FWide
        quint8 HostLen;
        quint8 PortInfo; // port length << 1 | IsIP
        quint16 Gap;     // bytes from host end to port
    };
    struct TWide // a record too long for an entry, and a decoded record
    {
        const char *Host;
        qsizetype HostLen;
        const char *Port;
        qsizetype PortLen;
        bool IsIP;
    };
    struct TSegment // entries from First on are relative to Base
    {
        qsizetype First;
        const char *Base;
    };
    static constexpr qsizetype EntryBlockShift = 11;
    static constexpr qsizetype EntryBlockSize = qsizetype(1) << EntryBlockShift;

    TWide View(qsizetype I) const;
    // The parser's way in: Host and Port point into a text kept by KeepText,
    // at most 4 GiB from Base.
    void KeepText(const QByteArray &Text) { FTexts.append(Text); }
    void AppendKept(const char *Base, const char *Host, qsizetype HostLen, bool IsIP, const char *Port,
                    qsizetype PortLen)
    {
        const qsizetype Gap = Port - (Host + HostLen);
        if (Q_UNLIKELY(HostLen < 1 || HostLen > 255 || Gap > 65535 || PortLen > 127)) {
            AppendWide({Host, HostLen, Port, PortLen, IsIP});
            return;
        }
        if (Q_UNLIKELY(Base != FBase))
            StartSegment(Base);
        if (Q_UNLIKELY((FCount & (EntryBlockSize - 1)) == 0))
            AddEntryBlock();
        FEntryBlocks.back()[FCount & (EntryBlockSize - 1)] = {
            quint32(Host - Base), quint8(HostLen), quint8(PortLen << 1 | qsizetype(IsIP)), quint16(Gap)};
        ++FCount;
    }
    void AppendWide(const TWide &Wide);
    void StartSegment(const char *Base);
    void AddEntryBlock();

    QList<QByteArray> FTexts; // parsed texts and blocks of copied text
    std::vector<std::unique_ptr<TEntry[]>> FEntryBlocks;
    std::vector<TSegment> FSegments;
    std::vector<TWide> FWide;
    const char *FBase = nullptr;
    qsizetype FCount = 0;
    char *FCopyBase = nullptr; // the last block of copied text
    char *FCopyFree = nullptr; // and the room left in it
    qsizetype FCopyLeft = 0;
};

// Finds every host, separator and port in a text, as this expression would
// with a backtracking engine, leftmost match first, matches not overlapping:
//
//   (?ig)((\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})|(([a-z\d]([-a-z\d]*[a-z\d])?\.)+[a-z][a-z]+))
//   ([:; \t]|(?-g)(<[^>]+>)*</td>\s*<td[^>]*>(<[^>]+>)*)(?g)(\d{1,5})
//
// (\s: space, tab, line feed, carriage return, form feed; (?-g): lazy up to
// the end of the group). The matcher is hand-written and runs in linear time,
// where a backtracking engine goes quadratic on long runs of letters.
class TProxyParser
{
public:
    // Records belongs to the caller and must outlive the parser.
    explicit TProxyParser(TProxyRecList &Records) : FRecords(&Records) {}

    // Appends one record per match to Records, which keeps a reference to
    // Text (or a copy, for raw data). The text ends at its first NUL; a text
    // is parsed up to 4 GiB.
    void Parse(const QByteArray &Text);
    void Parse(const char *Text, qsizetype Length);

    // Calls Found for every match in order and keeps nothing, so the text
    // may be of any size and need not outlive the call. The text ends at its
    // first NUL. Host and Port point into Text.
    using TFound = void (*)(void *Context, const char *Host, qsizetype HostLen, bool IsIP,
                            const char *Port, qsizetype PortLen);
    static void Scan(const char *Text, qsizetype Length, TFound Found, void *Context);

    // The expression in PCRE2 syntax (compile with PCRE2_CASELESS, 8-bit, no
    // UTF): groups 2, 3 and 9 are IP, domain and port. For tests and benchmarks.
    static const char *Pcre2Expression();

    // IPv6 literals in brackets with a port, [2001:db8::1]:8080, come from a
    // second expression of their own, after the records of the first (which
    // stay as they were), leftmost first, not overlapping:
    //
    //   (?i)\[([0-9a-f:.]{2,45})\]:(\d{1,5})
    //
    // Group 1 becomes a record only when it is an IPv6 address (so a zone,
    // "%eth0", never is): its one canonical text (RFC 5952, lower case) in
    // brackets, "[2001:db8::1]", or the dotted IPv4 address of an IPv4-mapped
    // one (::ffff:1.2.3.4).
    // A bare IPv6 address without brackets is too like a time or a MAC
    // address to be taken. Parse gives these records; Scan does not.
    static const char *Pcre2ExpressionIPv6();
    // The address of group 1 of a match: its canonical text in Out (room for
    // 46 bytes, no brackets), its length, and whether it is dotted IPv4; 0
    // when it is no IPv6 address.
    static qsizetype IPv6Host(const char *Group, qsizetype Length, char *Out, bool &Dotted);
    // Calls Found for every match of the second expression in Text[0, Length),
    // host (group 1) and port as they stand.
    using TFoundBracketed = void (*)(void *Context, const char *Host, qsizetype HostLen,
                                     const char *Port, qsizetype PortLen);
    static void ScanBracketed(const char *Text, qsizetype Length, TFoundBracketed Found, void *Context);

private:
    TProxyRecList *FRecords;
};
