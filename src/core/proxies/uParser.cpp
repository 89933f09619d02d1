#include "core/proxies/uParser.h"

#include <arpa/inet.h>
#include <netinet/in.h>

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
        FCredentials = Other.FCredentials;
    }
    return *this;
}

TProxyRecList::~TProxyRecList() = default;

void TProxyRecList::clear()
{
    FTexts.clear();
    FEntryBlocks.clear();
    FSegments.clear();
    FWide.clear();
    FBase = nullptr;
    FCount = 0;
    FCopyFree = FCopyBase = nullptr;
    FCopyLeft = 0;
    FCredentials.clear();
}

const TProxyCredentials *TProxyRecList::Credentials(qsizetype I) const
{
    const auto It = std::lower_bound(FCredentials.begin(), FCredentials.end(), I,
                                     [](const std::pair<qsizetype, TProxyCredentials> &E,
                                        qsizetype Index) { return E.first < Index; });
    return It != FCredentials.end() && It->first == I ? &It->second : nullptr;
}

void TProxyRecList::SetCredentials(qsizetype I, const TProxyCredentials &Credentials)
{
    const auto It = std::lower_bound(FCredentials.begin(), FCredentials.end(), I,
                                     [](const std::pair<qsizetype, TProxyCredentials> &E,
                                        qsizetype Index) { return E.first < Index; });
    if (It != FCredentials.end() && It->first == I) {
        if (Credentials.isEmpty())
            FCredentials.erase(It);
        else
            It->second = Credentials;
    } else if (!Credentials.isEmpty()) {
        FCredentials.insert(It, {I, Credentials});
    }
}

void TProxyRecList::AddEntryBlock()
{
    FEntryBlocks.push_back(std::make_unique_for_overwrite<TEntry[]>(size_t(EntryBlockSize)));
}

void TProxyRecList::StartSegment(const char *Base)
{
    if (!FSegments.empty() && FSegments.back().First == FCount)
        FSegments.back().Base = Base;
    else
        FSegments.push_back({FCount, Base});
    FBase = Base;
}

void TProxyRecList::AppendWide(const TWide &Wide)
{
    if (Q_UNLIKELY((FCount & (EntryBlockSize - 1)) == 0))
        AddEntryBlock();
    FEntryBlocks.back()[FCount & (EntryBlockSize - 1)] = {quint32(FWide.size()), 0, 0, 0};
    FWide.push_back(Wide);
    ++FCount;
}

TProxyRecList::TWide TProxyRecList::View(qsizetype I) const
{
    Q_ASSERT(I >= 0 && I < FCount);
    const TEntry &E = FEntryBlocks[size_t(I >> EntryBlockShift)][I & (EntryBlockSize - 1)];
    if (E.HostLen == 0) {
        return FWide[E.Offset];
    }
    const char *Base = FSegments.front().Base;
    if (FSegments.size() > 1) {
        const auto It = std::upper_bound(FSegments.begin(), FSegments.end(), I,
                                         [](qsizetype Index, const TSegment &S) { return Index < S.First; });
        Base = std::prev(It)->Base;
    }
    const char *Host = Base + E.Offset;
    return {Host, E.HostLen, Host + E.HostLen + E.Gap, E.PortInfo >> 1, bool(E.PortInfo & 1)};
}

QLatin1StringView TProxyRecList::Host(qsizetype I) const
{
    const TWide V = View(I);
    return QLatin1StringView(V.Host, V.HostLen);
}

QLatin1StringView TProxyRecList::Port(qsizetype I) const
{
    const TWide V = View(I);
    return QLatin1StringView(V.Port, V.PortLen);
}

bool TProxyRecList::IsIP(qsizetype I) const
{
    return View(I).IsIP;
}

