#include "core/filters/MmdbData.h"

#include <QFile>

#include <cstring>
#include <vector>

bool TMmdbData::DecodeHere(quint32 Offset, TValue &Value) const
{
    size_t At = Offset;
    if (At >= FSize)
        return false;
    const quint8 Control = FData[At++];
    int Type = Control >> 5;
    if (Type == mtPointer) {
        const int Extra = (Control >> 3) & 3;
        if (At + size_t(Extra) + 1 > FSize)
            return false;
        quint32 Target = 0;
        if (Extra < 3)
            Target = Control & 7;
        for (int I = 0; I <= Extra; ++I)
            Target = Target << 8 | FData[At + size_t(I)];
        static constexpr quint32 Bias[4] = {0, 2048, 526336, 0};
        Value.Type = mtPointer;
        Value.Size = 0;
        Value.Payload = Target + Bias[Extra];
        Value.Next = quint32(At + size_t(Extra) + 1);
        return true;
    }
    if (Type == 0) {
        if (At >= FSize)
            return false;
        Type = 7 + FData[At++];
        if (Type < mtInt32 || Type > mtFloat || Type == 12 || Type == 13)
            return false;
    }
    size_t Size = Control & 0x1F;
    if (Size >= 29) {
        const int Bytes = int(Size) - 28;
        if (At + size_t(Bytes) > FSize)
            return false;
        size_t Extra = 0;
        for (int I = 0; I < Bytes; ++I)
            Extra = Extra << 8 | FData[At++];
        static constexpr size_t Base[4] = {0, 29, 285, 65821};
        Size = Base[Bytes] + Extra;
    }
    Value.Type = Type;
    Value.Size = quint32(Size);
    Value.Payload = quint32(At);
    switch (Type) {
    case mtMap:
    case mtArray:
        // Where a container ends is known only after what it holds.
        Value.Next = 0;
        return true;
    case mtBoolean:
        Value.Next = quint32(At);
        return Size <= 1;
    case mtDouble:
        if (Size != 8)
            return false;
        break;
    case mtFloat:
        if (Size != 4)
            return false;
        break;
    case mtUInt16:
        if (Size > 2)
            return false;
        break;
    case mtUInt32:
    case mtInt32:
        if (Size > 4)
            return false;
        break;
    case mtUInt64:
        if (Size > 8)
            return false;
        break;
    case mtUInt128:
        if (Size > 16)
            return false;
        break;
    default:
        break;
    }
    if (Size > FSize - At)
        return false;
    Value.Next = quint32(At + Size);
    return true;
}

bool TMmdbData::Decode(quint32 Offset, TValue &Value) const
{
    if (!DecodeHere(Offset, Value))
        return false;
    if (Value.Type != mtPointer)
        return true;
    // A pointer leads to a value that is not itself a pointer; what follows
    // it in its own place is still the value after the pointer.
    const quint32 After = Value.Next;
    if (!DecodeHere(Value.Payload, Value) || Value.Type == mtPointer)
        return false;
    if (Value.Type != mtMap && Value.Type != mtArray)
        Value.Next = After;
    return true;
}

bool TMmdbData::Skip(quint32 Offset, quint32 &Next) const
{
    // Each value takes at least one byte and the walk only moves forward,
    // so it ends within the section whatever the counts claim.
    quint64 Pending = 1;
    quint32 At = Offset;
    while (Pending > 0) {
        TValue Value;
        if (!DecodeHere(At, Value))
            return false;
        --Pending;
        if (Value.Type == mtMap) {
            Pending += 2 * quint64(Value.Size);
            At = Value.Payload;
        } else if (Value.Type == mtArray) {
            Pending += Value.Size;
            At = Value.Payload;
        } else {
            At = Value.Next;
        }
    }
    Next = At;
    return true;
}

bool TMmdbData::Text(const TValue &Value, const char *&Text, quint32 &Size) const
{
    if (Value.Type != mtText)
        return false;
    Text = reinterpret_cast<const char *>(FData + Value.Payload);
    Size = Value.Size;
    return true;
}

bool TMmdbData::UnsignedInt(const TValue &Value, quint64 &Number) const
{
    if (Value.Type != mtUInt16 && Value.Type != mtUInt32 && Value.Type != mtUInt64 &&
        Value.Type != mtInt32)
        return false;
    Number = 0;
    for (quint32 I = 0; I < Value.Size; ++I)
        Number = Number << 8 | FData[Value.Payload + I];
    if (Value.Type == mtInt32 && Value.Size == 4 && (Number & 0x80000000u))
        return false;
    return true;
}

