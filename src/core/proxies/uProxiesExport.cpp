#include "core/proxies/uProxiesExport.h"

#include "core/filters/GeoIP.h"
#include "core/proxies/uProxies.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <memory>

bool ParseListFormat(QStringView Text, TListFormat &Format)
{
    if (Text == u"txt")
        Format = TListFormat::Text;
    else if (Text == u"csv")
        Format = TListFormat::Csv;
    else if (Text == u"json")
        Format = TListFormat::Json;
    else
        return false;
    return true;
}

QString ListFormatName(TListFormat Format)
{
    switch (Format) {
    case TListFormat::Csv:
        return QStringLiteral("csv");
    case TListFormat::Json:
        return QStringLiteral("json");
    case TListFormat::Text:
        break;
    }
    return QStringLiteral("txt");
}

QString ListFormatSuffix(TListFormat Format)
{
    return u'.' + ListFormatName(Format);
}

namespace {

// "timed out" when every protocol tried failed alike, else each with its own
// ("http timed out, socks5 denied"); "-" when none failed.
QString FailureReasons(const TCheckVerdict &Verdict)
{
    QStringList Each;
    QString Same;
    bool Alike = true;
    for (const TCheckType Type : CheckTypeOrder) {
        const TProtocolVerdict &P = Verdict.Of(Type);
        if (!P.Tried || P.Works())
            continue;
        const QString Text = CheckFailureText(P.Failure);
        if (Each.isEmpty())
            Same = Text;
        Alike = Alike && Text == Same;
        Each.append(CheckTypeName(Type) + u' ' + Text);
    }
    if (Each.isEmpty())
        return QStringLiteral("-");
    return Alike && !Verdict.Works() ? Same : Each.join(QStringLiteral(", "));
}

} // namespace

QStringList CheckFields()
{
    return {QStringLiteral("proxy"),   QStringLiteral("host"),         QStringLiteral("port"),
            QStringLiteral("status"),  QStringLiteral("reasons"),      QStringLiteral("type"),
            QStringLiteral("latency"), QStringLiteral("anonymity"),    QStringLiteral("exit"),
            QStringLiteral("country"), QStringLiteral("exit_country"), QStringLiteral("http"),
            QStringLiteral("https"),   QStringLiteral("socks4"),       QStringLiteral("socks5")};
}

QString VerdictField(QStringView Key, const TCheckTarget &Target, const TCheckVerdict &Verdict,
                     const QString &ExitCountry)
{
    const bool Works = Verdict.Works();
    const QString None = QStringLiteral("-");
    if (Key == u"host")
        return QString::fromLatin1(Target.Host);
    if (Key == u"proxy")
        return QString::fromLatin1(CheckTargetText(Target));
    for (const TCheckType Type : CheckTypeOrder)
        if (Key == CheckTypeName(Type))
            return ProtocolStatusText(Verdict.Of(Type));
    if (Key == u"reasons")
        return FailureReasons(Verdict);
    if (Key == u"port")
        return QString::number(Target.Port);
    if (Key == u"status")
        return Works ? QStringLiteral("ok") : CheckFailureText(Verdict.Failure);
    if (Key == u"type")
        return Works ? CheckTypesText(Verdict.Types) : None;
    if (Key == u"latency")
        return Works ? QString::number(Verdict.LatencyMs) : None;
    if (Key == u"anonymity")
        return Works ? AnonymityText(Verdict.Anonymity) : None;
    if (Key == u"exit")
        return Works && Verdict.Exit ? ExitAddressText(Verdict.Exit) : None;
    if (Key == u"country" || Key == u"exit_country")
        return Works && Verdict.Exit && !ExitCountry.isEmpty() ? ExitCountry : None;
    return QString();
}

QString ExitCountryOf(TCountryDatabase *GeoIP, quint32 Exit)
{
    if (!GeoIP || !Exit)
        return QString();
    TGeoIPCountry Country;
    return GeoIP->GetCountryByNumber(Exit, Country) == 0 ? Country.Code : QStringLiteral("--");
}

QStringList ExportFields(bool Stored)
{
    QStringList Fields = {QStringLiteral("proxy"), QStringLiteral("host"), QStringLiteral("port")};
    if (Stored)
        Fields += {QStringLiteral("country"), QStringLiteral("from")};
    Fields += {QStringLiteral("status"),       QStringLiteral("reasons"),   QStringLiteral("type"),
               QStringLiteral("latency"),      QStringLiteral("anonymity"), QStringLiteral("exit"),
               QStringLiteral("exit_country"), QStringLiteral("http"),      QStringLiteral("https"),
               QStringLiteral("socks4"),       QStringLiteral("socks5")};
    return Fields;
}

