#include "core/sources/uSources.h"

#include "platform/Text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The messages reach the window: lupdate finds them through tr() calls.
struct TSourcesText
{
    Q_DECLARE_TR_FUNCTIONS(TSources)
};

bool IsHostChar(QChar C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') ||
           C == u'.' || C == u'-';
}

// A line the user meant as a path rather than an address: absolute, relative
// to the current or home folder, or with a drive as lists made on Windows have.
bool LooksLikePath(QStringView Line)
{
    if (Line.startsWith(u'/') || Line.startsWith(u'\\') || Line.startsWith(u'~') ||
        Line.startsWith(QLatin1StringView("./")) || Line.startsWith(QLatin1StringView("../")))
        return true;
    return Line.size() >= 3 && Line[0].isLetter() && Line[1] == u':' &&
           (Line[2] == u'\\' || Line[2] == u'/');
}

} // namespace

QString TSources::UrlRuleError(const QString &Text)
{
    if (IsValidUrl(Text))
        return QString();
    if (Text.isEmpty())
        return TSourcesText::tr("the address is empty");
    if (Text.front().isSpace())
        return TSourcesText::tr("it begins with a blank");

    QStringView Rest = Text;
    static const QRegularExpression Scheme(QStringLiteral("^([a-z][a-z0-9+.-]*)://"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch Match = Scheme.match(Text); Match.hasMatch()) {
        const QString Name = Match.captured(1).toLower();
        if (Name != QLatin1StringView("http") && Name != QLatin1StringView("https"))
            return TSourcesText::tr("only http:// and https:// addresses are taken, not %1://")
                .arg(Name);
        Rest = Rest.sliced(Match.capturedLength(0));
        if (Rest.isEmpty())
            return TSourcesText::tr("no host name follows \"%1\"").arg(Match.captured(0));
    }

    // The rule takes a literal host only where the address cannot be a
    // proxy's own "host:port": with a scheme or a path.
    const QString NeedsPath =
        TSourcesText::tr("\"%1\" reads as a proxy's address; a list on a plain IP "
                         "address or on localhost needs http:// or a path, such as "
                         "http://%1/")
            .arg(Rest.toString());
    if (Rest.startsWith(u'[')) {
        const qsizetype Close = Rest.indexOf(u']');
        if (Close < 0)
            return TSourcesText::tr("the IPv6 address in \"%1\" is not closed by \"]\"").arg(Text);
        const QStringView Inside = Rest.sliced(1, Close - 1);
        if (!Inside.contains(u':') || !std::all_of(Inside.cbegin(), Inside.cend(), [](QChar C) {
                return C.isDigit() || C == u':' || C == u'.' ||
                       (C.toLower() >= u'a' && C.toLower() <= u'f');
            }))
            return TSourcesText::tr("\"%1\" is not an IPv6 address")
                .arg(Rest.first(Close + 1).toString());
        return NeedsPath;
    }
    qsizetype End = 0;
    while (End < Rest.size() && !QStringView(u"/:?#").contains(Rest[End]) && !Rest[End].isSpace())
        ++End;
    const QString Host = Rest.first(End).toString();
    if (Host.isEmpty())
        return TSourcesText::tr("it does not begin with a host name");
    if (const auto Bad = std::find_if_not(Host.cbegin(), Host.cend(), IsHostChar);
        Bad != Host.cend())
        return TSourcesText::tr(
                   "the host name \"%1\" holds \"%2\": a host name has only letters, digits, "
                   "\".\" and \"-\"")
            .arg(Host, QString(*Bad));
    if (std::all_of(Host.cbegin(), Host.cend(),
                    [](QChar C) { return C == u'.' || (C >= u'0' && C <= u'9'); })) {
        if (IsValidUrl(QStringLiteral("http://") + Host))
            return NeedsPath;
        return TSourcesText::tr(
                   "%1 is not an IPv4 address: it has four numbers from 0 to 255 between dots")
            .arg(Host);
    }
    if (Host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0)
        return NeedsPath;
    if (!Host.contains(u'.'))
        return TSourcesText::tr("the host name \"%1\" has no domain such as .com").arg(Host);
    QStringList Labels = Host.split(u'.');
    // A final dot closes a full name; it leaves no empty part.
    if (Labels.size() > 2 && Labels.last().isEmpty())
        Labels.removeLast();
    for (const QString &Label : std::as_const(Labels)) {
        if (Label.isEmpty())
            return TSourcesText::tr("the host name \"%1\" has an empty part between dots")
                .arg(Host);
        if (Label.startsWith(u'-') || Label.endsWith(u'-'))
            return TSourcesText::tr("a part of the host name \"%1\" begins or ends with \"-\"")
                .arg(Host);
    }
    return TSourcesText::tr(
               "the host name \"%1\" does not end in a domain of 2 to 4 letters, such as .com "
               "or .info")
        .arg(Host);
}

QString TSources::ImportLineError(const QString &Line)
{
    if (Line.contains(QChar(0)))
        return TSourcesText::tr("it holds a NUL character");
    if (LooksLikePath(Line)) {
        const QFileInfo Info(Line);
        if (Info.isDir())
            return TSourcesText::tr("it is a folder, not a file");
        if (!Info.exists())
            return Line.startsWith(u'~')
                       ? TSourcesText::tr("no file exists at this path (\"~\" is not "
                                          "read as the home folder)")
                       : TSourcesText::tr("no file exists at this path");
    }
    const QString Why = UrlRuleError(Line);
    if (!Why.isEmpty())
        return TSourcesText::tr("not a web address (%1), nor an existing file").arg(Why);
    return QString();
}
