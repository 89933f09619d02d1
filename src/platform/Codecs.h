#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// windows-1250, the code page of the program's XML files. Kept as our own
// table so that reading and writing do not depend on the ICU build of Qt.

// The byte for a code point, or -1 when the code page cannot hold it.
int Windows1250Byte(char32_t CodePoint);
QString DecodeWindows1250(QByteArrayView Bytes);
