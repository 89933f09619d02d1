#pragma once

#include <QString>
#include <QTime>

#include <functional>

class QLocale;

// The log line: the time of day in the regional long time format, five spaces,
// the message.
QString FormatLogLine(const QTime &Time, const QString &Message, const QLocale &Locale);
QString FormatLogLine(const QString &Message);

// The core has no window: log lines go to whoever listens.
using TLogSink = std::function<void(const QString &Line)>;
void SetLogSink(TLogSink Sink);
void Log(const QString &Message);
