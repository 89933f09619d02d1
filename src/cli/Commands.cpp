#include "cli/Commands.h"

#include "platform/Files.h"
#include "platform/Version.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

QList<TCliCommand> &CliCommands()
{
    static QList<TCliCommand> Commands;
    return Commands;
}

TCliRegistration::TCliRegistration(const char *Name, const char *Usage,
                                   std::function<int(const QStringList &)> Run)
{
    CliCommands().append({QString::fromUtf8(Name), QString::fromUtf8(Usage), std::move(Run)});
}

namespace {

QString OutputError(int Errno)
{
    return QStringLiteral("cannot write standard output: %1").arg(qt_error_string(Errno));
}

// The name an argument gives when it looks like an option: "--threads=3"
// gives "threads", "-o" gives "o"; empty otherwise ("-" is standard input).
QString OptionName(const QString &Argument)
{
    if (!Argument.startsWith(u'-') || Argument.size() < 2)
        return QString();
    const qsizetype Start = Argument.startsWith(QLatin1String("--")) ? 2 : 1;
    const qsizetype End = Argument.indexOf(u'=');
    return Argument.mid(Start, End < 0 ? -1 : End - Start);
}

} // namespace

int ParseCommandLine(QCommandLineParser &Parser, const QList<QCommandLineOption> &Options,
                     const QString &Command, const QString &Usage, const QStringList &Args)
{
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    Parser.addOptions(Options);
    const QCommandLineOption Help = Parser.addHelpOption();
    const QCommandLineOption Version = Parser.addVersionOption();
    const auto UsageError = [&](const QString &Message) {
        CliError(QStringLiteral("%1: %2").arg(Command, Message));
        CliError(QStringLiteral("usage: vexlune-cli %1 (--help tells more)").arg(Usage));
        return ExitBadInput;
    };
    if (!Parser.parse(QStringList{QStringLiteral("vexlune-cli")} + Args))
        return UsageError(Parser.errorText());
    if (Parser.isSet(Help)) {
        // Qt's first line names the program only; ours names the command.
        QString Text = Parser.helpText();
        Text = QStringLiteral("usage: vexlune-cli ") + Usage + Text.mid(Text.indexOf(u'\n'));
        std::fputs(Text.toLocal8Bit().constData(), stdout);
        return ExitDone;
    }
    if (Parser.isSet(Version)) {
        std::printf("vexlune-cli %s\n", qPrintable(ProgramVersion()));
        return ExitDone;
    }
    // Qt takes the argument after a value option as its value, whatever it is.
    QStringList Known = Help.names() + Version.names() + QStringList{QStringLiteral("help-all")};
    for (const QCommandLineOption &Option : Options)
        Known += Option.names();
    const QStringList Names = Parser.optionNames();
    for (const QString &Name : Names) {
        const QStringList Values = Parser.values(Name);
        for (const QString &Value : Values) {
            const QString Other = OptionName(Value);
            if (!Other.isEmpty() && Known.contains(Other))
                return UsageError(QStringLiteral("%1%2 needs a value, not the option %3")
                                      .arg(Name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                                           Name, Value));
        }
    }
    return -1;
}

QString ProgressBar(qint64 Done, qint64 Total)
{
    constexpr int Width = 30;
    const int Filled = Total > 0 ? int(Done * Width / Total) : Width;
    return u'[' + QString(Filled, u'#') + QString(Width - Filled, u'-') + u']';
}

QString PrintableText(QStringView Text)
{
    QString Result = Text.toString();
    for (QChar &C : Result) {
        const char16_t U = C.unicode();
        // C0 and C1 controls, DEL, and the marks that turn the direction of
        // the text around.
        if (U < 0x20 || (U >= 0x7F && U <= 0x9F) || (U >= 0x202A && U <= 0x202E) ||
            (U >= 0x2066 && U <= 0x2069))
            C = u'?';
    }
    return Result;
}

void CliError(const QString &Message)
{
    std::fprintf(stderr, "vexlune-cli: %s\n", PrintableText(Message).toLocal8Bit().constData());
}

void OpenStandardDescriptors()
{
    for (const int Fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(Fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int Null = open("/dev/null", Fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (Null >= 0 && Null != Fd) {
            dup2(Null, Fd);
            close(Null);
        }
    }
}

bool WriteStandardOutput(QByteArrayView Data, QString *Error)
{
    // Whatever stdio holds goes first, so that the order stays.
    if (std::fflush(stdout) != 0) {
        if (Error)
            *Error = OutputError(errno);
        return false;
    }
    const char *Next = Data.data();
    qsizetype Left = Data.size();
    while (Left > 0) {
        const ssize_t Written = write(STDOUT_FILENO, Next, size_t(Left));
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0) {
            if (Error)
                *Error = OutputError(Written < 0 ? errno : ENOSPC);
            return false;
        }
        Next += Written;
        Left -= Written;
    }
    return true;
}

bool CanWriteStandardOutput(QString *Error)
{
    const int Flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (Flags == -1 || (Flags & O_ACCMODE) == O_RDONLY) {
        if (Error)
            *Error = OutputError(Flags == -1 ? errno : EBADF);
        return false;
    }
    return true;
}

bool FinishStandardOutput(QString *Error)
{
    if (std::fflush(stdout) != 0) {
        if (Error)
            *Error = OutputError(errno);
        return false;
    }
    // Closing a second descriptor of the same file reports what a network
    // file system could only tell on close, and keeps descriptor 1 taken.
    const int Copy = dup(STDOUT_FILENO);
    if (Copy >= 0 && close(Copy) != 0 && errno != EINTR) {
        if (Error)
            *Error = OutputError(errno);
        return false;
    }
    return true;
}

void ReleaseStandardOutput()
{
    std::fflush(stdout);
    const int Null = open("/dev/null", O_WRONLY);
    if (Null < 0)
        return;
    if (Null != STDOUT_FILENO) {
        dup2(Null, STDOUT_FILENO);
        close(Null);
    }
}

bool ReadListLines(const QString &Command, const QString &Name,
                   const std::function<void(const QByteArray &Line)> &Take)
{
    QFile Input;
    // Opening a pipe by name waits for a writer; standard input is "-".
    if (QString Why; Name != u"-" && QFileInfo::exists(Name) && !CheckRegularFile(Name, &Why)) {
        CliError(QStringLiteral("%1: cannot read %2: %3; give - to read standard input")
                     .arg(Command, Name, Why));
        return false;
    }
    const bool Opened = Name == u"-" ? Input.open(stdin, QIODevice::ReadOnly)
                                     : (Input.setFileName(Name), Input.open(QIODevice::ReadOnly));
    if (!Opened) {
        CliError(QStringLiteral("%1: cannot read %2: %3").arg(Command, Name, Input.errorString()));
        return false;
    }
    bool First = true;
    while (!Input.atEnd()) {
        QByteArray Line = Input.readLine();
        // Editors on some systems begin a UTF-8 file with a byte-order mark.
        if (std::exchange(First, false) && Line.startsWith("\xEF\xBB\xBF"))
            Line.remove(0, 3);
        const QByteArray Trimmed = Line.trimmed();
        if (!Trimmed.isEmpty() && !Trimmed.startsWith('#'))
            Take(Trimmed);
    }
    return true;
}

QString ListName(const QString &Name)
{
    return Name == u"-" ? QStringLiteral("standard input") : Name;
}
