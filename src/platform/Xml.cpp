/*
 * Turns a tree of TXmlElement into windows-1250 text and back, without recursion in either
 * direction. Writing walks the tree with its own stack and encodes names and values character by
 * character. Reading first converts a windows-1250 document to UTF-8, then scans the raw bytes for
 * tags that break a limit, and only then hands the text to QXmlStreamReader. The order matters:
 * the scan has to come before the reader, which would already have spent the memory and time the
 * limits are there to save. The file functions add reading, saving and the wording of errors
 * around these two directions.
 */
#include "platform/Xml.h"

#include "platform/Codecs.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <vector>

TXmlElement::TXmlElement(const QString &Name) : Name(Name) {}

TXmlElement::~TXmlElement()
{
    // Every descendant is moved into one flat list before it is freed, so no
    // element is freed while it still holds children.
    std::list<TXmlElement> Pending;
    // Splicing relinks list nodes, so nothing is copied or allocated while the tree is destroyed.
    Pending.splice(Pending.end(), Children);
    while (!Pending.empty()) {
        // The children must leave the front element before it is popped. Otherwise its own
        // destructor would find them, and a chain of elements would be freed by nested destructor
        // calls again.
        Pending.splice(Pending.end(), Pending.front().Children);
        Pending.pop_front();
    }
}

TXmlElement &TXmlElement::AddChild(const QString &ChildName)
{
    return Children.emplace_back(ChildName);
}

void TXmlElement::SetAttribute(const QString &AttrName, const QString &Value)
{
    // Attributes are searched in order and the first match is changed, the same one that Attribute
    // returns. A new name goes to the end, so the order of writing stays the order of first
    // setting.
    for (auto &Attr : Attributes) {
        if (Attr.first == AttrName) {
            Attr.second = Value;
            return;
        }
    }
    Attributes.append({AttrName, Value});
}

bool TXmlElement::HasAttribute(const QString &AttrName) const
{
    for (const auto &Attr : Attributes)
        if (Attr.first == AttrName)
            return true;
    return false;
}

QString TXmlElement::Attribute(const QString &AttrName, const QString &Default) const
{
    for (const auto &Attr : Attributes)
        if (Attr.first == AttrName)
            return Attr.second;
    return Default;
}

const TXmlElement *TXmlElement::FirstChild(const QString &ChildName) const
{
    for (const TXmlElement &Child : Children)
        if (Child.Name == ChildName)
            return &Child;
    return nullptr;
}