TProxyRec TProxyRecList::at(qsizetype I) const
{
    const TWide V = View(I);
    TProxyRec Rec;
    (V.IsIP ? Rec.IP : Rec.Domain) = QLatin1StringView(V.Host, V.HostLen);
    Rec.Port = QLatin1StringView(V.Port, V.PortLen);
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
    const qsizetype Length = Host.size() + Port.size();
    char *Text;
    const char *Base;
    if (Length > FCopyLeft) {
        // Blocks are never resized, so earlier records keep their place.
        const qsizetype Size = qMax<qsizetype>(4096, Length);
        FTexts.append(QByteArray(Size, Qt::Uninitialized));
        Text = FTexts.last().data();
        FCopyFree = Text + Length;
        FCopyLeft = Size - Length;
        Base = FCopyBase = Text;
    } else {
        Base = FCopyBase;
        Text = FCopyFree;
        FCopyFree += Length;
        FCopyLeft -= Length;
    }
    if (!Host.isEmpty())
        std::memcpy(Text, Host.data(), size_t(Host.size()));
    if (!Port.isEmpty())
        std::memcpy(Text + Host.size(), Port.data(), size_t(Port.size()));
    AppendKept(Base, Text, Host.size(), IsIP, Text + Host.size(), Port.size());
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
        : S(Text), N(Length), FRecords(&Records), FMain(Text, Length), FTrail(Text, Length)
    {
    }
    TProxyMatcher(const uchar *Text, qsizetype Length, TProxyParser::TFound Found, void *Context)
        : S(Text), N(Length), FFound(Found), FContext(Context), FMain(Text, Length),
          FTrail(Text, Length)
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
        if (IsIP && Q_UNLIKELY(HasPaddedOctet(Text + HostStart, M.HostEnd - HostStart))) {
            // 001.002.003.004 is 1.2.3.4: the store, the output and the
            // history all name an address in its plain dotted form.
            char Plain[16];
            const qsizetype Length = PlainDotted(Text + HostStart, M.HostEnd - HostStart, Plain);
            if (FRecords)
                FRecords->Append(QByteArrayView(Plain, Length), true,
                                 QByteArrayView(Text + M.PortStart, M.PortEnd - M.PortStart));
            else
                FFound(FContext, Plain, Length, true, Text + M.PortStart, M.PortEnd - M.PortStart);
            return;
        }
        if (FRecords)
            FRecords->AppendKept(Text, Text + HostStart, M.HostEnd - HostStart, IsIP,
                                 Text + M.PortStart, M.PortEnd - M.PortStart);
        else
            FFound(FContext, Text + HostStart, M.HostEnd - HostStart, IsIP, Text + M.PortStart,
                   M.PortEnd - M.PortStart);
    }
    // Whether an octet of the address Host starts with a 0 that is not all of it.
    static bool HasPaddedOctet(const char *Host, qsizetype Length)
    {
        for (qsizetype I = 0; I + 1 < Length; ++I)
            if (Host[I] == '0' && (I == 0 || Host[I - 1] == '.') && Host[I + 1] != '.')
                return true;
        return false;
    }
    // Host without the octets' leading zeros into Out (16 bytes); gives its length.
    static qsizetype PlainDotted(const char *Host, qsizetype Length, char *Out)
    {
        qsizetype N = 0;
        for (qsizetype I = 0; I < Length; ++I) {
            const bool OctetStart = I == 0 || Host[I - 1] == '.';
            if (OctetStart)
                while (Host[I] == '0' && I + 1 < Length && Host[I + 1] != '.')
                    ++I;
            Out[N++] = Host[I];
        }
        return N;
    }
    bool PlainIPv4(qsizetype Start, TMatch &M, qsizetype &Next) const;
    qsizetype NextDot(qsizetype P) const;
    qsizetype LabelWindow(qsizetype Y, bool &Digits) const;
    qsizetype AfterFailedRun(qsizetype E) const;
    bool IPv4(qsizetype FirstDot, TMatch &M);
    bool Domain(qsizetype FirstDot, TMatch &M);
    bool Port(qsizetype HostEnd, TMatch &M);
    qsizetype Separator(qsizetype H);
    qsizetype CellSeparator(qsizetype H);
    qsizetype Trail(qsizetype T);

    const uchar *S;
    qsizetype N;
    TProxyRecList *FRecords = nullptr;
    TProxyParser::TFound FFound = nullptr;
    void *FContext = nullptr;
    TTagChain FMain;  // tags from host ends
    TTagChain FTrail; // tags after a "<td" that follows white space
    qsizetype FTrailT = -1, FTrailQ = -1;
    // Outcome of the label chain from FDomFrom, shared by every label in it.
    qsizetype FDomFrom = -1, FDomTo = -1;
    bool FDomOk = false;
    qsizetype FDomDigitsUpTo = -1; // digits in the chain's labels end before this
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
    // The usual table cell boundary, "</td>", white space, "<td ...>", then
    // the port: the chain walk below would find the same port start. The look
    // for '>' is bounded, so overlapping hosts cannot make this quadratic.
    if (H + 9 < N && S[H + 1] == '/' && (S[H + 2] | 0x20) == 't' && (S[H + 3] | 0x20) == 'd'
        && S[H + 4] == '>') {
        qsizetype W = H + 5;
        const qsizetype Limit = qMin(N, H + 256);
        while (W < Limit && Is(S[W], cSpace))
            ++W;
        if (W + 3 < Limit && S[W] == '<' && (S[W + 1] | 0x20) == 't' && (S[W + 2] | 0x20) == 'd') {
            qsizetype G = W + 3;
            while (G < Limit && S[G] != '>')
                ++G;
            if (G + 1 < Limit && Is(S[G + 1], cDigit))
                return G + 1;
        }
    }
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