// ------------------------------------------------------------ record writer

namespace {

// A cell is quoted when it holds what would break the row: the separator, a
// quote, a line end, or blanks at its ends that readers may trim.
void AppendCsvCell(QByteArray &Out, const QString &Value)
{
    const QByteArray Text = Value.toUtf8();
    const bool Quote = Text.contains(',') || Text.contains('"') || Text.contains('\n') ||
                       Text.contains('\r') || Text.startsWith(' ') || Text.endsWith(' ');
    if (!Quote) {
        Out += Text;
        return;
    }
    Out += '"';
    for (const char C : Text) {
        if (C == '"')
            Out += '"';
        Out += C;
    }
    Out += '"';
}

void AppendJsonString(QByteArray &Out, const QString &Value)
{
    static const char Hex[] = "0123456789abcdef";
    Out += '"';
    for (const char C : Value.toUtf8()) {
        const unsigned char U = static_cast<unsigned char>(C);
        switch (C) {
        case '"':
            Out += "\\\"";
            break;
        case '\\':
            Out += "\\\\";
            break;
        case '\n':
            Out += "\\n";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\t':
            Out += "\\t";
            break;
        default:
            if (U < 0x20) {
                Out += "\\u00";
                Out += Hex[U >> 4];
                Out += Hex[U & 15];
            } else {
                Out += C;
            }
        }
    }
    Out += '"';
}

// What closes a list of records: JSON's bracket, on a line of its own after
// the last record.
QByteArray RecordsEnd(TListFormat Format, bool Any)
{
    if (Format != TListFormat::Json)
        return QByteArray();
    return Any ? QByteArrayLiteral("\n]\n") : QByteArrayLiteral("]\n");
}

bool NumericField(const QString &Field)
{
    return Field == u"port" || Field == u"latency";
}

} // namespace

TRecordWriter::TRecordWriter(TListFormat Format, QStringList Fields)
    : FFormat(Format), FFields(std::move(Fields))
{
}

QByteArray TRecordWriter::Begin() const
{
    if (FFormat == TListFormat::Json)
        return QByteArrayLiteral("[");
    if (FFormat != TListFormat::Csv)
        return QByteArray();
    QByteArray Out;
    for (qsizetype I = 0; I < FFields.size(); ++I) {
        if (I > 0)
            Out += ',';
        AppendCsvCell(Out, FFields[I]);
    }
    Out += "\r\n";
    return Out;
}

// "--" is a country lookup that found nothing: JSON says so with null, as
// it does for every value that is not there.
static bool NoCountry(QStringView Field, QStringView Value)
{
    return Value == u"--" && (Field == u"country" || Field == u"exit_country");
}

QByteArray TRecordWriter::Record(const QStringList &Values)
{
    QByteArray Out;
    if (FFormat == TListFormat::Csv) {
        for (qsizetype I = 0; I < FFields.size(); ++I) {
            if (I > 0)
                Out += ',';
            AppendCsvCell(Out, Values.value(I));
        }
        Out += "\r\n";
    } else if (FFormat == TListFormat::Json) {
        Out += FFirst ? "\n  {" : ",\n  {";
        for (qsizetype I = 0; I < FFields.size(); ++I) {
            if (I > 0)
                Out += ", ";
            AppendJsonString(Out, FFields[I]);
            Out += ": ";
            const QString Value = Values.value(I);
            bool Number = false;
            if (Value.isNull() || NoCountry(FFields[I], Value))
                Out += "null";
            else if (NumericField(FFields[I]) && (Value.toULongLong(&Number), Number))
                Out += Value.toLatin1();
            else
                AppendJsonString(Out, Value);
        }
        Out += '}';
    } else {
        Out += Values.join(u' ').toUtf8() + "\r\n";
    }
    FFirst = false;
    return Out;
}

QByteArray TRecordWriter::End() const
{
    return RecordsEnd(FFormat, !FFirst);
}

// ------------------------------------------------------------ stored proxies

