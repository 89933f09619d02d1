#include "core/filters/MasksEx.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Only "a" to "z" fold: every other character must be equal as it stands.
char16_t Fold(char16_t C)
{
    return C >= u'a' && C <= u'z' ? char16_t(C - (u'a' - u'A')) : C;
}

bool IsDigit(QChar C)
{
    return C >= u'0' && C <= u'9';
}

struct TResumePoint
{
    qsizetype Pos;
    qint32 State;
};

// The resume stack never holds more than one point per star state: a pass
// pushes in rising state order and a failed pass resumes from the latest.
constexpr qint32 FixedStackSize = 50;

bool RunDomainMatch(const TDomainMaskStateArray &States, QStringView Text, TResumePoint *Stack)
{
    const qint32 Last = qint32(States.size()) - 1;
    const qsizetype Len = Text.size();
    // The end state matches only at the end; a NUL inside the text is an
    // ordinary character.
    const auto StateMatches = [&](qint32 S, qsizetype Pos) {
        if (S == Last)
            return Pos == Len;
        if (Pos >= Len)
            return false;
        const TDomainMaskState &State = States[size_t(S)];
        return State.Kind == 1 || Fold(Text[Pos].unicode()) == State.Ch;
    };

    qsizetype Pos = 0;
    qint32 State = 0;
    qint32 Top = 0;
    qint32 HighestStar = -1;
    for (;;) {
        bool Failed = false;
        for (qint32 S = State; S <= Last; ++S) {
            if (States[size_t(S)].Star) {
                while (Pos < Len && !StateMatches(S, Pos))
                    ++Pos;
                if (Pos < Len)
                    Stack[Top++] = {Pos + 1, S};
                HighestStar = std::max(HighestStar, S);
            }
            if (!StateMatches(S, Pos)) {
                Failed = true;
                break;
            }
            ++Pos;
        }
        if (!Failed)
            return true;
        if (Top == 0)
            return false;
        const TResumePoint Point = Stack[--Top];
        // A star state was first reached at the earliest position any path can
        // reach it, and every later position has been tried from there: moving
        // an earlier star on can only reach it later, so no pass can succeed.
        // Stopping here keeps patterns with many stars from running for ages.
        if (Point.State < HighestStar)
            return false;
        Pos = Point.Pos;
        State = Point.State;
    }
}

} // namespace

TDomainMask::TDomainMask(const QString &Mask) : Mask(Mask)
{
    bool PendingStar = false;
    for (const QChar C : Mask) {
        if (C == u'*') {
            PendingStar = true;
        } else if (C == u'?') {
            // A "?" after a "*" adds nothing: the star already covers it.
            if (!PendingStar)
                States.push_back({false, 1, 0});
        } else {
            States.push_back({PendingStar, 0, Fold(C.unicode())});
            PendingStar = false;
        }
    }
    States.push_back({PendingStar, 0, 0});
    StateCount = qint32(States.size());
    StarCount = qint32(std::count_if(States.cbegin(), States.cend(),
                                     [](const TDomainMaskState &S) { return S.Star; }));
}

bool TDomainMask::Matches(QStringView Text) const
{
    if (StarCount <= FixedStackSize) {
        TResumePoint Stack[FixedStackSize];
        return RunDomainMatch(States, Text, Stack);
    }
    // Room for one point per star state, so that no pattern writes past it.
    std::vector<TResumePoint> Stack(static_cast<size_t>(StarCount));
    return RunDomainMatch(States, Text, Stack.data());
}

TIPMask::TIPMask(const QString &Mask) : Mask(Mask)
{
    Valid = Parse();
}