// Every match starts with a run of letters, digits and hyphens ending in a
// letter or digit and a '.', so the search goes from dot to dot; in pages of
// words and markup dots are few.
qsizetype TProxyMatcher::NextDot(qsizetype P) const
{
#ifdef __SSE2__
    const __m128i Dot = _mm_set1_epi8('.');
    for (; P + 16 <= N; P += 16) {
        const __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i *>(S + P));
        if (const int M = _mm_movemask_epi8(_mm_cmpeq_epi8(C, Dot)))
            return P + std::countr_zero(quint32(M));
    }
#endif
    while (P < N && S[P] != '.')
        ++P;
    return P;
}

// The common case of a list line, "1.2.3.4:8080", decided on one 32-byte
// window without branching per character. Only says yes when the general path
// would find exactly this match at Start (the first octet is the whole digit
// run at Start); everything else goes the general way.
Q_ALWAYS_INLINE bool TProxyMatcher::PlainIPv4(qsizetype Start, TMatch &M, qsizetype &Next) const
{
    if (N - Start < 32)
        return false;
    const uchar *W = S + Start;
    quint32 Digits, Dots, Letters;
#ifdef __SSE2__
    const __m128i Lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(W));
    const __m128i Hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(W + 16));
    const __m128i Zero = _mm_set1_epi8('0'), Nine = _mm_set1_epi8(9), Dot = _mm_set1_epi8('.');
    const __m128i DLo = _mm_sub_epi8(Lo, Zero), DHi = _mm_sub_epi8(Hi, Zero);
    Digits = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(DLo, Nine), DLo)))
             | quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(DHi, Nine), DHi))) << 16;
    Dots = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(Lo, Dot)))
           | quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(Hi, Dot))) << 16;
    const __m128i Case = _mm_set1_epi8(0x20), A = _mm_set1_epi8('a'), Z = _mm_set1_epi8(25);
    const __m128i LLo = _mm_sub_epi8(_mm_or_si128(Lo, Case), A);
    const __m128i LHi = _mm_sub_epi8(_mm_or_si128(Hi, Case), A);
    Letters = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(LLo, Z), LLo)))
              | quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(LHi, Z), LHi))) << 16;
#else
    Digits = Dots = Letters = 0;
    for (int I = 0; I < 32; ++I) {
        Digits |= quint32(Is(W[I], cDigit)) << I;
        Dots |= quint32(W[I] == '.') << I;
        Letters |= quint32(Is(W[I], cLetter)) << I;
    }
#endif
    // The first three dots, and the octets between them: 1 to 3 digits each.
    const int D1 = std::countr_zero(Dots);
    const quint32 Rest1 = Dots & (Dots - 1);
    const int D2 = std::countr_zero(Rest1);
    const int D3 = std::countr_zero(Rest1 & (Rest1 - 1));
    if (D1 < 1 || D1 > 3 || D2 - D1 < 2 || D2 - D1 > 4 || D3 - D2 < 2 || D3 - D2 > 4)
        return false;
    const quint32 Octets = (quint32(1) << D3) - 1; // D3 <= 11
    if ((Digits & Octets) != (Octets & ~Dots))
        return false;
    const int L4 = std::countr_zero(~(Digits >> (D3 + 1)));
    if (L4 < 1 || L4 > 3)
        return false;
    const int P = D3 + 1 + L4;
    // P <= 15: the separator and up to five port digits lie inside the window.
    const quint32 AfterSep = Digits >> (P + 1);
    if (!Is(W[P], cSepChar) || !(AfterSep & 1))
        return false;
    const int PortLen = qMin(5, std::countr_zero(~AfterSep));
    const int End = P + 1 + PortLen; // <= 21
    M = {Start + P, Start + P + 1, Start + End};
    // Where the search goes on: the next letter or digit, when the window
    // still shows it (the characters before it cannot start a match).
    const quint32 Ahead = (Digits | Letters) >> End;
    Next = Ahead ? Start + End + std::countr_zero(Ahead) : -1;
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

