#include "engine/uParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

TProxyRecList::TProxyRecList(const TProxyRecList &Other)
{
    *this = Other;
}

TProxyRecList &TProxyRecList::operator=(const TProxyRecList &Other)
{
    if (this != &Other) {
        clear();
        for (qsizetype I = 0; I < Other.size(); ++I) {
            const QLatin1StringView H = Other.Host(I), P = Other.Port(I);
            Append(QByteArrayView(H.data(), H.size()), Other.IsIP(I), QByteArrayView(P.data(), P.size()));
        }
    }
    return *this;
}

TProxyRecList::~TProxyRecList() = default;

void TProxyRecList::clear()
{
    FTexts.clear();
    FEntryBlocks.clear();
    FCount = 0;
    FCopyFree = nullptr;
    FCopyLeft = 0;
}

void TProxyRecList::AddEntryBlock()
{
    FEntryBlocks.push_back(std::make_unique_for_overwrite<TEntry[]>(size_t(EntryBlockSize)));
}

TProxyRec TProxyRecList::at(qsizetype I) const
{
    TProxyRec Rec;
    (IsIP(I) ? Rec.IP : Rec.Domain) = Host(I);
    Rec.Port = Port(I);
    return Rec;
}

QList<TProxyRec> TProxyRecList::ToList() const
{
    QList<TProxyRec> List;
    List.reserve(size());
    for (qsizetype I = 0; I < size(); ++I)
        List.append(at(I));
    return List;
}

void TProxyRecList::Append(QByteArrayView Host, bool IsIP, QByteArrayView Port)
{
    // Ports come from \d{1,5}; anything longer is cut rather than wrapped.
    Port.truncate(qMin<qsizetype>(Port.size(), 7));
    Host.truncate(qMin<qsizetype>(Host.size(), std::numeric_limits<quint32>::max()));
    const qsizetype Length = Host.size() + Port.size();
    char *Text;
    if (Length > FCopyLeft) {
        // Blocks are never resized, so earlier records keep their place.
        const qsizetype Size = qMax<qsizetype>(4096, Length);
        FTexts.append(QByteArray(Size, Qt::Uninitialized));
        Text = FTexts.last().data();
        FCopyFree = Text + Length;
        FCopyLeft = Size - Length;
    } else {
        Text = FCopyFree;
        FCopyFree += Length;
        FCopyLeft -= Length;
    }
    if (!Host.isEmpty())
        std::memcpy(Text, Host.data(), size_t(Host.size()));
    if (!Port.isEmpty())
        std::memcpy(Text + Host.size(), Port.data(), size_t(Port.size()));
    AppendKept(Text, Host.size(), IsIP, Text + Host.size(), Port.size());
}

void TProxyRecList::Append(const TProxyRec &Rec)
{
    const QString &HostText = Rec.IP.isEmpty() ? Rec.Domain : Rec.IP;
    Append(HostText.toLatin1(), !Rec.IP.isEmpty(), Rec.Port.toLatin1());
}

const char *TProxyParser::Pcre2Expression()
{
    // (?U) inverts greediness up to the end of the group, like (?-g); \s
    // spelled out because PCRE2's \s also takes the vertical tab.
    return "((\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})|(([a-z\\d]([-a-z\\d]*[a-z\\d])?\\.)+"
           "[a-z][a-z]+))([:; \\t]|(?U)(<[^>]+>)*</td>[ \\t\\n\\r\\f]*<td[^>]*>(<[^>]+>)*)"
           "(\\d{1,5})";
}

namespace {

enum : quint8 {
    cDigit = 1,
    cLetter = 2,
    cHyphen = 4,
    cSpace = 8,  // \s
    cSepChar = 16, // the one-character separators
    cAlnum = cDigit | cLetter,
    cLabel = cAlnum | cHyphen,
};

constexpr std::array<quint8, 256> MakeClasses()
{
    std::array<quint8, 256> T{};
    for (int C = '0'; C <= '9'; ++C)
        T[C] = cDigit;
    for (int C = 'a'; C <= 'z'; ++C)
        T[C] = T[C - 'a' + 'A'] = cLetter;
    T['-'] = cHyphen;
    for (char C : {' ', '\t', '\n', '\r', '\f'})
        T[uchar(C)] |= cSpace;
    for (char C : {':', ';', ' ', '\t'})
        T[uchar(C)] |= cSepChar;
    return T;
}
constexpr std::array<quint8, 256> Classes = MakeClasses();

} // namespace

