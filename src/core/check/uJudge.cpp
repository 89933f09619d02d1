/*
 * Turns a judge's answer into a TJudgeEcho. ReadJudgeEcho reads a body that opens with a brace or
 * bracket as JSON and anything else, or JSON that does not parse, line by line. Both ways
 * normalise names and hand fields to TReader::Field, which sets the flags and builds Shape, a list
 * of what the answer contained with varying values left out; a JSON query container only sets
 * HasToken. The direct answer is meant to go through JudgeAnswerProblem, and its Shape is then the
 * measure for proxied answers in EchoTampered. FirstIPv4 does the address search for all of it.
 */
#include "core/check/uJudge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

// Compares ASCII codes, so it takes a char of any value, negative ones included, and does not
// depend on the locale.
bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

// Names as the judge's server variables spell them, without "HTTP_".
constexpr std::array<const char *, 16> ProxyHeaderNames = {"VIA",
                                                           "X_FORWARDED_FOR",
                                                           "FORWARDED",
                                                           "X_FORWARDED",
                                                           "FORWARDED_FOR",
                                                           "X_REAL_IP",
                                                           "CLIENT_IP",
                                                           "X_CLIENT_IP",
                                                           "X_PROXY_ID",
                                                           "FORWARDED_FOR_IP",
                                                           "X_ORIGINATING_IP",
                                                           "X_CLUSTER_CLIENT_IP",
                                                           "TRUE_CLIENT_IP",
                                                           "X_TINYPROXY",
                                                           "XROXY_CONNECTION",
                                                           "PROXY_CONNECTION"};

// The field that holds the address the judge saw.
constexpr std::array<const char *, 3> AddressNames = {"REMOTE_ADDR", "REMOTEADDR", "ORIGIN"};

// Fields that echo the request's address or query: where the token belongs.
constexpr std::array<const char *, 16> QueryNames = {"REQUEST_URI",
                                                     "QUERY_STRING",
                                                     "URL",
                                                     "URI",
                                                     "SCRIPT_URI",
                                                     "REDIRECT_URL",
                                                     "REDIRECT_QUERY_STRING",
                                                     "REQUEST_LINE",
                                                     "THE_REQUEST",
                                                     "ARGS",
                                                     "QUERY",
                                                     "PATH_INFO",
                                                     "FULL_URL",
                                                     "PATH",
                                                     "RAW_URL",
                                                     "ORIGINAL_URL"};

// Items that repeat what the check itself sent or name the judge: the user's
// address there says nothing about the proxy.
constexpr std::array<const char *, 4> RequestItems = {"HOST", "SERVER_ADDR", "SERVER_NAME",
                                                      "SERVER_PORT"};

// JSON members that hold the request's headers, and its query.
constexpr std::array<const char *, 4> HeaderContainers = {"HEADERS", "REQUEST_HEADERS",
                                                          "HTTP_HEADERS", "HEADER"};
// Consulted only for members that hold an object or array. ARGS and QUERY stand in QueryNames as
// well, so a judge that gives them as one plain string still has its token found.
constexpr std::array<const char *, 5> QueryContainers = {"ARGS", "QUERY", "PARAMS", "QUERY_PARAMS",
                                                         "GET"};

// The comparison is exact and case-sensitive, so Name must have gone through NormalName first:
// "X-Real-IP" matches nothing, X_REAL_IP does.
bool OneOf(const QByteArray &Name, const auto &Names)
{
    return std::any_of(std::begin(Names), std::end(Names),
                       [&](const char *N) { return Name == N; });
}

struct TName
{
    QByteArray Name;   // upper case, '_' for '-', without the server's "HTTP_"
    bool Http = false; // it had "HTTP_": a request header as a server variable
};

