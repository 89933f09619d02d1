#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <list>
#include <utility>

// One element of the program's XML files: a name, attributes in order and child
// elements. Values live in attributes; element text is not kept.
class TXmlElement
{
public:
    explicit TXmlElement(const QString &Name = QString());

    QString Name;
    QList<std::pair<QString, QString>> Attributes;
    // A list, so that references to children stay valid while more are added.
    std::list<TXmlElement> Children;

    TXmlElement &AddChild(const QString &ChildName);
    // Replaces the value of an attribute of that name, or appends the attribute.
    void SetAttribute(const QString &AttrName, const QString &Value);
    bool HasAttribute(const QString &AttrName) const;
    // The value of the first attribute of that name, or Default.
    QString Attribute(const QString &AttrName, const QString &Default = QString()) const;
    // The first child element of that name, or nullptr.
    const TXmlElement *FirstChild(const QString &ChildName) const;
};

// The exact file form: the declaration line, CR LF before every element, a tab
// per level, empty elements closed with "/>", the four escapes, nothing after
// the root's end tag. Text is encoded to windows-1250; a character the code
// page cannot hold becomes a numeric character reference.
QByteArray WriteXml(const TXmlElement &Root);

// Writes through QSaveFile: a failed write leaves the old file as it was.
bool SaveXmlFile(const QString &FileName, const TXmlElement &Root, QString *Error);
bool SaveFileAtomically(const QString &FileName, const QByteArray &Data, QString *Error);

// Parses a document into its root element, decoding by the declared encoding.
// On failure returns false with a message (line and column) and leaves Root alone.
bool ParseXml(const QByteArray &Data, TXmlElement *Root, QString *Error);
// Data, when given, receives the bytes read (for callers that look at them again).
bool LoadXmlFile(const QString &FileName, TXmlElement *Root, QString *Error,
                 QByteArray *Data = nullptr);
