#pragma once

#include "platform/Files.h"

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
    // Takes the tree apart level by level: a deep tree must not recurse.
    ~TXmlElement();
    TXmlElement(TXmlElement &&) = default;
    TXmlElement &operator=(TXmlElement &&) = default;
    TXmlElement(const TXmlElement &) = delete;
    TXmlElement &operator=(const TXmlElement &) = delete;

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

// Writes through SaveFile: a failed write leaves the old file as it was.
bool SaveXmlFile(const QString &FileName, const TXmlElement &Root, QString *Error);

// What the reader takes: no file of the program comes near these, and beyond
// them a hostile file would cost time out of all proportion (the stream
// reader compares every attribute of an element with every other).
constexpr int MaxXmlDepth = 1024;
constexpr int MaxXmlAttributes = 256;
// One attribute value, in the file's bytes: the reader holds several copies
// of a value at once, so one value of a 64 MiB file would take half a
// gigabyte. Captions and addresses of real lists are far shorter.
constexpr qint64 MaxXmlValueBytes = 4 * 1024 * 1024;
// The size of a whole file of the program's settings or filters.
constexpr qint64 MaxXmlSettingsSize = 1024 * 1024;

// Parses a document into its root element, decoding by the declared encoding.
// On failure returns false with a message (line and column) and leaves Root
// alone. Refused, when given, tells a document that broke one of the limits
// above from one that is not well-formed.
bool ParseXml(const QByteArray &Data, TXmlElement *Root, QString *Error, bool *Refused = nullptr);
// The message for a file that ParseXml did not take.
QString XmlFileError(const QString &FileName, const QString &ParseError, bool Refused);
// Reads a regular file of at most MaxSize bytes (see ReadRegularFile). Data,
// when given, receives the bytes read (for callers that look at them again).
bool LoadXmlFile(const QString &FileName, TXmlElement *Root, QString *Error, qint64 MaxSize,
                 QByteArray *Data = nullptr);
// Writes through SaveOwnFile: one of the program's own files.
bool SaveOwnXmlFile(const QString &FileName, const TXmlElement &Root, QString *Error);
