#pragma once

#include "core/filters/MasksEx.h"

#include <QCollator>
#include <QString>
#include <QStringList>

#include <vector>

class TXmlElement;

enum TFilterKind : quint8 { fkPort = 0, fkCountry = 1, fkDomain = 2, fkIP = 3 };

enum TFilterAction : quint8 { faNone = 0, faAllow = 1, faDeny = 2 };

// Strings kept in ascending order by a locale-aware comparison that ignores
// letter case; a value equal to one present (ignoring case) is not added.
class TSortedStringList
{
public:
    TSortedStringList();

    // False when an equal value was already present.
    bool Add(const QString &Value);
    // As Add for each value in turn, sorting once: of values equal to each
    // other the one present or given first stays.
    void AddMany(const QStringList &NewValues);
    void Clear();
    // Binary search; -1 when absent.
    qsizetype IndexOf(QStringView Value) const;
    bool Contains(QStringView Value) const { return IndexOf(Value) >= 0; }

    qsizetype Count() const { return Items.size(); }
    bool IsEmpty() const { return Items.isEmpty(); }
    const QString &At(qsizetype Index) const { return Items.at(Index); }
    const QStringList &Strings() const { return Items; }
    QStringList::const_iterator begin() const { return Items.cbegin(); }
    QStringList::const_iterator end() const { return Items.cend(); }

private:
    // The first index whose item is not less than Value.
    qsizetype LowerBound(QStringView Value) const;

    QStringList Items;
    QCollator Collator;
};

// One of the four filter lists: an action and its values. Domain and IP lists
// keep one compiled matcher per value, in the order of Values; they are
// rebuilt whenever the list is read from or written to a document.
class TFiltersList
{
public:
    explicit TFiltersList(TFilterKind Kind);
    TFiltersList(const TFiltersList &) = delete;
    TFiltersList &operator=(const TFiltersList &) = delete;

    // Whether this list hides a proxy whose text for this list is Text.
    bool Denies(QStringView Text) const;

    // Reads the first group named GroupName of Root; values already held are kept.
    void LoadFromXml(const TXmlElement &Root);
    // Appends the group when there are values; rebuilds the matchers either way.
    void SaveToXml(TXmlElement &Root);
    void RebuildMasks();

    // Sets action and values at once and rebuilds the matchers, for callers
    // that replace a whole list.
    void Assign(TFilterAction NewAction, const QStringList &NewValues);

    const TFilterKind Kind;
    TSortedStringList Values;
    TFilterAction Action = faNone;
    const QString GroupName;
    const QString ItemName;
    // The matchers: DomainMasks for a domain list, IPMasks for an IP list.
    std::vector<TDomainMask> DomainMasks;
    std::vector<TIPMask> IPMasks;
};

// The four filter lists and the file they live in.
class TFilters
{
public:
    explicit TFilters(const QString &FileName);
    TFilters(const TFilters &) = delete;
    TFilters &operator=(const TFilters &) = delete;

    // True when a proxy is to be hidden. Country is the looked-up code ("--"
    // when the lookup failed, empty when none was made); Domain is empty for a
    // proxy found as an address, IP is empty for one found as a host name.
    bool IsDenied(quint16 Port, QStringView Country, QStringView Domain, QStringView IP) const;

    // A missing file is not an error and changes nothing. A file that cannot be
    // read or parsed leaves every list as it was. Warnings receives one line
    // for each value in the file that FilterValueError finds fault with.
    bool LoadFromFile(QString *Error, QStringList *Warnings = nullptr);
    // Rebuilds the matchers, then replaces the file whole; a failed write
    // leaves the old file as it was.
    bool SaveToFile(QString *Error);
    // Takes Edited, lists the user changed beside these, as the filters in
    // force once its file is written; a failed write leaves these as they were.
    bool Commit(TFilters &Edited, QString *Error);
    // Gives every list the action and values of Other's.
    void AssignLists(const TFilters &Other);

    QString FileName;
    TFiltersList Ports;
    TFiltersList Countries;
    TFiltersList Domains;
    TFiltersList IPs;
};

// AppDir + "filters.xml", the file the program's filters live in.
QString DefaultFiltersFileName();

// "none", "allow" or "deny".
QString FilterActionName(TFilterAction Action);

// Why a value of a list of this kind can never do its work, as a clause
// naming the value ("the IP pattern "1.2.3" matches nothing: ..."); empty when
// the value is fine. The file's reader warns with it and the dialog refuses by it.
QString FilterValueError(TFilterKind Kind, const QString &Value);

// What country filters with Action do while the scan looks up no countries
// (LookupOn false); empty when there is nothing to say.
QString CountryFilterNote(TFilterAction Action, bool LookupOn);
