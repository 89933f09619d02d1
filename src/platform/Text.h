#pragma once

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <vector>

class QCollator;

// A web address as sources take it: a host name with a domain, or an IPv4,
// bracketed IPv6 or localhost host with a scheme or a path.
bool IsValidUrl(const QString &Text);
QString StripUrl(const QString &Text);
// The stored form of a web address: StripUrl, with a "/" after a literal
// host that lost its scheme and had no path, so it stays a web address.
QString UrlToSource(const QString &Text);
QString UrlToFileName(const QString &Text);
int CompareInt(qint32 A, qint32 B);
QString TrimTrailingLineBreak(const QString &Text);
// Text with its first letter made a capital: a reason standing alone as a
// sentence.
QString SentenceStart(const QString &Text);

// The port a text names: one to five decimal digits ("08080" is 8080) making
// 1 to 65535. 0 when the text is no port: empty, signed, with a blank or
// anything else beside the digits, 0, or too large.
quint16 PortFromText(QStringView Text);
quint16 PortFromText(QByteArrayView Text);
inline quint16 PortFromText(QLatin1StringView Text)
{
    return PortFromText(QByteArrayView(Text.data(), Text.size()));
}

// Text order of the views' text columns: case-insensitive by the user's
// locale. The collator is for the user-interface thread alone and follows the
// locale, also when the program changes it.
QCollator &LocaleCollator();
// The C locale has no collation: its sort keys would keep letter case apart,
// so texts are compared case-insensitively by code point there.
bool PlainCollation();
int CompareTextLocale(QStringView A, QStringView B);
// Ranks of Texts in the order of CompareTextLocale: equal texts get equal
// ranks, so a sort by rank is a sort by text with one collation per text.
std::vector<quint32> RankTexts(const std::vector<QString> &Texts);
