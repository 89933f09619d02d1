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
// hold hundreds of thousands of proxies, so a record is 16 bytes pointing at
// its host and port inside the parsed text, which the list keeps alive (shared,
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
    QLatin1StringView Host(qsizetype I) const
    {
        const TEntry &E = Entry(I);
        return QLatin1StringView(E.Host, qsizetype(E.HostLen));
    }
    QLatin1StringView Port(qsizetype I) const
    {
        const TEntry &E = Entry(I);
        return QLatin1StringView(E.Host + E.HostLen + (E.Packed >> 4), qsizetype(E.Packed >> 1 & 7));
    }
    bool IsIP(qsizetype I) const { return Entry(I).Packed & 1; }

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
        const char *Host;
        quint32 HostLen;
        quint32 Packed; // bytes from host end to port (28 bits), port length (3), IsIP (1)
    };
    static constexpr qsizetype EntryBlockShift = 10;
    static constexpr qsizetype EntryBlockSize = qsizetype(1) << EntryBlockShift;
    static constexpr qsizetype MaxGap = (qsizetype(1) << 28) - 1;

    const TEntry &Entry(qsizetype I) const
    {
        Q_ASSERT(I >= 0 && I < FCount);
        return FEntryBlocks[size_t(I >> EntryBlockShift)][I & (EntryBlockSize - 1)];
    }
    // The parser's way in: host and port point into a text kept by KeepText.
    void KeepText(const QByteArray &Text) { FTexts.append(Text); }
    void AppendKept(const char *Host, qsizetype HostLen, bool IsIP, const char *Port, qsizetype PortLen)
    {
        const qsizetype Gap = Port - (Host + HostLen);
        if (Q_UNLIKELY(Gap > MaxGap || PortLen > 7)) {
            Append(QByteArrayView(Host, HostLen), IsIP, QByteArrayView(Port, PortLen));
            return;
        }
        if (Q_UNLIKELY((FCount & (EntryBlockSize - 1)) == 0))
            AddEntryBlock();
        FEntryBlocks.back()[FCount & (EntryBlockSize - 1)] = {
            Host, quint32(HostLen), quint32(Gap) << 4 | quint32(PortLen) << 1 | quint32(IsIP)};
        ++FCount;
    }
    void AddEntryBlock();

    QList<QByteArray> FTexts; // parsed texts and blocks of copied text
    std::vector<std::unique_ptr<TEntry[]>> FEntryBlocks;
    qsizetype FCount = 0;
    char *FCopyFree = nullptr; // room left in the last block of copied text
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

    // The expression in PCRE2 syntax (compile with PCRE2_CASELESS, 8-bit, no
    // UTF): groups 2, 3 and 9 are IP, domain and port. For tests and benchmarks.
    static const char *Pcre2Expression();

private:
    TProxyRecList *FRecords;
};
