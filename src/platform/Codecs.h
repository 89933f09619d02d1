#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// windows-1250, the code page of the program's XML files. Kept as our own
// table so that reading and writing do not depend on the ICU build of Qt.

// The byte for a code point, or -1 when the code page cannot hold it.
int Windows1250Byte(char32_t CodePoint);
QString DecodeWindows1250(QByteArrayView Bytes);

// UTF-16 text (a list saved by a Windows tool, a page sent as UTF-16) is
// told by its byte-order mark, which wins, or by the charset the server
// declared: "utf-16le", "utf-16be", and "utf-16", which without a mark is
// little-endian, as browsers read it.
enum TUtf16Form { u16None, u16LittleEndian, u16BigEndian };
TUtf16Form Utf16FormOf(QByteArrayView Data, QByteArrayView Charset = {});
// The UTF-16 text in Data as a string, without its byte-order mark; an odd
// last byte becomes U+FFFD. MarkSize: the bytes the mark took (0 or 2).
QString DecodeUtf16(QByteArrayView Data, TUtf16Form Form, qsizetype *MarkSize = nullptr);
// The charset parameter of a Content-Type value, lower case and unquoted;
// empty when there is none.
QByteArray CharsetOf(QByteArrayView ContentType);