// How the backtracking search resolves, position by position:
//
// - IPv4: the first three octets must be followed by '.', so each takes its
//   whole digit run (1 to 3 digits); the last octet can only be followed by a
//   separator, which never starts with a digit, so it too takes its whole run.
// - Domain: a label's [-a-z\d]* cannot cross a '.', so each label is a whole
//   run of letters, digits and hyphens. Giving back labels or letters of the
//   last label leaves a letter, digit, '-' or '.' before the separator, which
//   fails; so only the longest chain of labels, with the following letter run
//   as the last label, can match.
// - Separator: the one-character form and the cell boundary start with
//   different characters. In the cell boundary every tag <[^>]+> is fixed by
//   where it starts (it ends at the next '>'), so the tags from the host end
//   form one chain; the lazy loops try "</td>" at each chain position in turn,
//   and only the position of the first digit after the tags decides the port.
//
// Every candidate is thus unique, and the caches below make sure no text is
// walked more than a few times however the candidates overlap.
class TProxyMatcher
{
public:
    TProxyMatcher(const uchar *Text, qsizetype Length, TProxyRecList &Records)
        : S(Text), N(Length), FRecords(Records), FMain(Text, Length), FTrail(Text, Length)
    {
    }

    void Run();

private:
    struct TMatch
    {
        qsizetype HostEnd;
        qsizetype PortStart;
        qsizetype PortEnd;
    };

    // The tags <[^>]+> that follow each other from one position, with the
    // last chain walked kept so that hosts inside the same tags share it.
    class TTagChain
    {
    public:
        TTagChain(const uchar *Text, qsizetype Length) : S(Text), N(Length) {}

        struct TInfo
        {
            qsizetype Term;  // first position after the tags
            bool HasPair;    // some "</td>" tag is directly followed by a "<td" tag
            bool LastClose;  // the last tag is "</td>"
        };
        TInfo Query(qsizetype X);
        // First '>' at or after Y, or N.
        qsizetype FindGt(qsizetype Y);

    private:
        qsizetype TagEnd(qsizetype Y);
        void Walk(qsizetype X);

        const uchar *S;
        qsizetype N;
        qsizetype FGtLo = 0, FGtHi = -1; // no '>' in [FGtLo, FGtHi)
        std::vector<qsizetype> FNodes;   // tag starts of the chain from FNodes[0]
        qsizetype FTerm = -1;
        qsizetype FLastPair = -1; // last node index k with a pair at k, k + 1
    };

    static bool Is(uchar C, quint8 Class) { return Classes[C] & Class; }
    qsizetype DigitRun(qsizetype P, qsizetype Max) const
    {
        const qsizetype Limit = qMin(N, P + Max);
        qsizetype E = P;
        while (E < Limit && Is(S[E], cDigit))
            ++E;
        return E - P;
    }
    bool IsTdOpen(qsizetype P) const
    {
        return P + 3 <= N && S[P] == '<' && (S[P + 1] | 0x20) == 't' && (S[P + 2] | 0x20) == 'd';
    }

    void Emit(qsizetype HostStart, bool IsIP, const TMatch &M)
    {
        const char *Text = reinterpret_cast<const char *>(S);
        FRecords.AppendKept(Text + HostStart, M.HostEnd - HostStart, IsIP, Text + M.PortStart, M.PortEnd - M.PortStart);
    }
    bool PlainIPv4(qsizetype Start, TMatch &M) const;
    bool IPv4(qsizetype FirstDot, TMatch &M);
    bool Domain(qsizetype FirstDot, TMatch &M);
    bool Port(qsizetype HostEnd, TMatch &M);
    qsizetype Separator(qsizetype H);
    qsizetype CellSeparator(qsizetype H);
    qsizetype Trail(qsizetype T);