// "  \"X-Forwarded-For\"" gives X_FORWARDED_FOR.
TName NormalName(QByteArrayView Raw)
{
    TName N;
    N.Name = Raw.trimmed().toByteArray();
    while (!N.Name.isEmpty() &&
           (N.Name.front() == '"' || N.Name.front() == '\'' || N.Name.front() == '{'))
        N.Name.remove(0, 1);
    while (!N.Name.isEmpty() && (N.Name.back() == '"' || N.Name.back() == '\''))
        N.Name.chop(1);
    N.Name = N.Name.trimmed().toUpper();
    N.Name.replace('-', '_');
    // Hyphens are already underscores here, so "Http-Via" loses its prefix as well. A bare "HTTP_"
    // is left as it is, because removing the prefix would leave an empty name.
    if (N.Name.startsWith("HTTP_") && N.Name.size() > 5) {
        N.Name.remove(0, 5);
        N.Http = true;
    }
    return N;
}

// A field's name is one word of a header's or a variable's letters; anything
// else before a colon or an equals sign is prose or markup.
bool IsFieldName(QByteArrayView Name)
{
    if (Name.isEmpty() || Name.size() > 64)
        return false;
    return std::all_of(Name.begin(), Name.end(), [](char C) {
        return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || IsDigit(C) || C == '_' ||
               C == '-' || C == '.';
    });
}

// "GET /?a=1 HTTP/1.1": a judge that echoes the request as it came.
bool IsRequestLine(QByteArrayView Line)
{
    qsizetype I = 0;
    while (I < Line.size() && Line[I] >= 'A' && Line[I] <= 'Z')
        ++I;
    if (I == 0 || I >= Line.size() || Line[I] != ' ')
        return false;
    const qsizetype Version = Line.lastIndexOf(" HTTP/");
    return Version > I;
}

// The kind decides which flags a field may set and whether it enters the shape: fkHeader leaves no
// trace there, the other three do.
enum TFieldKind : quint8 { fkOther, fkAddress, fkHeader, fkQuery };

// Made for a single body: the flags in Echo only ever go from false to true and Shape only grows,
// so a second body read by the same object would mix with the first.
class TReader
{
public:
    TReader(const QByteArray &Token, quint32 Own) : FToken(Token), FOwn(Own) {}

    TJudgeEcho Echo;

    void ReadLines(const QByteArray &Body);
    void ReadJson(const QJsonDocument &Document);

private:
    void Line(QByteArrayView Line);
    void Field(TFieldKind Kind, const QByteArray &Name, QByteArrayView Value,
               const QByteArray &ShapeName);
    void Walk(const QJsonValue &Value, const QByteArray &Path, int Depth);
    void WalkHeaders(const QJsonValue &Value, int Depth);
    void WalkQuery(const QJsonValue &Value, int Depth);
    void Header(const QString &Name, const QJsonValue &Value);
    bool HasToken(QByteArrayView Value) const
    {
        // An empty token is contained in every value, so without the first test any query or
        // header field would seem to prove the echo.
        return !FToken.isEmpty() && Value.contains(QByteArrayView(FToken));
    }
    void LookForOwn(QByteArrayView Value);
    QByteArray Masked(QByteArrayView Line) const;

    // Kept as a reference, so the token must outlive the reader.
    const QByteArray &FToken;
    quint32 FOwn;
};

// Deeper than any judge nests its answer; a hostile page ends here.
constexpr int MaxJsonDepth = 16;

// The order of the tests matters. HTTP_REMOTE_ADDR is a header somebody sent, not what the server
// saw, so it must not pass as the address. An unknown name is judged by its separator: "Accept: x"
// is a header, "SERVER_SOFTWARE = x" is not.
TFieldKind KindOf(const TName &N, bool HeaderSeparator)
{
    if (OneOf(N.Name, AddressNames) && !N.Http)
        return fkAddress;
    if (N.Http || OneOf(N.Name, ProxyHeaderNames))
        return fkHeader;
    if (OneOf(N.Name, QueryNames))
        return fkQuery;
    return HeaderSeparator ? fkHeader : fkOther;
}