bool TIPMask::Parse()
{
    const QStringView M = Mask;
    if (M.isEmpty()) {
        Error = QCoreApplication::translate("TIPMask", "the pattern is empty");
        return false;
    }
    const QString ShapeError = QCoreApplication::translate(
        "TIPMask",
        "it is not four fields separated by \".\", each \"*\", a number from 0 to 255 "
        "or a range such as 1-20, nor an address with a prefix length such as 10.0.0.0/8");
    qsizetype I = 0;
    const auto ReadNumber = [&](int *Value) {
        const qsizetype Start = I;
        int V = 0;
        while (I < M.size() && IsDigit(M[I])) {
            V = std::min(V * 10 + (M[I].unicode() - u'0'), 1000);
            ++I;
        }
        if (I == Start || (I - Start > 3 && V <= 255)) {
            Error = ShapeError;
            return false;
        }
        if (V > 255) {
            Error = QStringLiteral("%1 is above 255").arg(M.mid(Start, I - Start));
            return false;
        }
        *Value = V;
        return true;
    };

    std::array<TIPMaskBounds, 4> Parsed{};
    bool Plain = true; // four single numbers so far: an address
    for (TIPMaskBounds &Field : Parsed) {
        if (&Field != &Parsed[0]) {
            if (I >= M.size() || M[I] != u'.') {
                Error = ShapeError;
                return false;
            }
            ++I;
        }
        if (I < M.size() && M[I] == u'*') {
            Field = {0, 255};
            Plain = false;
            ++I;
            continue;
        }
        int A = 0;
        if (!ReadNumber(&A))
            return false;
        int B = A;
        if (I < M.size() && M[I] == u'-') {
            ++I;
            if (!ReadNumber(&B))
                return false;
            Plain = false;
        }
        Field = {quint8(std::min(A, B)), quint8(std::max(A, B))};
    }
    // An address with a prefix length: the fields the prefix covers are
    // fixed, the one it ends in is a range, and the rest are any value.
    if (Plain && I < M.size() && M[I] == u'/') {
        const qsizetype Start = ++I;
        int Length = 0;
        while (I < M.size() && IsDigit(M[I]) && I - Start < 3) {
            Length = Length * 10 + (M[I].unicode() - u'0');
            ++I;
        }
        if (I == Start || I != M.size()) {
            Error = ShapeError;
            return false;
        }
        if (Length > 32) {
            Error = QCoreApplication::translate("TIPMask", "the prefix length %1 is above 32")
                        .arg(Length);
            return false;
        }
        quint32 Address = 0;
        for (const TIPMaskBounds &Field : Parsed)
            Address = (Address << 8) | Field.Low;
        const quint32 Mask = Length == 0 ? 0 : ~quint32(0) << (32 - Length);
        const quint32 Low = Address & Mask;
        const quint32 High = Low | ~Mask;
        for (int F = 0; F < 4; ++F) {
            const int Shift = 24 - 8 * F;
            Parsed[size_t(F)] = {quint8(Low >> Shift), quint8(High >> Shift)};
        }
    }
    if (I != M.size()) {
        Error = ShapeError;
        return false;
    }
    Bounds = Parsed;
    return true;
}

bool TIPMask::ParseAddress(QStringView Text, TIPAddressFields *Fields)
{
    qsizetype I = 0;
    for (int F = 0; F < 4; ++F) {
        if (F > 0) {
            if (I >= Text.size() || Text[I] != u'.')
                return false;
            ++I;
        }
        const qsizetype Start = I;
        int V = 0;
        while (I < Text.size() && IsDigit(Text[I])) {
            // Only whether a part exceeds 255 matters, so the value saturates.
            V = std::min(V * 10 + (Text[I].unicode() - u'0'), 1000);
            ++I;
        }
        if (I == Start)
            return false;
        (*Fields)[size_t(F)] = V;
    }
    return I == Text.size();
}

bool TIPMask::Matches(const TIPAddressFields &Fields) const
{
    if (!Valid)
        return false;
    for (size_t F = 0; F < 4; ++F)
        if (Fields[F] < Bounds[F].Low || Fields[F] > Bounds[F].High)
            return false;
    return true;
}

bool TIPMask::Matches(QStringView Text) const
{
    TIPAddressFields Fields;
    return Valid && ParseAddress(Text, &Fields) && Matches(Fields);
}