    const uchar *S;
    qsizetype N;
    TProxyRecList &FRecords;
    TTagChain FMain;  // tags from host ends
    TTagChain FTrail; // tags after a "<td" that follows white space
    qsizetype FTrailT = -1, FTrailQ = -1;
    // Outcome of the label chain from FDomFrom, shared by every label in it.
    qsizetype FDomFrom = -1, FDomTo = -1;
    bool FDomOk = false;
    TMatch FDom{};
};

qsizetype TProxyMatcher::TTagChain::FindGt(qsizetype Y)
{
    if (Y >= FGtLo && Y <= FGtHi)
        return FGtHi;
    qsizetype G;
    if (Y < FGtLo && FGtHi >= 0) {
        // Only the gap up to the known stretch needs a look.
        const void *F = std::memchr(S + Y, '>', size_t(FGtLo - Y));
        G = F ? static_cast<const uchar *>(F) - S : FGtHi;
    } else {
        const void *F = std::memchr(S + Y, '>', size_t(N - Y));
        G = F ? static_cast<const uchar *>(F) - S : N;
    }
    FGtLo = Y;
    FGtHi = G;
    return G;
}

qsizetype TProxyMatcher::TTagChain::TagEnd(qsizetype Y)
{
    if (Y + 1 >= N || S[Y + 1] == '>')
        return -1;
    const qsizetype G = FindGt(Y + 2);
    return G < N ? G + 1 : -1;
}

void TProxyMatcher::TTagChain::Walk(qsizetype X)
{
    FNodes.clear();
    qsizetype Y = X;
    while (Y < N && S[Y] == '<') {
        const qsizetype Next = TagEnd(Y);
        if (Next < 0)
            break;
        FNodes.push_back(Y);
        Y = Next;
    }
    FTerm = Y;
    FLastPair = -1;
    for (qsizetype K = qsizetype(FNodes.size()) - 2; K >= 0; --K) {
        const qsizetype P = FNodes[size_t(K)], Q = FNodes[size_t(K) + 1];
        if (P + 5 == Q && S[P + 1] == '/' && (S[P + 2] | 0x20) == 't' && (S[P + 3] | 0x20) == 'd'
            && (S[Q + 1] | 0x20) == 't' && (S[Q + 2] | 0x20) == 'd') {
            FLastPair = K;
            break;
        }
    }
}

TProxyMatcher::TTagChain::TInfo TProxyMatcher::TTagChain::Query(qsizetype X)
{
    if (X >= N || S[X] != '<')
        return {X, false, false};
    auto IsClose = [this](qsizetype P) {
        return P + 5 <= N && S[P + 1] == '/' && (S[P + 2] | 0x20) == 't'
               && (S[P + 3] | 0x20) == 'd' && S[P + 4] == '>';
    };
    auto IsOpen = [this](qsizetype P) {
        return P + 3 <= N && (S[P + 1] | 0x20) == 't' && (S[P + 2] | 0x20) == 'd';
    };
    if (!FNodes.empty() && X >= FNodes.front() && X <= FTerm) {
        if (X == FTerm)
            return {X, false, false};
        const qsizetype M = qsizetype(FNodes.size());
        const qsizetype I = (std::upper_bound(FNodes.begin(), FNodes.end(), X) - FNodes.begin()) - 1;
        const bool LastClose = IsClose(FNodes.back());
        if (FNodes[size_t(I)] == X)
            return {FTerm, FLastPair >= I, LastClose};
        // Inside tag I: a tag starting here ends where tag I ends.
        if (S[X + 1] == '>')
            return {X, false, false};
        const bool XClose = IsClose(X);
        if (I + 1 < M)
            return {FTerm, (XClose && IsOpen(FNodes[size_t(I) + 1])) || FLastPair >= I + 1,
                    LastClose};
        return {FTerm, false, XClose};
    }
    Walk(X);
    return {FTerm, FLastPair >= 0, !FNodes.empty() && IsClose(FNodes.back())};
}