// Flattens a value to text that can be searched for the token and for addresses. Null and
// undefined give an empty text.
QByteArray TextOf(const QJsonValue &Value)
{
    switch (Value.type()) {
    case QJsonValue::String:
        return Value.toString().toUtf8();
    case QJsonValue::Double:
        // Seventeen significant digits keep a double exact, and a whole number such as 8080 stays
        // "8080".
        return QByteArray::number(Value.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return Value.toBool() ? "true" : "false";
    case QJsonValue::Array: {
        QByteArray Text;
        const QJsonArray Items = Value.toArray();
        for (const QJsonValue &Item : Items) {
            if (!Text.isEmpty())
                Text += ", ";
            // Containers inside a list add nothing but their separator, so the recursion goes no
            // deeper than one level: ["a", {}, "b"] becomes "a, , b".
            Text += Item.isArray() || Item.isObject() ? QByteArray() : TextOf(Item);
        }
        return Text;
    }
    case QJsonValue::Object:
        return QJsonDocument(Value.toObject()).toJson(QJsonDocument::Compact);
    default:
        return QByteArray();
    }
}

void TReader::LookForOwn(QByteArrayView Value)
{
    // With no known address there is nothing to compare, and once ShowsOwn is set no later field
    // can change it.
    if (FOwn == 0 || Echo.ShowsOwn)
        return;
    qsizetype End = 0;
    while (const quint32 Address = FirstIPv4(Value, &End)) {
        if (Address == FOwn) {
            Echo.ShowsOwn = true;
            return;
        }
        Value = Value.sliced(End);
    }
}

// Name must be normalised, as it is matched against the tables. ShapeName is what the shape
// records, with the path in JSON; values stay out of the shape because they differ between
// answers.
void TReader::Field(TFieldKind Kind, const QByteArray &Name, QByteArrayView Value,
                    const QByteArray &ShapeName)
{
    switch (Kind) {
    case fkAddress: {
        // A list ("X-Forwarded-For, peer") ends with the peer that connected.
        quint32 Last = 0;
        qsizetype End = 0;
        QByteArrayView Rest = Value;
        while (const quint32 Address = FirstIPv4(Rest, &End)) {
            Last = Address;
            Rest = Rest.sliced(End);
        }
        // The first address field decides, even when it held no IPv4 address and Exit becomes 0. A
        // later one cannot replace it but still adds its own '@' line, which sets the shape apart
        // from that of a direct answer with one field.
        if (!Echo.HasAddress)
            Echo.Exit = Last;
        Echo.HasAddress = true;
        LookForOwn(Value);
        Echo.Shape += '@' + ShapeName + '\n';
        break;
    }
    case fkHeader:
        // Headers come and go with the proxy: they are no part of the shape.
        Echo.ShowsHeaders = true;
        Echo.HasToken = Echo.HasToken || HasToken(Value);
        if (OneOf(Name, ProxyHeaderNames))
            Echo.ProxyHeaders = true;
        // A Host header names the judge, so an address in it is not counted as the user's.
        if (!OneOf(Name, RequestItems))
            LookForOwn(Value);
        break;
    case fkQuery:
        Echo.HasToken = Echo.HasToken || HasToken(Value);
        Echo.Shape += '=' + ShapeName + '\n';
        break;
    case fkOther:
        if (!OneOf(Name, RequestItems))
            LookForOwn(Value);
        Echo.Shape += '=' + ShapeName + '\n';
        break;
    }
}

// A line of the page's own (markup, a title, a time) as the shape keeps it:
// numbers and the token vary from answer to answer.
QByteArray TReader::Masked(QByteArrayView Line) const
{
    // With the token "k7f", "Time 12:04 k7f" becomes "Time 9:9 T". A run of digits shrinks to one
    // '9', so 9 and 10 look alike too.
    QByteArray Text;
    Text.reserve(Line.size());
    for (qsizetype I = 0; I < Line.size();) {
        if (!FToken.isEmpty() && Line.sliced(I).startsWith(QByteArrayView(FToken))) {
            Text += 'T';
            I += FToken.size();
        } else if (IsDigit(Line[I])) {
            Text += '9';
            while (I < Line.size() && IsDigit(Line[I]))
                ++I;
        } else {
            Text += Line[I++];
        }
    }
    return Text;
}

void TReader::Line(QByteArrayView Text)
{
    Text = Text.trimmed();
    // Markup around a field ("<pre>REMOTE_ADDR = ...") is the page's frame.
    QByteArray Frame;
    while (Text.startsWith('<')) {
        const qsizetype Close = Text.indexOf('>');
        if (Close < 0)
            break;
        Frame += Text.first(Close + 1);
        Text = Text.sliced(Close + 1).trimmed();
    }
    if (!Frame.isEmpty())
        Echo.Shape += '#' + Masked(Frame) + '\n';
    if (Text.isEmpty())
        return;
    // Must come before the search for separators: cutting "GET /?a=1 HTTP/1.1" at its '=' leaves
    // no valid field name, and the token in the query would be lost to the prose.
    if (IsRequestLine(Text)) {
        Field(fkQuery, "REQUEST_LINE", Text, "REQUEST_LINE");
        return;
    }
    const qsizetype Equal = Text.indexOf('=');
    const qsizetype Colon = Text.indexOf(':');
    const qsizetype Cut = Equal < 0 ? Colon : (Colon < 0 ? Equal : std::min(Equal, Colon));
    // "http://..." on a line of its own is a quoted address, not a field.
    if (Cut > 0 && !(Text[Cut] == ':' && Text.sliced(Cut + 1).startsWith("//"))) {
        const TName N = NormalName(Text.first(Cut));
        if (IsFieldName(N.Name)) {
            const TFieldKind Kind = KindOf(N, Text[Cut] == ':');
            Field(Kind, N.Name, Text.sliced(Cut + 1), (N.Http ? "HTTP_" : "") + N.Name);
            return;
        }
    }
    // Text that is no field goes into the shape almost word for word, so a line added to the page
    // or a changed title shows up in EchoTampered.
    Echo.Shape += '#' + Masked(Text) + '\n';
}

void TReader::ReadLines(const QByteArray &Body)
{
    // The first line of the shape names the form read, so an answer read as lines never equals one
    // read as JSON.
    Echo.Shape = "lines\n";
    // Lines end at a line feed, and in a page also at a <br>.
    const QByteArrayView All(Body);
    qsizetype Start = 0;
    const qsizetype N = All.size();
    for (qsizetype I = 0; I <= N; ++I) {
        qsizetype Next = -1;
        if (I == N || All[I] == '\n') {
            // Setting bit 0x20 folds the letters to lower case, and the character after them must
            // end the tag's name, so "<BR/>" breaks a line and "<broken>" does not.
            Next = I + 1;
        } else if (All[I] == '<' && I + 3 <= N && (All[I + 1] | 0x20) == 'b' &&
                   (All[I + 2] | 0x20) == 'r' &&
                   (I + 3 == N || All[I + 3] == '>' || All[I + 3] == '/' || All[I + 3] == ' ')) {
            const qsizetype Close = All.indexOf('>', I);
            // A <br that is never closed swallows the rest of the body.
            Next = Close < 0 ? N : Close + 1;
        }
        if (Next < 0)
            continue;
        Line(All.sliced(Start, I - Start));
        Start = std::min(Next, N);
        // The loop adds the one back. In "a<br/>b" the tag starts at 1 and closes at 5, so Next is
        // 6 and reading goes on at the "b".
        I = Next - 1;
    }
}

void TReader::Header(const QString &Name, const QJsonValue &Value)
{
    const TName N = NormalName(Name.toUtf8());
    if (N.Name.isEmpty())
        return;
    // The kind is fixed rather than asked of KindOf: inside a header container an "Origin" or
    // "Url" is a request header, not the judge's address or query field. Headers stay out of the
    // shape, hence the empty name.
    Field(fkHeader, N.Name, TextOf(Value), QByteArray());
}

void TReader::WalkHeaders(const QJsonValue &Value, int Depth)
{
    if (Depth > MaxJsonDepth)
        return;
    if (Value.isObject()) {
        const QJsonObject Object = Value.toObject();
        // {"name": "Via", "value": "1.1 p"}: one header of a list.
        const QJsonValue PairName = Object.contains(QLatin1String("name"))
                                        ? Object.value(QLatin1String("name"))
                                        : Object.value(QLatin1String("key"));
        // Exactly two members are required, so that an ordinary header object which happens to
        // have a "name" member is still read as a map. Without "name" and "key" PairName is
        // undefined and fails isString.
        if (PairName.isString() && Object.contains(QLatin1String("value")) && Object.size() == 2) {
            Header(PairName.toString(), Object.value(QLatin1String("value")));
            return;
        }
        for (auto It = Object.begin(); It != Object.end(); ++It)
            Header(It.key(), It.value());
    } else if (Value.isArray()) {
        const QJsonArray Items = Value.toArray();
        for (const QJsonValue &Item : Items) {
            if (Item.isArray()) {
                // ["Via", "1.1 p"]
                const QJsonArray Pair = Item.toArray();
                if (Pair.size() >= 2 && Pair.at(0).isString())
                    Header(Pair.at(0).toString(), Pair.at(1));
            } else {
                // Takes the objects of a list; a plain string in it is neither object nor array
                // and is passed over.
                WalkHeaders(Item, Depth + 1);
            }
        }
    }
}

// Only looks for the token. Names and values in the query add nothing to the shape, so a token
// that differs between two requests does not make their answers differ.
void TReader::WalkQuery(const QJsonValue &Value, int Depth)
{
    if (Depth > MaxJsonDepth)
        return;
    if (Value.isObject()) {
        const QJsonObject Object = Value.toObject();
        for (auto It = Object.begin(); It != Object.end(); ++It) {
            // The token may come back as a parameter's name as well as its value.
            Echo.HasToken = Echo.HasToken || HasToken(It.key().toUtf8());
            WalkQuery(It.value(), Depth + 1);
        }
    } else if (Value.isArray()) {
        const QJsonArray Items = Value.toArray();
        for (const QJsonValue &Item : Items)
            WalkQuery(Item, Depth + 1);
    } else {
        Echo.HasToken = Echo.HasToken || HasToken(TextOf(Value));
    }
}

void TReader::Walk(const QJsonValue &Value, const QByteArray &Path, int Depth)
{
    if (Depth > MaxJsonDepth)
        return;
    if (Value.isArray()) {
        const QJsonArray Items = Value.toArray();
        Echo.Shape += '[' + Path + '\n';
        // All elements share one path without their index, yet each adds its own lines, so the
        // number of objects in a list still counts.
        for (const QJsonValue &Item : Items)
            Walk(Item, Path + "[]", Depth + 1);
        return;
    }
    if (!Value.isObject())
        return;
    const QJsonObject Object = Value.toObject();
    // QJsonObject walks its members sorted by key, so the order in which the judge wrote them does
    // not affect the shape.
    for (auto It = Object.begin(); It != Object.end(); ++It) {
        const TName N = NormalName(It.key().toUtf8());
        const QByteArray Member = Path + '/' + (N.Http ? "HTTP_" : "") + N.Name;
        const QJsonValue Item = It.value();
        const bool Nested = Item.isObject() || Item.isArray();
        if (Nested && OneOf(N.Name, HeaderContainers)) {
            Echo.Shape += 'H' + Member + '\n';
            WalkHeaders(Item, Depth + 1);
        } else if (Nested && OneOf(N.Name, QueryContainers)) {
            Echo.Shape += 'Q' + Member + '\n';
            WalkQuery(Item, Depth + 1);
        } else if (Nested && !OneOf(N.Name, AddressNames)) {
            Walk(Item, Member, Depth + 1);
        } else {
            // The JSON form has no colon-separated prose: an unknown member
            // is the judge's own field, not a header.
            Field(KindOf(N, false), N.Name, TextOf(Item), Member);
        }
    }
}

void TReader::ReadJson(const QJsonDocument &Document)
{
    Echo.Json = true;
    Echo.Shape = "json\n";
    Walk(Document.isArray() ? QJsonValue(Document.array()) : QJsonValue(Document.object()),
         QByteArray(), 0);
}

} // namespace