// Labels of a long chain ("a.b.c..."), 63 bytes at a time: every byte up to
// the last dot of the window is a letter, digit, hyphen or dot, and every dot
// has a letter or digit on both sides. Returns the next label start, or Y
// when the window does not qualify; Digits tells whether it held a digit.
qsizetype TProxyMatcher::LabelWindow(qsizetype Y, bool &Digits) const
{
#ifdef __SSE2__
    if (N - Y < 64)
        return Y;
    quint64 Dot = 0, Digit = 0, Alnum = 0, Label = 0;
    for (int I = 0; I < 4; ++I) {
        const __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i *>(S + Y + 16 * I));
        const __m128i D = _mm_sub_epi8(C, _mm_set1_epi8('0'));
        const __m128i L = _mm_sub_epi8(_mm_or_si128(C, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        const __m128i IsDigit = _mm_cmpeq_epi8(_mm_min_epu8(D, _mm_set1_epi8(9)), D);
        const __m128i IsAlnum = _mm_or_si128(IsDigit, _mm_cmpeq_epi8(_mm_min_epu8(L, _mm_set1_epi8(25)), L));
        const __m128i IsLabel = _mm_or_si128(IsAlnum, _mm_cmpeq_epi8(C, _mm_set1_epi8('-')));
        const int Shift = 16 * I;
        Dot |= quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(C, _mm_set1_epi8('.'))))) << Shift;
        Digit |= quint64(quint32(_mm_movemask_epi8(IsDigit))) << Shift;
        Alnum |= quint64(quint32(_mm_movemask_epi8(IsAlnum))) << Shift;
        Label |= quint64(quint32(_mm_movemask_epi8(IsLabel))) << Shift;
    }
    const quint64 Dots = Dot & ~(quint64(1) << 63); // the last dot needs its right neighbour
    if (!Dots)
        return Y;
    const int LastDot = 63 - std::countl_zero(Dots);
    const quint64 Upto = LastDot == 63 ? ~quint64(0) : (quint64(1) << (LastDot + 1)) - 1;
    if (!(Alnum & 1) || ((Label | Dot) & Upto) != Upto || (Dot & Upto & ~(Alnum << 1))
        || (Dot & Upto & ~(Alnum >> 1)))
        return Y;
    Digits = (Digit & Upto) != 0;
    return Y + LastDot + 1;
#else
    Q_UNUSED(Digits);
    return Y;
#endif
}