qsizetype TProxyMatcher::Separator(qsizetype H)
{
    if (H >= N)
        return -1;
    const uchar C = S[H];
    if (Is(C, cSepChar))
        return H + 1 < N && Is(S[H + 1], cDigit) ? H + 1 : -1;
    if (C == '<')
        return CellSeparator(H);
    return -1;
}

qsizetype TProxyMatcher::CellSeparator(qsizetype H)
{
    // The lazy loops try "</td>" after 0, 1, 2... tags. With a "<td" tag
    // right behind it, the tags after it run on to the chain's end, so the
    // port starts there. With white space behind it, the chain has ended.
    const TTagChain::TInfo C = FMain.Query(H);
    if (C.Term >= N)
        return -1;
    if (Is(S[C.Term], cDigit))
        return C.HasPair ? C.Term : -1;
    if (Is(S[C.Term], cSpace) && C.LastClose)
        return Trail(C.Term);
    return -1;
}

qsizetype TProxyMatcher::Trail(qsizetype T)
{
    if (T == FTrailT)
        return FTrailQ;
    qsizetype W = T;
    while (W < N && Is(S[W], cSpace))
        ++W;
    qsizetype Q = -1;
    if (IsTdOpen(W)) {
        const qsizetype G = FTrail.FindGt(W + 3);
        if (G < N) {
            const qsizetype Term = FTrail.Query(G + 1).Term;
            if (Term < N && Is(S[Term], cDigit))
                Q = Term;
        }
    }
    FTrailT = T;
    FTrailQ = Q;
    return Q;
}

bool TProxyMatcher::Port(qsizetype HostEnd, TMatch &M)
{
    const qsizetype Q = Separator(HostEnd);
    if (Q < 0)
        return false;
    M = {HostEnd, Q, Q + DigitRun(Q, 5)};
    return true;
}

// The common case of a list line, "1.2.3.4:8080", decided on one 32-byte
// window without branching per character. Only says yes when the general path
// would find exactly this match at Start (the first octet is the whole digit
// run at Start); everything else goes the general way.
bool TProxyMatcher::PlainIPv4(qsizetype Start, TMatch &M) const
{
    if (N - Start < 32)
        return false;
    const uchar *W = S + Start;
    quint32 Digits, Dots;
#ifdef __SSE2__
    const __m128i Lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(W));
    const __m128i Hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(W + 16));
    const __m128i Zero = _mm_set1_epi8('0'), Nine = _mm_set1_epi8(9), Dot = _mm_set1_epi8('.');
    const __m128i DLo = _mm_sub_epi8(Lo, Zero), DHi = _mm_sub_epi8(Hi, Zero);
    Digits = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(DLo, Nine), DLo)))
             | quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(DHi, Nine), DHi))) << 16;
    Dots = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(Lo, Dot)))
           | quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(Hi, Dot))) << 16;
#else
    Digits = Dots = 0;
    for (int I = 0; I < 32; ++I) {
        Digits |= quint32(Is(W[I], cDigit)) << I;
        Dots |= quint32(W[I] == '.') << I;
    }
#endif
    int P = 0;
    for (int Octet = 1; Octet <= 4; ++Octet) {
        const int L = std::countr_zero(~(Digits >> P));
        if (L < 1 || L > 3)
            return false;
        P += L;
        if (Octet < 4) {
            if (!((Dots >> P) & 1))
                return false;
            ++P;
        }
    }
    // P <= 15: the separator and up to five port digits lie inside the window.
    if (!Is(W[P], cSepChar) || !((Digits >> (P + 1)) & 1))
        return false;
    const int PortLen = qMin(5, std::countr_zero(~(Digits >> (P + 1))));
    M = {Start + P, Start + P + 1, Start + P + 1 + PortLen};
    return true;
}

bool TProxyMatcher::IPv4(qsizetype FirstDot, TMatch &M)
{
    qsizetype P = FirstDot + 1;
    for (int Octet = 2; Octet <= 3; ++Octet) {
        const qsizetype L = DigitRun(P, 4);
        if (L < 1 || L > 3)
            return false;
        P += L;
        if (P >= N || S[P] != '.')
            return false;
        ++P;
    }
    const qsizetype L = DigitRun(P, 4);
    if (L < 1 || L > 3)
        return false;
    return Port(P + L, M);
}