QStringList ExportValues(const TProxyData *Proxy, const TProxies &Store)
{
    // Asked for every row of a list of a million.
    static const QStringList Fields = ExportFields(true);
    QStringList Values;
    Values.reserve(Fields.size());
    TCheckTarget Target;
    Target.Host = Proxy->HostView().toString().toLatin1();
    Target.Port = Proxy->Port();
    const TCheckVerdict *Verdict = Store.Verdict(Proxy);
    const QString ExitCountry = Store.ExitCountry(Proxy);
    for (const QString &Field : Fields) {
        if (Field == u"country") {
            Values.append(Proxy->Country().isEmpty() ? QString() : Proxy->Country());
        } else if (Field == u"from") {
            Values.append(Proxy->From().isEmpty() ? QString() : Proxy->From());
        } else if (Field == u"proxy" || Field == u"host" || Field == u"port") {
            Values.append(VerdictField(Field, Target, TCheckVerdict(), QString()));
        } else if (!Verdict) {
            Values.append(QString());
        } else {
            const QString Text = VerdictField(Field, Target, *Verdict, ExitCountry);
            Values.append(Text == u"-" ? QString() : Text);
        }
    }
    return Values;
}

namespace {

// The records of Rows[First, Last) appended to Out. A list of a million is
// mostly never checked: the proxy's own fields are written directly and the
// verdict's empty fields are one piece of text, so such a row costs little.
void AppendRecords(QByteArray &Out, TListFormat Format, const std::vector<TProxyData *> &Rows,
                   size_t First, size_t Last, const TProxies &Store)
{
    static const QStringList Fields = ExportFields(true);
    // The verdict's fields follow the proxy's five.
    constexpr qsizetype OwnFields = 5;
    static const QByteArray NoVerdictCsv(Fields.size() - OwnFields, ',');
    static const QByteArray NoVerdictJson =
        ", \"" + Fields.mid(OwnFields).join(QStringLiteral("\": null, \"")).toLatin1() +
        "\": null}";
    const bool Csv = Format == TListFormat::Csv;
    for (size_t I = First; I < Last; ++I) {
        const TProxyData *P = Rows[I];
        const QLatin1StringView Host = P->HostView();
        const QByteArray Port = QByteArray::number(P->Port());
        const QString Country = P->Country();
        const QString &From = P->From();
        if (Csv) {
            Out.append(Host.data(), Host.size()).append(':').append(Port).append(',');
            Out.append(Host.data(), Host.size()).append(',').append(Port).append(',');
            AppendCsvCell(Out, Country);
            Out += ',';
            AppendCsvCell(Out, From);
        } else {
            Out += I == 0 ? "\n  {\"proxy\": \"" : ",\n  {\"proxy\": \"";
            Out.append(Host.data(), Host.size()).append(':').append(Port);
            Out.append("\", \"host\": \"").append(Host.data(), Host.size());
            Out.append("\", \"port\": ").append(Port).append(", \"country\": ");
            if (Country.isEmpty() || NoCountry(QStringLiteral("country"), Country))
                Out += "null";
            else
                AppendJsonString(Out, Country);
            Out += ", \"from\": ";
            if (From.isEmpty())
                Out += "null";
            else
                AppendJsonString(Out, From);
        }
        const TCheckVerdict *Verdict = Store.Verdict(P);
        if (!Verdict) {
            Out += Csv ? NoVerdictCsv + "\r\n" : NoVerdictJson;
            continue;
        }
        TCheckTarget Target;
        Target.Host = QByteArray(Host.data(), Host.size());
        Target.Port = P->Port();
        const QString ExitCountry = Store.ExitCountry(P);
        for (qsizetype F = OwnFields; F < Fields.size(); ++F) {
            const QString Text = VerdictField(Fields[F], Target, *Verdict, ExitCountry);
            const bool None =
                Text.isEmpty() || Text == u"-" || (!Csv && NoCountry(Fields[F], Text));
            if (Csv) {
                Out += ',';
                if (!None)
                    AppendCsvCell(Out, Text);
            } else {
                Out.append(", \"").append(Fields[F].toLatin1()).append("\": ");
                if (None)
                    Out += "null";
                else if (NumericField(Fields[F]))
                    Out += Text.toLatin1();
                else
                    AppendJsonString(Out, Text);
            }
        }
        Out += Csv ? "\r\n" : "}";
    }
}

QByteArray ExportRecords(TListFormat Format, const std::vector<TProxyData *> &Rows,
                         const TProxies &Store)
{
    QByteArray Out = TRecordWriter(Format, ExportFields(true)).Begin();
    AppendRecords(Out, Format, Rows, 0, Rows.size(), Store);
    return Out + RecordsEnd(Format, !Rows.empty());
}

// "host:port" and CR LF for each proxy that Take lets through.
template <typename TTake>
QByteArray HostPortLines(const std::vector<TProxyData *> &Rows, TTake Take)
{
    qsizetype Size = 0;
    for (const TProxyData *P : Rows)
        if (Take(P))
            Size += P->HostView().size() + 8;
    // One buffer for the whole list.
    QByteArray Data(Size, Qt::Uninitialized);
    char *Out = Data.data();
    for (const TProxyData *P : Rows) {
        if (!Take(P))
            continue;
        const QLatin1StringView Host = P->HostView();
        std::memcpy(Out, Host.data(), size_t(Host.size()));
        Out += Host.size();
        *Out++ = ':';
        char Digits[5];
        int N = 0;
        quint32 Port = P->Port();
        do {
            Digits[N++] = char('0' + Port % 10);
            Port /= 10;
        } while (Port != 0);
        while (N > 0)
            *Out++ = Digits[--N];
        *Out++ = '\r';
        *Out++ = '\n';
    }
    Data.truncate(Out - Data.constData());
    return Data;
}

} // namespace

