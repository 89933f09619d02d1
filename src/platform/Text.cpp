#include "platform/Text.h"

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace {

// `$` must match only at the very end of the text, not before a final line
// break, so the expressions end in \z.
const QRegularExpression &UrlRegExpr()
{
    static const QRegularExpression Expr(
        QStringLiteral("^(https?://)?(www\\.)?([a-z0-9]([-a-z0-9]*[a-z0-9])?\\.)+[a-z]{2,4}"
                       "(:\\d{1,5})?/?.*\\z"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return Expr;
}

// A web address on a literal host: an IPv4 address, a bracketed IPv6 one, or
// localhost. Without a scheme it needs a path, so that a proxy's own
// "host:port" line never passes for a list's address.
const QRegularExpression &LiteralHostUrlRegExpr()
{
    static const QString Octet = QStringLiteral("(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)");
    static const QString Host =
        QStringLiteral("(%1\\.%1\\.%1\\.%1|\\[[0-9a-f]*:[0-9a-f:.]*\\]|localhost)"
                       "(:\\d{1,5})?")
            .arg(Octet);
    static const QRegularExpression Expr(
        QStringLiteral("^(https?://%1([/?#].*)?|%1/.*)\\z").arg(Host),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return Expr;
}

const QRegularExpression &UrlStripRegExpr()
{
    static const QRegularExpression Expr(
        QStringLiteral("^(http://)?(www\\.)?(.*)"),
        QRegularExpression::CaseInsensitiveOption |
            QRegularExpression::DotMatchesEverythingOption);
    return Expr;
}

char16_t UnitOf(QChar C)
{
    return C.unicode();
}

char16_t UnitOf(char C)
{
    return char16_t(uchar(C));
}

template <typename TChars> quint16 PortOf(const TChars &Text)
{
    if (Text.isEmpty() || Text.size() > 5)
        return 0;
    quint32 Value = 0;
    for (const auto C : Text) {
        const char16_t Unit = UnitOf(C);
        if (Unit < u'0' || Unit > u'9')
            return 0;
        Value = Value * 10 + quint32(Unit - u'0');
    }
    return Value <= 65535 ? quint16(Value) : 0;
}

} // namespace

quint16 PortFromText(QStringView Text)
{
    return PortOf(Text);
}

quint16 PortFromText(QByteArrayView Text)
{
    return PortOf(Text);
}

bool IsValidUrl(const QString &Text)
{
    return UrlRegExpr().match(Text).hasMatch() || LiteralHostUrlRegExpr().match(Text).hasMatch();
}

QString UrlToSource(const QString &Text)
{
    QString Source = StripUrl(Text);
    // "http://127.0.0.1:8080" stored bare would read as a proxy's line.
    if (Source != Text && !IsValidUrl(Source) && LiteralHostUrlRegExpr().match(Text).hasMatch())
        Source += u'/';
    return Source;
}

QString StripUrl(const QString &Text)
{
    const QRegularExpressionMatch Match = UrlStripRegExpr().match(Text);
    if (!Match.hasMatch())
        return Text;
    // The match always starts at 0; the part after it (none, since .* takes
    // everything) is kept as the engine's replace would keep it.
    return Match.captured(3) + Text.mid(Match.capturedEnd(0));
}

QString UrlToFileName(const QString &Text)
{
    QString Result = Text;
    for (QChar &C : Result) {
        switch (C.unicode()) {
        case u'"': C = u'\''; break;
        case u'*':
        case u'?':
        case u'|':
        case u'\\':
        case u'/': C = u'_'; break;
        case u':': C = u';'; break;
        case u'<': C = u'{'; break;
        case u'>': C = u'}'; break;
        default: break;
        }
    }
    return Result;
}

int CompareInt(qint32 A, qint32 B)
{
    return A == B ? 0 : (A > B ? 1 : -1);
}

QString TrimTrailingLineBreak(const QString &Text)
{
    if (!Text.isEmpty() && Text.back() == u'\n')
        return Text.left(Text.size() - 2);
    return Text;
}

QString SentenceStart(const QString &Text)
{
    if (Text.isEmpty())
        return Text;
    return Text.at(0).toUpper() + Text.mid(1);
}

QCollator &LocaleCollator()
{
    static QCollator Collator = [] {
        QCollator C;
        C.setCaseSensitivity(Qt::CaseInsensitive);
        return C;
    }();
    if (Collator.locale() != QLocale()) {
        Collator.setLocale(QLocale());
        Collator.setCaseSensitivity(Qt::CaseInsensitive);
    }
    return Collator;
}

bool PlainCollation()
{
    return LocaleCollator().locale().language() == QLocale::C;
}

int CompareTextLocale(QStringView A, QStringView B)
{
    const int R = PlainCollation() ? A.compare(B, Qt::CaseInsensitive) : LocaleCollator().compare(A, B);
    return R < 0 ? -1 : (R > 0 ? 1 : 0);
}


std::vector<quint32> RankTexts(const std::vector<QString> &Texts)
{
    std::vector<quint32> Order(Texts.size());
    std::iota(Order.begin(), Order.end(), 0u);
    std::vector<quint32> Ranks(Texts.size(), 0);
    const auto Assign = [&](auto &&Compare) {
        std::stable_sort(Order.begin(), Order.end(),
                         [&](quint32 A, quint32 B) { return Compare(A, B) < 0; });
        quint32 Rank = 0;
        for (size_t I = 0; I < Order.size(); ++I) {
            if (I > 0 && Compare(Order[I - 1], Order[I]) != 0)
                ++Rank;
            Ranks[Order[I]] = Rank;
        }
    };
    if (PlainCollation()) {
        std::vector<QString> Keys;
        Keys.reserve(Texts.size());
        for (const QString &T : Texts)
            Keys.push_back(T.toCaseFolded());
        Assign([&](quint32 A, quint32 B) { return Keys[A].compare(Keys[B]); });
    } else {
        std::vector<QCollatorSortKey> Keys;
        Keys.reserve(Texts.size());
        const QCollator &Collator = LocaleCollator();
        for (const QString &T : Texts)
            Keys.push_back(Collator.sortKey(T));
        Assign([&](quint32 A, quint32 B) { return Keys[A].compare(Keys[B]); });
    }
    return Ranks;
}
