#include "platform/Xml.h"

#include "platform/Codecs.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <vector>

TXmlElement::TXmlElement(const QString &Name) : Name(Name) {}

TXmlElement &TXmlElement::AddChild(const QString &ChildName)
{
    return Children.emplace_back(ChildName);
}

void TXmlElement::SetAttribute(const QString &AttrName, const QString &Value)
{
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
        const int Byte = Windows1250Byte(C);
        if (Byte >= 0)
            Out += char(Byte);
        else
            Out += "&#" + QByteArray::number(C) + ';';
    }
}

void WriteElement(QByteArray &Out, const TXmlElement &E, int Level)
{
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
    if (E.Children.empty()) {
        Out += "/>";
        return;
    }
    Out += '>';
    for (const TXmlElement &Child : E.Children)
        WriteElement(Out, Child, Level + 1);
    Out += "\r\n";
    Out += QByteArray(Level, '\t');
    Out += "</";
    AppendEncoded(Out, E.Name, false);
    Out += '>';
}

// QXmlStreamReader decodes windows-1250 only when Qt was built with ICU; our
// own table makes the program's files readable everywhere.
QByteArray NormalizeEncoding(const QByteArray &Data)
{
    static const QRegularExpression Decl(
        QStringLiteral("^\\s*<\\?xml[^>]*?encoding\\s*=\\s*([\"'])(windows-1250|cp1250)\\1"),
        QRegularExpression::CaseInsensitiveOption);
    const QString Head = QString::fromLatin1(Data.left(200));
    const QRegularExpressionMatch M = Decl.match(Head);
    if (!M.hasMatch())
        return Data;
    QString Text = DecodeWindows1250(Data);
    Text.replace(M.capturedStart(2), M.capturedLength(2), QStringLiteral("UTF-8"));
    return Text.toUtf8();
}

} // namespace

QByteArray WriteXml(const TXmlElement &Root)
{
    QByteArray Out = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>";
    WriteElement(Out, Root, 0);
    return Out;
}

bool SaveFileAtomically(const QString &FileName, const QByteArray &Data, QString *Error)
{
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly)) {
        if (Error)
            *Error = QStringLiteral("Cannot write %1: %2").arg(FileName, File.errorString());
        return false;
    }
    if (File.write(Data) != Data.size() || !File.commit()) {
        if (Error)
            *Error = QStringLiteral("Cannot write %1: %2").arg(FileName, File.errorString());
        File.cancelWriting();
        return false;
    }
    return true;
}

bool SaveXmlFile(const QString &FileName, const TXmlElement &Root, QString *Error)
{
    return SaveFileAtomically(FileName, WriteXml(Root), Error);
}

bool ParseXml(const QByteArray &Data, TXmlElement *Root, QString *Error)
{
    QXmlStreamReader Reader(NormalizeEncoding(Data));
    TXmlElement Result;
    std::vector<TXmlElement *> Stack;
    bool HaveRoot = false;
    while (!Reader.atEnd()) {
        const QXmlStreamReader::TokenType Token = Reader.readNext();
        if (Token == QXmlStreamReader::StartElement) {
            TXmlElement *E = nullptr;
            if (Stack.empty()) {
                HaveRoot = true;
                Result.Name = Reader.qualifiedName().toString();
                E = &Result;
            } else {
                E = &Stack.back()->AddChild(Reader.qualifiedName().toString());
            }
            const QXmlStreamAttributes Attrs = Reader.attributes();
            E->Attributes.reserve(Attrs.size());
            for (const QXmlStreamAttribute &A : Attrs)
                E->Attributes.append({A.qualifiedName().toString(), A.value().toString()});
            Stack.push_back(E);
        } else if (Token == QXmlStreamReader::EndElement) {
            Stack.pop_back();
        }
    }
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

bool LoadXmlFile(const QString &FileName, TXmlElement *Root, QString *Error, QByteArray *Data)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly)) {
        if (Error)
            *Error = QStringLiteral("Cannot open %1: %2").arg(FileName, File.errorString());
        return false;
    }
    const QByteArray Bytes = File.readAll();
    QString ParseError;
    if (!ParseXml(Bytes, Root, &ParseError)) {
        if (Error)
            *Error = QStringLiteral("%1 is not a well-formed XML file: %2").arg(FileName, ParseError);
        return false;
    }
    if (Data)
        *Data = Bytes;
    return true;
}