bool TProxyMatcher::Domain(qsizetype FirstDot, TMatch &M)
{
    const qsizetype X = FirstDot + 1;
    if (X >= FDomFrom && X <= FDomTo) {
        M = FDom;
        return FDomOk;
    }
    FDomDigitsUpTo = -1;
    qsizetype Y = X;
    qsizetype RunEnd = Y;
    for (int Labels = 0;; ++Labels) {
        // Most chains are short; a window only pays on long ones.
        bool Digits = false;
        const qsizetype Next = Labels >= 4 ? LabelWindow(Y, Digits) : Y;
        if (Next != Y) {
            if (Digits)
                FDomDigitsUpTo = Next;
            Y = Next;
            continue;
        }
        quint8 Seen = 0;
        RunEnd = Y;
        while (RunEnd < N && Is(S[RunEnd], cLabel))
            Seen |= Classes[S[RunEnd++]];
        if (Y < N && Is(S[Y], cAlnum) && RunEnd < N && S[RunEnd] == '.'
            && Is(S[RunEnd - 1], cAlnum)) {
            if (Seen & cDigit)
                FDomDigitsUpTo = RunEnd;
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

// After the label chain from FDomFrom failed: no domain starts on its labels,
// and without digits no IPv4 address either, so the search may go on at its
// end. Returns where to go on from the dot at E.
qsizetype TProxyMatcher::AfterFailedRun(qsizetype E) const
{
    const qsizetype X = E + 1;
    if (!FDomOk && X >= FDomFrom && X <= FDomTo && FDomDigitsUpTo <= X)
        return FDomTo;
    return X;
}

void TProxyMatcher::Run()
{
    qsizetype Pos = 0;
    while (Pos < N) {
        // List lines follow each other after a line break or so: try the
        // next letter or digit at once. Skipped characters cannot start a
        // match, nor end the first label of one.
        {
            const qsizetype Limit = qMin(N, Pos + 8);
            while (Pos < Limit && !Is(S[Pos], cAlnum))
                ++Pos;
            TMatch M;
            qsizetype Next;
            bool Found = false;
            while (Pos < N && Is(S[Pos], cDigit) && PlainIPv4(Pos, M, Next)) {
                Emit(Pos, true, M);
                Found = true;
                Pos = Next >= 0 ? Next : M.PortEnd;
            }
            if (Found)
                continue;
        }
        // Nothing can start before the run of letters, digits and hyphens
        // that ends at the next dot (the first label or octet); the run must
        // end in a letter or digit. Starts are tried from its first letter
        // or digit.
        const qsizetype E = NextDot(Pos);
        if (E >= N)
            break;
        qsizetype Start = E;
        while (Start > Pos && Is(S[Start - 1], cLabel))
            --Start;
        while (Start < E && !Is(S[Start], cAlnum))
            ++Start;
        if (Start == E || !Is(S[E - 1], cAlnum)) {
            Pos = E + 1;
            continue;
        }
        TMatch M;
        qsizetype Next;
        if (Is(S[Start], cDigit) && PlainIPv4(Start, M, Next)) {
            Emit(Start, true, M);
            Pos = Next >= 0 ? Next : M.PortEnd;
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
            Pos = AfterFailedRun(E);
            continue;
        }
        Emit(HostStart, IsIP, M);
        Pos = M.PortEnd;
    }
}

const char *TProxyParser::Pcre2ExpressionIPv6()
{
    return "\\[([0-9a-f:.]{2,45})\\]:(\\d{1,5})";
}

void TProxyParser::ScanBracketed(const char *Text, qsizetype Length, TFoundBracketed Found,
                                 void *Context)
{
    const auto Digit = [](char C) { return C >= '0' && C <= '9'; };
    const auto Inside = [&Digit](char C) {
        return Digit(C) || C == ':' || C == '.' || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
    };
    const char *End = Text + Length;
    // The class holds neither bracket, so a match is fixed by its "]:": the
    // host is the run of class characters before it, which a '[' must open.
    // Matches cannot overlap, and "]:" is rare where '[' is not (scripts), so
    // the search looks for the pair and works back from there.
    const auto At = [&](const char *Close) {
        if (End - Close < 3 || !Digit(Close[2]))
            return;
        const char *Host = Close;
        while (Host > Text && Close - Host <= 45 && Inside(Host[-1]))
            --Host;
        const qsizetype HostLen = Close - Host;
        if (HostLen < 2 || HostLen > 45 || Host == Text || Host[-1] != '[')
            return;
        const char *Port = Close + 2;
        const char *PortEnd = Port;
        while (PortEnd < End && PortEnd - Port < 5 && Digit(*PortEnd))
            ++PortEnd;
        Found(Context, Host, HostLen, Port, PortEnd - Port);
    };
    for (const char *P = Text; P < End;) {
        const char *Close = static_cast<const char *>(std::memchr(P, ']', size_t(End - P)));
        if (!Close)
            break;
        if (End - Close >= 2 && Close[1] == ':')
            At(Close);
        P = Close + 1;
    }
}

qsizetype TProxyParser::IPv6Host(const char *Group, qsizetype Length, char *Out, bool &Dotted)
{
    if (Length < 2 || Length > 45 || !std::memchr(Group, ':', size_t(Length)))
        return 0;
    char Text[46];
    std::memcpy(Text, Group, size_t(Length));
    Text[Length] = '\0';
    in6_addr Address;
    if (inet_pton(AF_INET6, Text, &Address) != 1)
        return 0;
    Dotted = IN6_IS_ADDR_V4MAPPED(&Address);
    const char *Made = Dotted ? inet_ntop(AF_INET, Address.s6_addr + 12, Out, 46)
                              : inet_ntop(AF_INET6, &Address, Out, 46);
    return Made ? qsizetype(std::strlen(Out)) : 0;
}

namespace {

struct TBracketedSink
{
    TProxyRecList *Records;
};

void KeepBracketed(void *Context, const char *Host, qsizetype HostLen, const char *Port,
                   qsizetype PortLen)
{
    // Kept in brackets, as lists and the checker write an IPv6 proxy.
    char Canonical[48];
    bool Dotted = false;
    const qsizetype Length = TProxyParser::IPv6Host(Host, HostLen, Canonical + 1, Dotted);
    if (Length == 0)
        return;
    QByteArrayView Text(Canonical + 1, Length);
    if (!Dotted) {
        Canonical[0] = '[';
        Canonical[Length + 1] = ']';
        Text = QByteArrayView(Canonical, Length + 2);
    }
    static_cast<TBracketedSink *>(Context)->Records->Append(Text, true, QByteArrayView(Port, PortLen));
}

} // namespace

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
    // Credentials touch their match with '@' before it or ':' after it; a
    // look at those two bytes passes over every other record.
    const char *Kept8 = Kept.constData();
    for (qsizetype I = Before; I < FRecords->size(); ++I) {
        const TProxyRecList::TWide V = FRecords->View(I);
        const qsizetype HostStart = V.Host - Kept8;
        const qsizetype PortEnd = V.Port + V.PortLen - Kept8;
        if (HostStart < 0 || PortEnd > Length)
            continue;
        if ((HostStart > 0 && Kept8[HostStart - 1] == '@') ||
            (PortEnd < Length && Kept8[PortEnd] == ':')) {
            const TProxyCredentials C = CredentialsAround(Kept8, Length, HostStart, PortEnd);
            if (!C.isEmpty())
                FRecords->FCredentials.push_back({I, C});
        }
    }
    // The IPv6 records are copies: their texts are the canonical forms.
    TBracketedSink Sink{FRecords};
    ScanBracketed(Kept.constData(), Length, KeepBracketed, &Sink);
}

namespace {

// What credentials may hold in a list: printable, no blanks, nothing that
// ends a word of a page's markup.
bool CredentialCharacter(char C)
{
    return C > ' ' && C < 127 && C != '<' && C != '>' && C != '"' && C != '\'' && C != '@';
}

} // namespace

TProxyCredentials TProxyParser::CredentialsAround(const char *Text, qsizetype Length,
                                                  qsizetype HostStart, qsizetype PortEnd)
{
    constexpr qsizetype MaxPart = 255;
    TProxyCredentials C;
    if (HostStart > 0 && Text[HostStart - 1] == '@') {
        // Back to the start of the word or a scheme's "//".
        qsizetype Start = HostStart - 1;
        while (Start > 0 && CredentialCharacter(Text[Start - 1]) && Text[Start - 1] != '/' &&
               HostStart - Start <= 2 * MaxPart + 2)
            --Start;
        const QByteArrayView Word(Text + Start, HostStart - 1 - Start);
        const qsizetype Colon = Word.indexOf(':');
        const QByteArrayView User = Colon < 0 ? Word : Word.first(Colon);
        const QByteArrayView Password = Colon < 0 ? QByteArrayView() : Word.sliced(Colon + 1);
        if (!User.isEmpty() && User.size() <= MaxPart && Password.size() <= MaxPart) {
            C.User = User.toByteArray();
            C.Password = Password.toByteArray();
        }
        return C;
    }
    if (PortEnd < Length && Text[PortEnd] == ':') {
        qsizetype End = PortEnd + 1;
        while (End < Length && CredentialCharacter(Text[End]) && End - PortEnd <= 2 * MaxPart + 2)
            ++End;
        // The word must end there: a blank, a line end, markup or the text's end.
        if (End < Length && (CredentialCharacter(Text[End]) || Text[End] == '@'))
            return C;
        const QByteArrayView Word(Text + PortEnd + 1, End - PortEnd - 1);
        const qsizetype Colon = Word.indexOf(':');
        if (Colon <= 0 || Colon > MaxPart || Word.size() - Colon - 1 > MaxPart)
            return C;
        C.User = Word.first(Colon).toByteArray();
        C.Password = Word.sliced(Colon + 1).toByteArray();
        C.After = true;
    }
    return C;
}

void TProxyParser::Parse(const char *Text, qsizetype Length)
{
    if (Length <= 0)
        return;
    if (const void *Nul = std::memchr(Text, 0, size_t(Length)))
        Length = static_cast<const char *>(Nul) - Text;
    Parse(QByteArray(Text, Length));
}

void TProxyParser::Scan(const char *Text, qsizetype Length, TFound Found, void *Context)
{
    if (Length <= 0)
        return;
    if (const void *Nul = std::memchr(Text, 0, size_t(Length)))
        Length = static_cast<const char *>(Nul) - Text;
    TProxyMatcher(reinterpret_cast<const uchar *>(Text), Length, Found, Context).Run();
}
