#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <vector>

// One compiled element of a domain pattern.
struct TDomainMaskState
{
    bool Star = false; // a "*" stands before this element
    quint8 Kind = 0;   // 0: the character Ch; 1: any one character
    char16_t Ch = 0;   // for kind 0, with "a" to "z" folded to upper case; 0 in the end state
};

using TDomainMaskStateArray = std::vector<TDomainMaskState>;

// A wildcard pattern over a whole host name: "*" any run, "?" one character
// (dropped after a "*"), letters "a" to "z" in either case.
class TDomainMask
{
public:
    explicit TDomainMask(const QString &Mask);

    bool Matches(QStringView Text) const;

    QString Mask;
    TDomainMaskStateArray States;
    qint32 StateCount = 0;

private:
    qint32 StarCount = 0;
};

struct TIPMaskBounds
{
    quint8 Low = 0;
    quint8 High = 0;
};

// The four parts of an address text, read as decimal; a part above 255 keeps
// a value above 255, so that no bound admits it.
using TIPAddressFields = std::array<int, 4>;

// Four inclusive ranges, one per address field: "*", a number or two numbers
// joined by "-", from 0 to 255, separated by "."; or an address with a prefix
// length, "10.0.0.0/8", whose fields become such ranges. A pattern of any
// other shape is malformed: it matches nothing and ErrorText says why.
class TIPMask
{
public:
    explicit TIPMask(const QString &Mask);

    bool Matches(QStringView Text) const;
    bool Matches(const TIPAddressFields &Fields) const;

    bool IsValid() const { return Valid; }
    // Why the pattern is malformed; empty when it is not.
    const QString &ErrorText() const { return Error; }

    // Splits the text at its first three "." into four decimal parts. False
    // when the text is not four runs of digits separated by ".".
    static bool ParseAddress(QStringView Text, TIPAddressFields *Fields);

    QString Mask;
    std::array<TIPMaskBounds, 4> Bounds{};

private:
    bool Parse();

    bool Valid = false;
    QString Error;
};