bool TProxyMatcher::Domain(qsizetype FirstDot, TMatch &M)
{
    const qsizetype X = FirstDot + 1;
    if (X >= FDomFrom && X <= FDomTo) {
        M = FDom;
        return FDomOk;
    }
    qsizetype Y = X;
    qsizetype RunEnd = Y;
    for (;;) {
        RunEnd = Y;
        while (RunEnd < N && Is(S[RunEnd], cLabel))
            ++RunEnd;
        if (Y < N && Is(S[Y], cAlnum) && RunEnd < N && S[RunEnd] == '.'
            && Is(S[RunEnd - 1], cAlnum)) {
            Y = RunEnd + 1;
            continue;
        }
        break;
    }
    qsizetype L = Y;
    while (L < RunEnd && Is(S[L], cLetter))
        ++L;
    FDomFrom = X;
    FDomTo = Y;
    FDomOk = L - Y >= 2 && Port(L, FDom);
    M = FDom;
    return FDomOk;
}

void TProxyMatcher::Run()
{
    qsizetype Pos = 0;
    while (Pos < N) {
        while (Pos < N && !Is(S[Pos], cAlnum))
            ++Pos;
        if (Pos >= N)
            break;
        // Every match starts with a run of letters, digits and hyphens that
        // ends in a letter or digit followed by '.': the first label or the
        // first octet. Elsewhere nothing can start.
        const qsizetype Start = Pos;
        TMatch M;
        if (Is(S[Start], cDigit) && PlainIPv4(Start, M)) {
            Emit(Start, true, M);
            Pos = M.PortEnd;
            continue;
        }
        qsizetype E = Start + 1;
        while (E < N && Is(S[E], cLabel))
            ++E;
        if (E >= N || S[E] != '.' || !Is(S[E - 1], cAlnum)) {
            Pos = E;
            continue;
        }
        // An IPv4 address can start at any of the last three digits of the run.
        qsizetype IpStart = E;
        while (IpStart > Start && E - IpStart < 3 && Is(S[IpStart - 1], cDigit))
            --IpStart;
        qsizetype HostStart = Start;
        bool IsIP = false;
        bool Found;
        if (IpStart == Start) {
            IsIP = Found = IPv4(E, M);
            if (!Found)
                Found = Domain(E, M);
        } else {
            Found = Domain(E, M);
            if (!Found && IpStart < E) {
                IsIP = Found = IPv4(E, M);
                HostStart = IpStart;
            }
        }
        if (!Found) {
            Pos = E + 1;
            continue;
        }
        Emit(HostStart, IsIP, M);
        Pos = M.PortEnd;
    }
}

void TProxyParser::Parse(const QByteArray &Text)
{
    qsizetype Length = Text.size();
    if (const void *Nul = std::memchr(Text.constData(), 0, size_t(Length)))
        Length = static_cast<const char *>(Nul) - Text.constData();
    Length = qMin<qsizetype>(Length, std::numeric_limits<quint32>::max());
    if (Length == 0)
        return;
    // The records point into the text, so the list keeps it: shared when the
    // text owns its bytes, a copy when it only wraps someone else's.
    QByteArray Kept = Text;
    if (!Kept.data_ptr().isMutable())
        Kept = QByteArray(Text.constData(), Length);
    const qsizetype Before = FRecords->size();
    TProxyMatcher(reinterpret_cast<const uchar *>(Kept.constData()), Length, *FRecords).Run();
    if (FRecords->size() > Before)
        FRecords->KeepText(Kept);
}

void TProxyParser::Parse(const char *Text, qsizetype Length)
{
    if (Length <= 0)
        return;
    if (const void *Nul = std::memchr(Text, 0, size_t(Length)))
        Length = static_cast<const char *>(Nul) - Text;
    Parse(QByteArray(Text, Length));
}