quint32 FirstIPv4(QByteArrayView Text, qsizetype *End)
{
    const qsizetype N = Text.size();
    for (qsizetype I = 0; I < N; ++I) {
        // A candidate may not start inside a number or after a dot. "1.10.0.0.1" therefore gives
        // nothing: the first try is refused for the dot after its fourth part, and the later parts
        // may not start one.
        if (!IsDigit(Text[I]) || (I > 0 && (IsDigit(Text[I - 1]) || Text[I - 1] == '.')))
            continue;
        quint32 Value = 0;
        qsizetype J = I;
        int Part = 0;
        for (; Part < 4; ++Part) {
            if (Part > 0) {
                if (J >= N || Text[J] != '.')
                    break;
                ++J;
            }
            qsizetype Digits = 0;
            quint32 Octet = 0;
            // Reading stops at a fourth digit, which is enough to refuse the part below and keeps
            // Octet at 9999 or less, so a long run of digits cannot overflow it.
            while (J < N && IsDigit(Text[J]) && Digits < 4) {
                Octet = Octet * 10 + quint32(Text[J] - '0');
                ++J;
                ++Digits;
            }
            if (Digits == 0 || Digits > 3 || Octet > 255)
                break;
            Value = Value << 8 | Octet;
        }
        // 0.0.0.0 is no one's address, and 0 would read as none found.
        if (Part == 4 && Value != 0 && (J >= N || (!IsDigit(Text[J]) && Text[J] != '.'))) {
            if (End)
                *End = J;
            return Value;
        }
    }
    return 0;
}