QByteArray ExportText(const std::vector<TProxyData *> &Rows)
{
    return HostPortLines(Rows, [](const TProxyData *) { return true; });
}

QByteArray ExportCsv(const std::vector<TProxyData *> &Rows, const TProxies &Store)
{
    return ExportRecords(TListFormat::Csv, Rows, Store);
}

QByteArray ExportJson(const std::vector<TProxyData *> &Rows, const TProxies &Store)
{
    return ExportRecords(TListFormat::Json, Rows, Store);
}

QByteArray ExportRows(TListFormat Format, const std::vector<TProxyData *> &Rows,
                      const TProxies &Store)
{
    return Format == TListFormat::Text ? ExportText(Rows) : ExportRecords(Format, Rows, Store);
}

bool SaveRows(const QString &FileName, TListFormat Format, const std::vector<TProxyData *> &Rows,
              const TProxies &Store, QString *Error)
{
    if (Format == TListFormat::Text)
        return SaveFile(FileName, ExportText(Rows), Error);
    // Records of a million proxies run to hundreds of MB: they go out in
    // blocks rather than whole in memory.
    return WriteFile(
        FileName,
        [&](QIODevice &Out) {
            constexpr size_t Step = 8192;
            QByteArray Block = TRecordWriter(Format, ExportFields(true)).Begin();
            for (size_t First = 0; First < Rows.size(); First += Step) {
                AppendRecords(Block, Format, Rows, First, std::min(Rows.size(), First + Step),
                              Store);
                if (!WriteAll(Out, Block))
                    return false;
                Block.clear();
            }
            return WriteAll(Out, RecordsEnd(Format, !Rows.empty()));
        },
        Error);
}

QStringList ProtocolFileNames()
{
    QStringList Names;
    for (const TCheckType Type : CheckTypeOrder)
        Names.append(CheckTypeName(Type) + QStringLiteral(".txt"));
    return Names;
}

QByteArray ProtocolText(TCheckType Type, const std::vector<TProxyData *> &Rows,
                        const TProxies &Store)
{
    return HostPortLines(Rows, [&](const TProxyData *P) {
        const TCheckVerdict *V = Store.Verdict(P);
        return V && V->Of(Type).Works();
    });
}

bool SaveByProtocol(const QString &Folder, const std::vector<TProxyData *> &Rows,
                    const TProxies &Store, QString *Error, QStringList *Written)
{
    const QDir Dir(Folder);
    const QStringList Names = ProtocolFileNames();
    // All four are written to their temporary files first; only when every
    // one is whole do they replace the old ones.
    std::vector<std::unique_ptr<QSaveFile>> Files;
    for (int I = 0; I < CheckTypeCount; ++I) {
        const QString Path = Dir.filePath(Names[I]);
        auto File = std::make_unique<QSaveFile>(Path);
        const QByteArray Data = ProtocolText(CheckTypeOrder[I], Rows, Store);
        if (!File->open(QIODevice::WriteOnly) || !WriteAll(*File, Data)) {
            if (Error)
                *Error = QCoreApplication::translate("TProxiesExport", "Cannot write %1: %2")
                             .arg(QDir::toNativeSeparators(Path), File->errorString());
            for (auto &F : Files)
                F->cancelWriting();
            File->cancelWriting();
            return false;
        }
        Files.push_back(std::move(File));
    }
    QStringList Paths;
    for (auto &F : Files) {
        if (!F->commit()) {
            if (Error)
                *Error = QCoreApplication::translate("TProxiesExport", "Cannot write %1: %2")
                             .arg(QDir::toNativeSeparators(F->fileName()), F->errorString());
            return false;
        }
        Paths.append(F->fileName());
    }
    if (Written)
        *Written = Paths;
    return true;
}
