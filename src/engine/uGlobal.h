#pragma once

#include <QString>
#include <QTime>

#include <functional>

class QLocale;

// The program directory with a trailing separator. Every file the program
// keeps is found under it.
const QString &AppDir();
// Fixes AppDir: the executable's directory, or the per-user data directory when
// that one is not writable. Needs a QCoreApplication. Returns a line for the log.
QString InitAppDir();
// For tests and the command line: use Dir (created when missing) as AppDir.
void SetAppDir(const QString &Dir);

bool IsValidUrl(const QString &Text);
QString StripUrl(const QString &Text);
QString UrlToFileName(const QString &Text);
int CompareInt(qint32 A, qint32 B);
QString TrimTrailingLineBreak(const QString &Text);

// Case-insensitive comparison by the user's locale, for the views' text
// columns. The collator is for the user-interface thread alone and follows the
// locale, also when the program changes it.
class QCollator;
QCollator &LocaleCollator();
// The C locale has no collation: its sort keys would keep letter case apart,
// so callers compare case-insensitively by code point there.
bool PlainCollation();
int CompareTextLocale(QStringView A, QStringView B);

// The log line: the time of day in the regional long time format, five spaces,
// the message.
QString FormatLogLine(const QTime &Time, const QString &Message, const QLocale &Locale);
QString FormatLogLine(const QString &Message);

// The core has no window: log lines go to whoever listens.
using TLogSink = std::function<void(const QString &Line)>;
void SetLogSink(TLogSink Sink);
void Log(const QString &Message);

inline QString ProgramVersion()
{
    return QStringLiteral("v0.6");
}
