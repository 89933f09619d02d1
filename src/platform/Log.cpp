#include "platform/Log.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

TLogSink &LogSinkValue()
{
    static TLogSink Sink;
    return Sink;
}

} // namespace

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