TJudgeEcho ReadJudgeEcho(const QByteArray &Body, const QByteArray &Token, quint32 Own)
{
    TReader Reader(Token, Own);
    const QByteArrayView Start = QByteArrayView(Body).trimmed();
    if (Start.startsWith('{') || Start.startsWith('[')) {
        QJsonParseError Error{};
        const QJsonDocument Document = QJsonDocument::fromJson(Body, &Error);
        // A failed parse has not touched the reader yet, so the line reading starts from an empty
        // echo. JSON cut short on its way through a proxy may still show its fields, but its shape
        // will not match a direct answer read as JSON.
        if (Error.error == QJsonParseError::NoError && !Document.isNull()) {
            Reader.ReadJson(Document);
            return Reader.Echo;
        }
    }
    // Not JSON, or JSON cut short: read it line by line.
    Reader.ReadLines(Body);
    return Reader.Echo;
}

// Order and repetition count: against a direct "@REMOTE_ADDR", a proxied answer with that line
// twice is reported.
bool EchoTampered(const TJudgeEcho &Direct, const TJudgeEcho &Proxied)
{
    return Direct.Shape != Proxied.Shape;
}

// Gives only the first problem met. HasAddress is tested before Exit because Exit is 0 in both
// cases; the last message is thus for a field that is there but holds, say, only an IPv6 address.
QString JudgeAnswerProblem(const TJudgeEcho &Direct)
{
    if (!Direct.HasToken)
        return QStringLiteral("does not echo the request (the check's token is in none of its "
                              "query or header fields).");
    if (!Direct.HasAddress)
        return QStringLiteral("does not show the address it sees (no REMOTE_ADDR line and no "
                              "JSON \"origin\" in its answer).");
    if (Direct.Exit == 0)
        return QStringLiteral("does not show the address it sees (neither its REMOTE_ADDR line "
                              "nor its JSON \"origin\" holds an IPv4 address).");
    return QString();
}

QStringList SplitJudges(const QString &Text)
{
    static const QRegularExpression Separator(
        QStringLiteral("\\s+|,(?=\\s*[A-Za-z][A-Za-z0-9+.-]*://)"));
    return Text.split(Separator, Qt::SkipEmptyParts);
}
