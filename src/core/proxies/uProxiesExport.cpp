#include "core/proxies/uProxiesExport.h"

#include "core/filters/AsnDatabase.h"

#include "core/filters/GeoIP.h"
#include "core/proxies/uProxies.h"
#include "platform/Files.h"
#include "platform/FolderFiles.h"

#include <QCoreApplication>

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
    else if (Text == u"url")
        Format = TListFormat::Url;
    else if (Text == u"proxychains")
        Format = TListFormat::Proxychains;
    else if (Text == u"pac")
        Format = TListFormat::Pac;
    else
        return false;
    return true;
}

bool IsToolFormat(TListFormat Format)
{
    return Format == TListFormat::Url || Format == TListFormat::Proxychains ||
           Format == TListFormat::Pac;
}

QString ListFormatName(TListFormat Format)
{
    switch (Format) {
    case TListFormat::Csv:
        return QStringLiteral("csv");
    case TListFormat::Json:
        return QStringLiteral("json");
    case TListFormat::Url:
        return QStringLiteral("url");
    case TListFormat::Proxychains:
        return QStringLiteral("proxychains");
    case TListFormat::Pac:
        return QStringLiteral("pac");
    case TListFormat::Text:
        break;
    }
    return QStringLiteral("txt");
}

QString ListFormatSuffix(TListFormat Format)
{
    switch (Format) {
    case TListFormat::Url:
        return QStringLiteral(".txt");
    case TListFormat::Proxychains:
        return QStringLiteral(".conf");
    default:
        return u'.' + ListFormatName(Format);
    }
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
        const QString Text = FailureWithReason(P);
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

QStringList ProtocolFields()
{
    QStringList Fields;
    for (const TCheckType Type : CheckTypeOrder)
        for (const char *Part : {"_latency", "_anonymity", "_exit"})
            Fields.append(CheckTypeName(Type) + QLatin1StringView(Part));
    return Fields;
}

QStringList CheckFields()
{
    return QStringList{QStringLiteral("proxy"), QStringLiteral("host"), QStringLiteral("port"),
            QStringLiteral("status"),  QStringLiteral("reasons"),      QStringLiteral("type"),
            QStringLiteral("latency"), QStringLiteral("anonymity"),    QStringLiteral("exit"),
            QStringLiteral("country"), QStringLiteral("exit_country"), QStringLiteral("http"),
            QStringLiteral("https"),   QStringLiteral("socks4"),       QStringLiteral("socks5"),
            QStringLiteral("exit_asn"), QStringLiteral("exit_org")} +
           ProtocolFields();
}

const TAsnInfo *ExitNetworkOf(const TAsnDatabase *Networks, quint32 Exit, TAsnInfo &Info)
{
    if (!Networks || !Exit)
        return nullptr;
    if (Networks->LookupNumber(Exit, Info) != grFound)
        Info = TAsnInfo();
    return &Info;
}

QString VerdictField(QStringView Key, const TCheckTarget &Target, const TCheckVerdict &Verdict,
                     const QString &ExitCountry, const TAsnInfo *ExitNetwork)
{
    const bool Works = Verdict.Works();
    const QString None = QStringLiteral("-");
    if (Key == u"host")
        return QString::fromLatin1(Target.Host);
    if (Key == u"proxy")
        return QString::fromLatin1(CheckTargetText(Target));
    for (const TCheckType Type : CheckTypeOrder) {
        const QString Name = CheckTypeName(Type);
        if (!Key.startsWith(Name))
            continue;
        const QStringView Part = Key.sliced(Name.size());
        const TProtocolVerdict &P = Verdict.Of(Type);
        if (Part.isEmpty())
            return ProtocolStatusText(P);
        // Each working protocol's own truth beside the summary's.
        if (Part == u"_latency")
            return P.Works() ? QString::number(P.LatencyMs) : None;
        if (Part == u"_anonymity")
            return P.Works() ? AnonymityText(P.Anonymity) : None;
        if (Part == u"_exit")
            return P.Works() && P.Exit ? ExitAddressText(P.Exit) : None;
    }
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
        return Works ? SummaryAnonymityText(Verdict) : None;
    if (Key == u"exit")
        return Works && Verdict.Exit ? SummaryExitText(Verdict) : None;
    if (Key == u"country" || Key == u"exit_country")
        return Works && Verdict.Exit && !ExitCountry.isEmpty() ? ExitCountry : None;
    if (Key == u"exit_asn")
        return Works && Verdict.Exit && ExitNetwork
                   ? (ExitNetwork->Number ? ExitNetwork->NumberText() : QStringLiteral("--"))
                   : None;
    if (Key == u"exit_org")
        return Works && Verdict.Exit && ExitNetwork && !ExitNetwork->Organisation.isEmpty()
                   ? ExitNetwork->Organisation
                   : None;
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
        Fields += {QStringLiteral("country"), QStringLiteral("from"), QStringLiteral("user"),
                   QStringLiteral("password")};
    Fields += {QStringLiteral("status"),       QStringLiteral("reasons"),   QStringLiteral("type"),
               QStringLiteral("latency"),      QStringLiteral("anonymity"), QStringLiteral("exit"),
               QStringLiteral("exit_country"), QStringLiteral("http"),      QStringLiteral("https"),
               QStringLiteral("socks4"),       QStringLiteral("socks5")};
    Fields += ProtocolFields();
    // Last, so that lists written before network data keep their columns'
    // places.
    if (Stored)
        Fields += NetworkFields();
    return Fields;
}

QStringList NetworkFields()
{
    return {QStringLiteral("asn"), QStringLiteral("org"), QStringLiteral("exit_asn"), QStringLiteral("exit_org")};
}

QString NetworkField(QStringView Key, const TProxyData *Proxy, const TProxies &Store)
{
    if (Key == u"asn")
        return Proxy->Asn();
    if (Key == u"org")
        return Proxy->Organisation();
    const TCheckVerdict *Verdict = Store.Verdict(Proxy);
    if (!Verdict || !Verdict->Works() || !Verdict->Exit)
        return QString();
    const quint16 Exit = Store.ExitNetworkId(Proxy);
    if (Key == u"exit_asn")
        return TProxyData::NetworkAsn(Exit);
    if (Key == u"exit_org")
        return TProxyData::NetworkOrganisation(Exit);
    return QString();
}

// ------------------------------------------------------------ record writer

namespace {

// A cell is quoted when it holds what would break the row: the separator, a
// quote, a line end, or blanks at its ends that readers may trim. A cell a
// spreadsheet would run as a formula (= + - @ first) gets a leading ',
// all but the "--" of a country no lookup found.
void AppendCsvCell(QByteArray &Out, const QString &Value)
{
    QByteArray Text = Value.toUtf8();
    if (!Text.isEmpty() && (Text[0] == '=' || Text[0] == '+' || Text[0] == '-' || Text[0] == '@') &&
        Text != "--")
        Text.prepend('\'');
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

// "--" is a country or network lookup that found nothing: JSON says so with
// null, as it does for every value that is not there.
static bool NoCountry(QStringView Field, QStringView Value)
{
    return Value == u"--" && (Field == u"country" || Field == u"exit_country" || Field == u"asn" ||
                              Field == u"org" || Field == u"exit_asn" || Field == u"exit_org");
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

TCheckTarget StoredTarget(const TProxyData *Proxy, const TProxies &Store)
{
    TCheckTarget Target;
    Target.Host = QByteArray(Proxy->HostView().data(), Proxy->HostView().size());
    Target.Port = Proxy->Port();
    if (const TProxyCredentials *C = Store.Credentials(Proxy)) {
        Target.User = C->User;
        Target.Password = C->Password;
        Target.CredentialsAfter = C->After;
    }
    return Target;
}

QStringList ExportValues(const TProxyData *Proxy, const TProxies &Store)
{
    // Asked for every row of a list of a million.
    static const QStringList Fields = ExportFields(true);
    static const QStringList Networks = NetworkFields();
    QStringList Values;
    Values.reserve(Fields.size());
    TCheckTarget Target = StoredTarget(Proxy, Store);
    const TCheckVerdict *Verdict = Store.Verdict(Proxy);
    const QString ExitCountry = Store.ExitCountry(Proxy);
    for (const QString &Field : Fields) {
        if (Field == u"country") {
            Values.append(Proxy->Country().isEmpty() ? QString() : Proxy->Country());
        } else if (Networks.contains(Field)) {
            const QString Text = NetworkField(Field, Proxy, Store);
            Values.append(Text.isEmpty() ? QString() : Text);
        } else if (Field == u"from") {
            Values.append(Proxy->From().isEmpty() ? QString() : Proxy->From());
        } else if (Field == u"user" || Field == u"password") {
            const QByteArray &Text = Field == u"user" ? Target.User : Target.Password;
            Values.append(Target.User.isEmpty() ? QString() : QString::fromLatin1(Text));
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
    // The verdict's fields follow the proxy's seven; the network's four end
    // the record.
    constexpr qsizetype OwnFields = 7;
    static const QStringList Networks = NetworkFields();
    static const qsizetype VerdictEnd = Fields.size() - Networks.size();
    static const QByteArray NoVerdictCsv(VerdictEnd - OwnFields, ',');
    static const QByteArray NoVerdictJson =
        ", \"" + Fields.mid(OwnFields, VerdictEnd - OwnFields).join(QStringLiteral("\": null, \"")).toLatin1() +
        "\": null";
    const auto AppendNetwork = [&](const TProxyData *P) {
        for (const QString &Field : Networks) {
            const QString Text = NetworkField(Field, P, Store);
            if (Format == TListFormat::Csv) {
                Out += ',';
                AppendCsvCell(Out, Text);
            } else {
                Out.append(", \"").append(Field.toLatin1()).append("\": ");
                if (Text.isEmpty() || NoCountry(Field, Text))
                    Out += "null";
                else
                    AppendJsonString(Out, Text);
            }
        }
        Out += Format == TListFormat::Csv ? "\r\n" : "}";
    };
    const bool Csv = Format == TListFormat::Csv;
    for (size_t I = First; I < Last; ++I) {
        const TProxyData *P = Rows[I];
        const QLatin1StringView Host = P->HostView();
        const QByteArray Port = QByteArray::number(P->Port());
        const QString Country = P->Country();
        const QString &From = P->From();
        const TProxyCredentials *C = Store.Credentials(P);
        // The proxy as its list wrote it, credentials and all.
        QByteArray Proxy;
        if (C)
            Proxy = CheckTargetText(StoredTarget(P, Store));
        else
            Proxy.append(Host.data(), Host.size()).append(':').append(Port);
        if (Csv) {
            if (C)
                AppendCsvCell(Out, QString::fromLatin1(Proxy));
            else
                Out += Proxy;
            Out += ',';
            Out.append(Host.data(), Host.size()).append(',').append(Port).append(',');
            AppendCsvCell(Out, Country);
            Out += ',';
            AppendCsvCell(Out, From);
            Out += ',';
            if (C) {
                AppendCsvCell(Out, QString::fromLatin1(C->User));
                Out += ',';
                AppendCsvCell(Out, QString::fromLatin1(C->Password));
            } else {
                Out += ',';
            }
        } else {
            Out += I == 0 ? "\n  {\"proxy\": " : ",\n  {\"proxy\": ";
            AppendJsonString(Out, QString::fromLatin1(Proxy));
            Out.append(", \"host\": \"").append(Host.data(), Host.size());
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
            if (C) {
                Out += ", \"user\": ";
                AppendJsonString(Out, QString::fromLatin1(C->User));
                Out += ", \"password\": ";
                AppendJsonString(Out, QString::fromLatin1(C->Password));
            } else {
                Out += ", \"user\": null, \"password\": null";
            }
        }
        const TCheckVerdict *Verdict = Store.Verdict(P);
        if (!Verdict) {
            Out += Csv ? NoVerdictCsv : NoVerdictJson;
            AppendNetwork(P);
            continue;
        }
        const TCheckTarget Target = StoredTarget(P, Store);
        const QString ExitCountry = Store.ExitCountry(P);
        for (qsizetype F = OwnFields; F < VerdictEnd; ++F) {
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
        AppendNetwork(P);
    }
}

QByteArray ExportRecords(TListFormat Format, const std::vector<TProxyData *> &Rows,
                         const TProxies &Store)
{
    QByteArray Out = TRecordWriter(Format, ExportFields(true)).Begin();
    AppendRecords(Out, Format, Rows, 0, Rows.size(), Store);
    return Out + RecordsEnd(Format, !Rows.empty());
}

// The line of one proxy without its end: the credentials its list gave, in
// that list's form, around host:port. Out has room for LineLength.
char *PutProxyLine(char *Out, const TProxyData *P, const TProxyCredentials *C)
{
    const auto Put = [&Out](const QByteArray &Text) {
        std::memcpy(Out, Text.constData(), size_t(Text.size()));
        Out += Text.size();
    };
    if (C && !C->After) {
        Put(C->User);
        if (!C->Password.isEmpty()) {
            *Out++ = ':';
            Put(C->Password);
        }
        *Out++ = '@';
    }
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
    if (C && C->After) {
        *Out++ = ':';
        Put(C->User);
        *Out++ = ':';
        Put(C->Password);
    }
    return Out;
}

qsizetype LineLength(const TProxyData *P, const TProxyCredentials *C)
{
    return P->HostView().size() + 6 + (C ? C->User.size() + C->Password.size() + 2 : 0);
}

// "host:port" and CR LF for each proxy that Take lets through; with the
// credentials its list gave, in that list's form, when Store has them.
template <typename TTake>
QByteArray HostPortLines(const std::vector<TProxyData *> &Rows, const TProxies *Store, TTake Take)
{
    const auto CredentialsOf = [Store](const TProxyData *P) {
        return Store ? Store->Credentials(P) : nullptr;
    };
    qsizetype Size = 0;
    for (const TProxyData *P : Rows)
        if (Take(P))
            Size += LineLength(P, CredentialsOf(P)) + 2;
    // One buffer for the whole list.
    QByteArray Data(Size, Qt::Uninitialized);
    char *Out = Data.data();
    for (const TProxyData *P : Rows) {
        if (!Take(P))
            continue;
        Out = PutProxyLine(Out, P, CredentialsOf(P));
        *Out++ = '\r';
        *Out++ = '\n';
    }
    Data.truncate(Out - Data.constData());
    return Data;
}

} // namespace

bool StreamText(const std::vector<TProxyData *> &Rows, bool ShownOnly, QByteArrayView LineEnd,
                const std::function<bool(QByteArrayView)> &Put, const TProxies *Store)
{
    // One block, reused; a line is at most its credentials, a host, a port
    // and the end.
    constexpr qsizetype BlockSize = 64 * 1024;
    const auto Block = std::make_unique_for_overwrite<char[]>(size_t(BlockSize));
    char *const Begin = Block.get();
    char *Out = Begin;
    for (const TProxyData *P : Rows) {
        if (ShownOnly && !P->Shown())
            continue;
        const TProxyCredentials *C = Store ? Store->Credentials(P) : nullptr;
        const qsizetype Line = LineLength(P, C) + LineEnd.size();
        if (Out - Begin + Line > BlockSize) {
            if (Out > Begin && !Put(QByteArrayView(Begin, Out - Begin)))
                return false;
            Out = Begin;
            // A line longer than a block goes alone.
            if (Line > BlockSize) {
                QByteArray Long(Line, Qt::Uninitialized);
                char *End = PutProxyLine(Long.data(), P, C);
                std::memcpy(End, LineEnd.data(), size_t(LineEnd.size()));
                Long.truncate(End + LineEnd.size() - Long.constData());
                if (!Put(Long))
                    return false;
                continue;
            }
        }
        Out = PutProxyLine(Out, P, C);
        std::memcpy(Out, LineEnd.data(), size_t(LineEnd.size()));
        Out += LineEnd.size();
    }
    return Out == Begin || Put(QByteArrayView(Begin, Out - Begin));
}

QByteArray ExportText(const std::vector<TProxyData *> &Rows, const TProxies *Store)
{
    return HostPortLines(Rows, Store, [](const TProxyData *) { return true; });
}

QByteArray ExportCsv(const std::vector<TProxyData *> &Rows, const TProxies &Store)
{
    return ExportRecords(TListFormat::Csv, Rows, Store);
}

QByteArray ExportJson(const std::vector<TProxyData *> &Rows, const TProxies &Store)
{
    return ExportRecords(TListFormat::Json, Rows, Store);
}

namespace {

// One way to reach a proxy, as the tool forms write it.
struct TToolEntry
{
    const TProxyData *Proxy;
    TCheckType Type; // http stands for https too
    quint32 LatencyMs;
};

// Each protocol a proxy works over, https folded into http; a proxy never
// checked as http.
// With Tunnels, http only for a proxy that worked over https: a tool that
// tunnels every connection needs CONNECT.
std::vector<TToolEntry> ToolEntries(const std::vector<TProxyData *> &Rows, const TProxies &Store,
                                    bool WorkingOnly, bool Tunnels = false)
{
    std::vector<TToolEntry> Entries;
    for (const TProxyData *P : Rows) {
        const TCheckVerdict *V = Store.Verdict(P);
        if (!V) {
            if (!WorkingOnly)
                Entries.push_back({P, ctHttp, 0});
            continue;
        }
        size_t Http = SIZE_MAX;
        for (const TCheckType Type : CheckTypeOrder) {
            const TProtocolVerdict &Of = V->Of(Type);
            if (!Of.Works() || (Tunnels && Type == ctHttp))
                continue;
            const bool IsHttp = Type == ctHttp || Type == ctHttps;
            if (IsHttp && Http != SIZE_MAX) {
                Entries[Http].LatencyMs = std::min(Entries[Http].LatencyMs, Of.LatencyMs);
                continue;
            }
            if (IsHttp)
                Http = Entries.size();
            Entries.push_back({P, IsHttp ? ctHttp : Type, Of.LatencyMs});
        }
    }
    return Entries;
}

// A host with a colon is an IPv6 address: bracketed where a port follows.
QByteArray HostWithPort(const TProxyData *P)
{
    const QLatin1StringView Host = P->HostView();
    QByteArray Out;
    if (Host.contains(u':') && !Host.startsWith(u'['))
        Out.append('[').append(Host.data(), Host.size()).append(']');
    else
        Out.append(Host.data(), Host.size());
    return Out.append(':').append(QByteArray::number(P->Port()));
}

// proxychains reads the address without brackets.
QByteArray BareHost(const TProxyData *P)
{
    QLatin1StringView Host = P->HostView();
    if (Host.startsWith(u'[') && Host.endsWith(u']'))
        Host = Host.sliced(1, Host.size() - 2);
    return QByteArray(Host.data(), Host.size());
}

} // namespace

QByteArray ExportUrls(const std::vector<TProxyData *> &Rows, const TProxies &Store)
{
    QByteArray Out;
    for (const TToolEntry &E : ToolEntries(Rows, Store, false)) {
        Out += CheckTypeName(E.Type).toLatin1() + "://";
        if (const TProxyCredentials *C = Store.Credentials(E.Proxy)) {
            Out += C->User.toPercentEncoding();
            if (!C->Password.isEmpty())
                Out += ':' + C->Password.toPercentEncoding();
            Out += '@';
        }
        Out += HostWithPort(E.Proxy) + '\n';
    }
    return Out;
}

QByteArray ExportProxychains(const std::vector<TProxyData *> &Rows, const TProxies &Store)
{
    // One proxy of the list per connection, not a chain through all.
    QByteArray Out = "random_chain\nchain_len = 1\nquiet_mode\n"
                     "tcp_read_time_out 15000\ntcp_connect_time_out 8000\n\n[ProxyList]\n";
    for (const TToolEntry &E : ToolEntries(Rows, Store, false, true)) {
        Out += CheckTypeName(E.Type).toLatin1() + ' ' + BareHost(E.Proxy) + ' ' +
               QByteArray::number(E.Proxy->Port());
        // Its words are split at blanks: credentials holding one cannot be
        // written, and the proxy goes without them.
        if (const TProxyCredentials *C = Store.Credentials(E.Proxy)) {
            const auto Plain = [](const QByteArray &Text) {
                return !Text.isEmpty() && std::none_of(Text.cbegin(), Text.cend(), [](char Ch) {
                    return uchar(Ch) <= ' ' || Ch == '#';
                });
            };
            if (Plain(C->User) && (C->Password.isEmpty() || Plain(C->Password))) {
                Out += ' ' + C->User;
                if (!C->Password.isEmpty())
                    Out += ' ' + C->Password;
            }
        }
        Out += '\n';
    }
    return Out;
}

QByteArray ExportPac(const std::vector<TProxyData *> &Rows, const TProxies &Store, bool DirectLast)
{
    std::vector<TToolEntry> Entries = ToolEntries(Rows, Store, true);
    std::stable_sort(Entries.begin(), Entries.end(), [](const TToolEntry &A, const TToolEntry &B) {
        return A.LatencyMs < B.LatencyMs;
    });
    QByteArrayList Each;
    for (const TToolEntry &E : Entries) {
        const char *Kind = E.Type == ctSocks5   ? "SOCKS5 "
                           : E.Type == ctSocks4 ? "SOCKS "
                                                          : "PROXY ";
        Each.append(Kind + HostWithPort(E.Proxy));
    }
    if (DirectLast)
        Each.append("DIRECT");
    // Hosts are names and addresses: nothing in them needs escaping in a
    // JavaScript string, but a stray quote or backslash must not end it.
    QByteArray List = Each.join("; ");
    List.replace('\\', "\\\\").replace('"', "\\\"");
    return "// Proxies that worked, fastest first.\n"
           "function FindProxyForURL(url, host) {\n"
           "    return \"" + List + "\";\n"
           "}\n";
}

QByteArray ExportRows(TListFormat Format, const std::vector<TProxyData *> &Rows,
                      const TProxies &Store, bool DirectLast)
{
    switch (Format) {
    case TListFormat::Text:
        return ExportText(Rows, &Store);
    case TListFormat::Url:
        return ExportUrls(Rows, Store);
    case TListFormat::Proxychains:
        return ExportProxychains(Rows, Store);
    case TListFormat::Pac:
        return ExportPac(Rows, Store, DirectLast);
    case TListFormat::Csv:
    case TListFormat::Json:
        break;
    }
    return ExportRecords(Format, Rows, Store);
}

bool PutRecords(TListFormat Format, const std::vector<TProxyData *> &Rows, const TProxies &Store,
                const std::function<bool(const QByteArray &)> &Put, bool DirectLast)
{
    // A line or two per proxy: small enough to go whole.
    if (IsToolFormat(Format))
        return Put(ExportRows(Format, Rows, Store, DirectLast));
    // Records of a million proxies run to hundreds of MB: they go out in
    // blocks rather than whole in memory.
    constexpr size_t Step = RecordsPerBlock;
    QByteArray Block = TRecordWriter(Format, ExportFields(true)).Begin();
    for (size_t First = 0; First < Rows.size(); First += Step) {
        AppendRecords(Block, Format, Rows, First, std::min(Rows.size(), First + Step), Store);
        if (!Put(Block))
            return false;
        Block.clear();
    }
    return Put(Block + RecordsEnd(Format, !Rows.empty()));
}

bool SaveRows(const QString &FileName, TListFormat Format, const std::vector<TProxyData *> &Rows,
              const TProxies &Store, QString *Error, bool DirectLast)
{
    if (Format == TListFormat::Text)
        return WriteFile(
            FileName,
            [&](QIODevice &Out) {
                return StreamText(
                    Rows, false, "\r\n", [&Out](QByteArrayView Block) { return WriteAll(Out, Block); },
                    &Store);
            },
            Error);
    return WriteFile(
        FileName,
        [&](QIODevice &Out) {
            return PutRecords(
                Format, Rows, Store, [&Out](const QByteArray &Block) { return WriteAll(Out, Block); },
                DirectLast);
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
    return HostPortLines(Rows, &Store, [&](const TProxyData *P) {
        const TCheckVerdict *V = Store.Verdict(P);
        return V && V->Of(Type).Works();
    });
}

bool SaveByProtocol(const QString &Folder, const std::vector<TProxyData *> &Rows,
                    const TProxies &Store, QString *Error, QStringList *Written)
{
    const QStringList Names = ProtocolFileNames();
    QList<TFolderFile> Files;
    for (int I = 0; I < CheckTypeCount; ++I)
        Files.append({Names[I], ProtocolText(CheckTypeOrder[I], Rows, Store)});
    // A chosen folder may hold links planted by others: the files are
    // reached through the folder and never through a link.
    return SaveFilesInFolder(Folder.isEmpty() ? QStringLiteral(".") : Folder, Files, Error,
                             Written);
}