bool TMmdbData::FindIn(const TValue &Map, const char *Key, TValue &Value) const
{
    if (Map.Type != mtMap)
        return false;
    const size_t KeySize = std::strlen(Key);
    quint32 At = Map.Payload;
    for (quint32 I = 0; I < Map.Size; ++I) {
        TValue Name;
        if (!Decode(At, Name) || Name.Type != mtText)
            return false;
        if (Name.Size == KeySize && std::memcmp(FData + Name.Payload, Key, KeySize) == 0)
            return Decode(Name.Next, Value);
        if (!Skip(Name.Next, At))
            return false;
    }
    return false;
}

bool TMmdbData::Find(quint32 Offset, const char *Key, TValue &Value) const
{
    TValue Map;
    return Decode(Offset, Map) && FindIn(Map, Key, Value);
}

bool TMmdbData::FindPath(quint32 Offset, const char *const *Path, TValue &Value) const
{
    if (!Decode(Offset, Value))
        return false;
    for (; *Path; ++Path) {
        const TValue Map = Value;
        if (!FindIn(Map, *Path, Value))
            return false;
    }
    return true;
}

TMmdbData::TBound TMmdbData::Bound(quint32 Offset, int Limit, quint32 MaxValues) const
{
    // Depth first with a stack of our own. A frame is a container being
    // read: how many values it still holds and where the next one starts.
    // A container held in place hands its end back to its parent; one
    // reached through a pointer does not, as its parent goes on after the
    // pointer.
    struct TFrame
    {
        quint64 Left;
        quint32 At;
        bool InPlace;
    };
    std::vector<TFrame> Stack{{1, Offset, false}};
    quint32 Count = 0;
    while (!Stack.empty()) {
        if (Stack.back().Left == 0) {
            const TFrame Done = Stack.back();
            Stack.pop_back();
            if (Done.InPlace && !Stack.empty())
                Stack.back().At = Done.At;
            continue;
        }
        if (++Count > MaxValues)
            return mbTooLarge;
        TFrame &Top = Stack.back();
        --Top.Left;
        TValue Value;
        if (!DecodeHere(Top.At, Value))
            return mbDamaged;
        bool InPlace = true;
        if (Value.Type == mtPointer) {
            Top.At = Value.Next;
            InPlace = false;
            if (!DecodeHere(Value.Payload, Value) || Value.Type == mtPointer)
                return mbDamaged;
        }
        if (Value.Type == mtMap || Value.Type == mtArray) {
            if (qsizetype(Stack.size()) > Limit)
                return mbTooDeep;
            const quint64 Entries = Value.Type == mtMap ? 2 * quint64(Value.Size) : Value.Size;
            Stack.push_back({Entries, Value.Payload, InPlace});
        } else if (InPlace) {
            Top.At = Value.Next;
        }
    }
    return mbWithin;
}

namespace {

const QByteArray MetadataMarker("\xAB\xCD\xEFMaxMind.com");
// libmaxminddb looks for the marker this far from the end.
constexpr qint64 MetadataSearch = 128 * 1024;

} // namespace

qsizetype MmdbMetadataStart(const QByteArray &Tail)
{
    const qsizetype Marker = Tail.lastIndexOf(MetadataMarker);
    return Marker < 0 ? -1 : Marker + MetadataMarker.size();
}

bool MmdbMetadataIsBounded(const QString &FileName, QString *Why)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return true; // the library names the reason
    const qint64 Size = File.size();
    const qint64 From = qMax<qint64>(0, Size - MetadataSearch);
    if (!File.seek(From))
        return true;
    const QByteArray Tail = File.read(Size - From);
    const qsizetype Start = MmdbMetadataStart(Tail);
    if (Start < 0)
        return true;
    const TMmdbData Metadata(Tail.constData() + Start, size_t(Tail.size() - Start));
    // Damage is the library's to name; only the depth is ours to refuse.
    if (Metadata.Bound(0, TMmdbData::MaxDepth, 1u << 16) != TMmdbData::mbTooDeep)
        return true;
    if (Why)
        *Why = QStringLiteral("its metadata nests deeper than %1 levels").arg(TMmdbData::MaxDepth);
    return false;
}
