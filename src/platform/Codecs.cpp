#include "platform/Codecs.h"

#include <QHash>

namespace {

// Code points of the bytes 0x80..0xFF. The five bytes the code page leaves
// undefined map to the C1 control of the same number, as Windows does, so such
// bytes survive a read and a write.
constexpr char16_t HighHalf[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

const QHash<char32_t, int> &ReverseTable()
{
    static const QHash<char32_t, int> Table = [] {
        QHash<char32_t, int> T;
        for (int I = 0; I < 128; ++I)
            T.insert(HighHalf[I], 0x80 + I);
        return T;
    }();
    return Table;
}

} // namespace

int Windows1250Byte(char32_t CodePoint)
{
    if (CodePoint < 0x80)
        return int(CodePoint);
    return ReverseTable().value(CodePoint, -1);
}

QString DecodeWindows1250(QByteArrayView Bytes)
{
    QString Result;
    Result.reserve(Bytes.size());
    for (const char Byte : Bytes) {
        const auto B = static_cast<unsigned char>(Byte);
        if (B < 0x80)
            Result += QLatin1Char(char(B));
        else
            Result += QChar(HighHalf[B - 0x80]);
    }
    return Result;
}

TUtf16Form Utf16FormOf(QByteArrayView Data, QByteArrayView Charset)
{
    if (Data.startsWith("\xFF\xFE"))
        return u16LittleEndian;
    if (Data.startsWith("\xFE\xFF"))
        return u16BigEndian;
    const QByteArray Label = Charset.toByteArray().trimmed().toLower();
    if (Label == "utf-16" || Label == "utf-16le")
        return u16LittleEndian;
    if (Label == "utf-16be")
        return u16BigEndian;
    return u16None;
}

QString DecodeUtf16(QByteArrayView Data, TUtf16Form Form, qsizetype *MarkSize)
{
    const bool Big = Form == u16BigEndian;
    const qsizetype Mark = Data.startsWith(Big ? "\xFE\xFF" : "\xFF\xFE") ? 2 : 0;
    if (MarkSize)
        *MarkSize = Mark;
    const qsizetype Units = (Data.size() - Mark) / 2;
    const bool OddByte = (Data.size() - Mark) % 2 != 0;
    QString Text(Units + (OddByte ? 1 : 0), Qt::Uninitialized);
    const auto *In = reinterpret_cast<const uchar *>(Data.data()) + Mark;
    char16_t *Out = reinterpret_cast<char16_t *>(Text.data());
    // Unit by unit, without a decoder: a lone surrogate stays as it is, so
    // each unit keeps its place and an offset in the string maps back to
    // the bytes.
    for (qsizetype I = 0; I < Units; ++I, In += 2)
        Out[I] = Big ? char16_t(In[0] << 8 | In[1]) : char16_t(In[1] << 8 | In[0]);
    if (OddByte)
        Out[Units] = QChar::ReplacementCharacter;
    return Text;
}

QByteArray CharsetOf(QByteArrayView ContentType)
{
    for (const QByteArray &Part : ContentType.toByteArray().split(';')) {
        const QByteArray P = Part.trimmed();
        const qsizetype Eq = P.indexOf('=');
        if (Eq < 0 || P.left(Eq).trimmed().toLower() != "charset")
            continue;
        QByteArray Value = P.mid(Eq + 1).trimmed();
        if (Value.size() >= 2 && Value.startsWith('"') && Value.endsWith('"'))
            Value = Value.sliced(1, Value.size() - 2);
        return Value.toLower();
    }
    return {};
}