namespace {

bool IsXmlChar(char32_t C)
{
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) ||
           (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
}

void AppendEncoded(QByteArray &Out, const QString &Text, bool Escape)
{
    // Code points rather than UTF-16 units: a character outside the basic plane must become one
    // reference. U+1F600 is written as &#128512;, not as two references to surrogates, which XML
    // forbids.
    const QList<uint> CodePoints = Text.toUcs4();
    for (const uint C : CodePoints) {
        if (Escape) {
            switch (C) {
            case '"': Out += "&quot;"; continue;
            case '&': Out += "&amp;"; continue;
            case '<': Out += "&lt;"; continue;
            case '>': Out += "&gt;"; continue;
            // A reader turns a raw tab or line break in an attribute into a
            // blank; as references they come back as they were.
            case '\t': Out += "&#9;"; continue;
            case '\n': Out += "&#10;"; continue;
            case '\r': Out += "&#13;"; continue;
            default: break;
            }
        }
        // Characters XML cannot carry at all would make the file unreadable.
        if (!IsXmlChar(C))
            continue;
        // A negative result means the code page has no byte for the character, so it goes out as a
        // decimal reference.
        const int Byte = Windows1250Byte(C);
        if (Byte >= 0)
            Out += char(Byte);
        else
            Out += "&#" + QByteArray::number(C) + ';';
    }
}

void WriteStartTag(QByteArray &Out, const TXmlElement &E, int Level)
{
    // The line break comes before the tag, not after it. This puts the root on its own line below
    // the declaration and leaves no line break at the end of the document.
    Out += "\r\n";
    Out += QByteArray(Level, '\t');
    Out += '<';
    AppendEncoded(Out, E.Name, false);
    for (const auto &Attr : E.Attributes) {
        Out += ' ';
        AppendEncoded(Out, Attr.first, false);
        Out += "=\"";
        AppendEncoded(Out, Attr.second, true);
        Out += '"';
    }
    // An element without children is closed here, so WriteElement must neither push it nor write
    // an end tag for it.
    Out += E.Children.empty() ? "/>" : ">";
}

// Depth first with a stack of its own, so a deep tree does not recurse.
void WriteElement(QByteArray &Out, const TXmlElement &Root)
{
    struct TOpen
    {
        // Element is an open element whose end tag is still owed; Next is its first child not yet
        // written.
        const TXmlElement *Element;
        std::list<TXmlElement>::const_iterator Next;
    };
    std::vector<TOpen> Stack;
    WriteStartTag(Out, Root, 0);
    if (!Root.Children.empty())
        Stack.push_back({&Root, Root.Children.begin()});
    while (!Stack.empty()) {
        TOpen &Top = Stack.back();
        // The number of open elements is the depth of the next child: with just the root open, its
        // children get one tab. The end tag of the top element belongs one level up, hence Level -
        // 1.
        const int Level = int(Stack.size());
        if (Top.Next == Top.Element->Children.end()) {
            Out += "\r\n";
            Out += QByteArray(Level - 1, '\t');
            Out += "</";
            AppendEncoded(Out, Top.Element->Name, false);
            Out += '>';
            Stack.pop_back();
            continue;
        }
        // Next is advanced before the child is pushed. The push may move the vector's entries,
        // after which Top no longer refers to a valid one.
        const TXmlElement &Child = *Top.Next++;
        WriteStartTag(Out, Child, Level);
        if (!Child.Children.empty())
            Stack.push_back({&Child, Child.Children.begin()});
    }
}

// QXmlStreamReader decodes windows-1250 only when Qt was built with ICU; our
// own table makes the program's files readable everywhere.
QByteArray NormalizeEncoding(const QByteArray &Data)
{
    // The back reference asks for the same quotation mark on both sides of the name. Group 2 is
    // the bare encoding name, which is the part replaced below.
    static const QRegularExpression Decl(
        QStringLiteral("^\\s*<\\?xml[^>]*?encoding\\s*=\\s*([\"'])(windows-1250|cp1250)\\1"),
        QRegularExpression::CaseInsensitiveOption);
    // Latin-1 gives one character per byte, so a position found in Head is also a byte position in
    // Data. The replacement below relies on the decoder keeping that one-to-one match.
    const QString Head = QString::fromLatin1(Data.left(200));
    const QRegularExpressionMatch M = Decl.match(Head);
    if (!M.hasMatch())
        return Data;
    QString Text = DecodeWindows1250(Data);
    // The declaration has to change with the bytes: the reader would otherwise go by the old name
    // and misread the UTF-8 text.
    Text.replace(M.capturedStart(2), M.capturedLength(2), QStringLiteral("UTF-8"));
    return Text.toUtf8();
}

// The first place that breaks a limit of the reader, and which limit, or -1.
// A quick look at the bytes before the reader sees them: comments, character
// data and processing instructions are skipped; in a tag every "=" outside
// quotation marks counts, and every quoted value is measured (the reader
// would hold several copies of it at once).
struct TRefusal
{
    qsizetype At = -1;
    QString Why;
};

TRefusal FindRefusedTag(const QByteArray &Data)
{
    const qsizetype N = Data.size();
    qsizetype I = 0;
    // Without an end mark the result is N, which ends the scan. Such a document is not refused
    // here; the reader reports it as malformed.
    const auto SkipPast = [&](const char *End, qsizetype From) {
        const qsizetype At = Data.indexOf(End, From);
        return At < 0 ? N : At + qsizetype(qstrlen(End));
    };
    const auto LongValue = [](qsizetype At) {
        return TRefusal{At, QStringLiteral("a value is longer than %1")
                                .arg(SizeText(MaxXmlValueBytes))};
    };
    while (I < N) {
        const qsizetype Lt = Data.indexOf('<', I);
        if (Lt < 0)
            break;
        const QByteArrayView Rest = QByteArrayView(Data).sliced(Lt);
        if (Rest.startsWith("<!--")) {
            // The search starts behind the four opening characters, so the dashes of "<!-->" do
            // not also count as the end of the comment.
            I = SkipPast("-->", Lt + 4);
            continue;
        }
        if (Rest.startsWith("<![CDATA[")) {
            I = SkipPast("]]>", Lt + 9);
            continue;
        }
        if (Rest.startsWith("<?")) {
            I = SkipPast("?>", Lt + 2);
            continue;
        }
        // A document type declaration may hold further declarations in square brackets, so a ">"
        // inside them does not end it.
        const bool Declaration = Rest.startsWith("<!");
        int Brackets = 0;
        int Equals = 0;
        char Quote = 0;
        qsizetype QuoteAt = 0;
        // Inside quotation marks only the matching mark has a meaning. A ">" or "=" in a value
        // therefore neither ends the tag nor counts as an attribute.
        for (I = Lt + 1; I < N; ++I) {
            const char C = Data[I];
            if (Quote) {
                if (C == Quote) {
                    Quote = 0;
                    // Bytes between the marks, without the marks: opened at 10 and closed at 14,
                    // the value is 3 bytes long. A value of exactly the limit passes.
                    if (I - QuoteAt - 1 > MaxXmlValueBytes)
                        return LongValue(QuoteAt);
                }
            } else if (C == '"' || C == '\'') {
                Quote = C;
                QuoteAt = I;
            } else if (Declaration && C == '[') {
                ++Brackets;
            } else if (Declaration && C == ']') {
                --Brackets;
            } else if (C == '=') {
                ++Equals;
            } else if (C == '>' && Brackets <= 0) {
                break;
            }
        }
        // The data ended inside a value. It is measured up to the end, so leaving out the closing
        // mark does not get a long value past the limit.
        if (Quote && N - QuoteAt - 1 > MaxXmlValueBytes)
            return LongValue(QuoteAt);
        // With a limit of 256, the 257th "=" causes the refusal, which is reported at the "<" of
        // the tag.
        if (!Declaration && Equals > MaxXmlAttributes)
            return {Lt, QStringLiteral("an element has more than %1 attributes").arg(MaxXmlAttributes)};
        ++I;
    }
    return {};
}

QString Position(const QByteArray &Data, qsizetype At)
{
    const qsizetype LineStart = Data.lastIndexOf('\n', At) + 1;
    return QStringLiteral("line %1, column %2")
        .arg(Data.left(At).count('\n') + 1)
        .arg(At - LineStart + 1);
}

} // namespace

