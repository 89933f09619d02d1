#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <iterator>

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
// hold hundreds of thousands of proxies, so the texts live in one buffer and
// a record costs 16 bytes plus its characters; TProxyRec values are made on
// demand. Hosts and ports only ever hold ASCII letters, digits, '-' and '.'.
class TProxyRecList
{
public:
    qsizetype size() const { return FEntries.size(); }
    bool isEmpty() const { return FEntries.isEmpty(); }
    void clear();

    // The host text (IP or domain name), the port text, and which of the two
    // the host is. The views stay valid until the list is changed.
    QLatin1StringView Host(qsizetype I) const;
    QLatin1StringView Port(qsizetype I) const;
    bool IsIP(qsizetype I) const { return FEntries.at(I).IsIP; }

    TProxyRec at(qsizetype I) const;
    TProxyRec operator[](qsizetype I) const { return at(I); }
    QList<TProxyRec> ToList() const;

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
    struct TEntry
    {
        qsizetype Offset; // host, then the port right after it
        quint32 HostLen;
        quint8 PortLen;
        bool IsIP;
    };
    QByteArray FText;
    QList<TEntry> FEntries;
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

    // Appends one record per match to Records. The text ends at its first NUL.
    void Parse(QByteArrayView Text);
    void Parse(const char *Text, qsizetype Length) { Parse(QByteArrayView(Text, Length)); }

    // The expression in PCRE2 syntax (compile with PCRE2_CASELESS, 8-bit, no
    // UTF): groups 2, 3 and 9 are IP, domain and port. For tests and benchmarks.
    static const char *Pcre2Expression();

private:
    TProxyRecList *FRecords;
};
