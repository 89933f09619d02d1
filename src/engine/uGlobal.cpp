#include "engine/uGlobal.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

QString &AppDirValue()
{
    static QString Value;
    return Value;
}

TLogSink &LogSinkValue()
{
    static TLogSink Sink;
    return Sink;
}

QString WithSeparator(const QString &Dir)
{
    QString Result = QDir::cleanPath(QDir(Dir).absolutePath());
    if (!Result.endsWith(QLatin1Char('/')))
        Result += QLatin1Char('/');
    return Result;
}

bool IsWritableDir(const QString &Dir)
{
    // isWritable() answers from the mode bits only; a real file tells the truth
    // on read-only mounts and under other users' ownership.
    QTemporaryFile Probe(Dir + QStringLiteral("/.vexlune-probe-XXXXXX"));
    return Probe.open();
}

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

const QRegularExpression &UrlStripRegExpr()
{
    static const QRegularExpression Expr(
        QStringLiteral("^(http://)?(www\\.)?(.*)"),
        QRegularExpression::CaseInsensitiveOption |
            QRegularExpression::DotMatchesEverythingOption);
    return Expr;
}

} // namespace

const QString &AppDir()
{
    return AppDirValue();
}

QString InitAppDir()
{
    const QString ExeDir = QCoreApplication::applicationDirPath();
    if (IsWritableDir(ExeDir)) {
        AppDirValue() = WithSeparator(ExeDir);
        return QStringLiteral("Program directory: %1").arg(AppDirValue());
    }
    const QString DataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(DataDir);
    AppDirValue() = WithSeparator(DataDir);
    return QStringLiteral("Program directory %1 is not writable; using %2")
        .arg(WithSeparator(ExeDir), AppDirValue());
}

void SetAppDir(const QString &Dir)
{
    QDir().mkpath(Dir);
    AppDirValue() = WithSeparator(Dir);
}

bool IsValidUrl(const QString &Text)
{
    return UrlRegExpr().match(Text).hasMatch();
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

QString FormatLogLine(const QTime &Time, const QString &Message, const QLocale &Locale)
{
    // Qt's long time format carries the time zone ("t"); the regional long time
    // format of the log is the time of day alone.
    QString Format = Locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression ZoneField(
        QStringLiteral("\\s*(?<![A-Za-z'])t+(?![A-Za-z'])"));
    Format = Format.replace(ZoneField, QString()).trimmed();
    if (Format.isEmpty())
        Format = QStringLiteral("HH:mm:ss");
    return QStringLiteral("%1     %2").arg(Locale.toString(Time, Format), Message);
}

QString FormatLogLine(const QString &Message)
{
    return FormatLogLine(QTime::currentTime(), Message, QLocale::system());
}

void SetLogSink(TLogSink Sink)
{
    LogSinkValue() = std::move(Sink);
}

void Log(const QString &Message)
{
    if (LogSinkValue())
        LogSinkValue()(FormatLogLine(Message));
}
