#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>

// Reads values of a MaxMind DB data section (or of its metadata, which has
// the same encoding) straight from the mapped bytes, with no recursion: a
// record of any shape, however deep, costs a bounded amount of stack, and
// every read is checked against the end of the section. The reader's own
// lookups go through here rather than through libmaxminddb's path lookup,
// which recurses once per level of nesting it passes over.
class TMmdbData
{
public:
    // The format's type numbers.
    enum TType : int {
        mtPointer = 1,
        mtText = 2,
        mtDouble = 3,
        mtBytes = 4,
        mtUInt16 = 5,
        mtUInt32 = 6,
        mtMap = 7,
        mtInt32 = 8,
        mtUInt64 = 9,
        mtUInt128 = 10,
        mtArray = 11,
        mtBoolean = 14,
        mtFloat = 15,
    };

    struct TValue
    {
        int Type = 0;
        // Entries of a map or an array, bytes of anything else.
        quint32 Size = 0;
        // Where the payload (or a container's first entry) starts.
        quint32 Payload = 0;
        // Where the next value starts; after a pointer, the one after the
        // pointer, not after what it points to.
        quint32 Next = 0;
    };

    // Deeper than any real database nests; libmaxminddb's own full decoding
    // stops at the same depth, so a file within it reads everywhere.
    static constexpr int MaxDepth = 512;

    TMmdbData(const void *Data, size_t Size)
        : FData(static_cast<const quint8 *>(Data)), FSize(Size)
    {
    }

    // The value at Offset, a pointer followed once; false on damage.
    bool Decode(quint32 Offset, TValue &Value) const;
    // Where the value at Offset ends, passing over containers by counting
    // what they hold; false on damage.
    bool Skip(quint32 Offset, quint32 &Next) const;
    // The value of Key in the map at Offset; false when there is none or the
    // data is damaged.
    bool Find(quint32 Offset, const char *Key, TValue &Value) const;
    // The same in a map already decoded.
    bool FindIn(const TValue &Map, const char *Key, TValue &Value) const;
    // The map at Offset, then the map under each key but the last, then the
    // value of the last: Path is a list ending in nullptr.
    bool FindPath(quint32 Offset, const char *const *Path, TValue &Value) const;
    // The text of a value; false when it is no text.
    bool Text(const TValue &Value, const char *&Text, quint32 &Size) const;
    // An unsigned integer value of up to 64 bits (or a non-negative int32).
    bool UnsignedInt(const TValue &Value, quint64 &Number) const;

    // Whether the value at Offset, with everything it holds and points to,
    // nests at most Limit containers deep and holds at most MaxValues values.
    // Pointers are followed, so a loop of them counts as too deep or large.
    enum TBound { mbWithin, mbTooDeep, mbTooLarge, mbDamaged };
    TBound Bound(quint32 Offset, int Limit = MaxDepth, quint32 MaxValues = 1u << 20) const;

private:
    bool DecodeHere(quint32 Offset, TValue &Value) const;

    const quint8 *FData;
    size_t FSize;
};

// The metadata of a MaxMind DB file held in Tail, the file's last bytes:
// where it starts in Tail (after the last marker), or -1 when there is none.
qsizetype MmdbMetadataStart(const QByteArray &Tail);

// Checks the metadata of FileName before libmaxminddb reads it, as its own
// reading recurses on nesting; false with Why set when it nests too deep.
// A file without metadata passes: the library refuses it with its reason.
bool MmdbMetadataIsBounded(const QString &FileName, QString *Why);