QByteArray WriteXml(const TXmlElement &Root)
{
    QByteArray Out = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>";
    WriteElement(Out, Root);
    return Out;
}

bool SaveXmlFile(const QString &FileName, const TXmlElement &Root, QString *Error)
{
    return SaveFile(FileName, WriteXml(Root), Error);
}

bool ParseXml(const QByteArray &Data, TXmlElement *Root, QString *Error, bool *Refused)
{
    // Cleared first, so the caller can rely on it after every return, not just after a refusal.
    if (Refused)
        *Refused = false;
    const QByteArray Text = NormalizeEncoding(Data);
    const auto Refuse = [&](const QString &Where, const QString &What) {
        if (Error)
            *Error = Where + QStringLiteral(": ") + What;
        if (Refused)
            *Refused = true;
        return false;
    };
    if (const TRefusal Refusal = FindRefusedTag(Text); Refusal.At >= 0)
        return Refuse(Position(Text, Refusal.At), Refusal.Why);
    QXmlStreamReader Reader(Text);
    // The tree is built here and moved to Root at the very end, which is what leaves the caller's
    // element alone on failure.
    TXmlElement Result;
    std::vector<TXmlElement *> Stack;
    bool HaveRoot = false;
    while (!Reader.atEnd()) {
        const QXmlStreamReader::TokenType Token = Reader.readNext();
        if (Token == QXmlStreamReader::StartElement) {
            // The stack holds the open elements. With 1024 of them open the next start tag is
            // refused, before an element is made for it.
            if (Stack.size() >= size_t(MaxXmlDepth))
                return Refuse(QStringLiteral("line %1, column %2")
                                  .arg(Reader.lineNumber())
                                  .arg(Reader.columnNumber()),
                              QStringLiteral("elements are nested deeper than %1 levels")
                                  .arg(MaxXmlDepth));
            TXmlElement *E = nullptr;
            if (Stack.empty()) {
                HaveRoot = true;
                Result.Name = Reader.qualifiedName().toString();
                E = &Result;
            } else {
                // The stack keeps plain pointers into the tree. They stay valid while siblings are
                // added because Children is a list.
                E = &Stack.back()->AddChild(Reader.qualifiedName().toString());
            }
            const QXmlStreamAttributes Attrs = Reader.attributes();
            E->Attributes.reserve(Attrs.size());
            for (const QXmlStreamAttribute &A : Attrs)
                E->Attributes.append({A.qualifiedName().toString(), A.value().toString()});
            Stack.push_back(E);
        } else if (Token == QXmlStreamReader::EndElement) {
            // The reader gives an error instead of an end element that has no matching start, so
            // the stack is not empty here.
            Stack.pop_back();
        }
    }
    // The loop also ends on an error, so reaching the end proves nothing by itself.
    if (Reader.hasError() || !HaveRoot) {
        if (Error) {
            *Error = HaveRoot || Reader.hasError()
                         ? QStringLiteral("line %1, column %2: %3")
                               .arg(Reader.lineNumber())
                               .arg(Reader.columnNumber())
                               .arg(Reader.errorString())
                         : QStringLiteral("no root element");
        }
        return false;
    }
    *Root = std::move(Result);
    return true;
}

QString XmlFileError(const QString &FileName, const QString &ParseError, bool Refused)
{
    // Both values go into one call of arg, which fills the places in a single pass. A "%2" inside
    // a file name is then left as text.
    return Refused ? QStringLiteral("%1 is refused: %2").arg(FileName, ParseError)
                   : QStringLiteral("%1 is not a well-formed XML file: %2").arg(FileName, ParseError);
}

bool LoadXmlFile(const QString &FileName, TXmlElement *Root, QString *Error, qint64 MaxSize,
                 QByteArray *Data)
{
    QByteArray Bytes;
    if (!ReadRegularFile(FileName, MaxSize, &Bytes, Error))
        return false;
    QString ParseError;
    bool Refused = false;
    if (!ParseXml(Bytes, Root, &ParseError, &Refused)) {
        if (Error)
            *Error = XmlFileError(FileName, ParseError, Refused);
        return false;
    }
    // The bytes as they stand in the file, before any change of encoding, and only once they have
    // parsed.
    if (Data)
        *Data = Bytes;
    return true;
}

bool SaveOwnXmlFile(const QString &FileName, const TXmlElement &Root, QString *Error)
{
    return SaveOwnFile(FileName, WriteXml(Root), Error);
}
