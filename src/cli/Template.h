#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// A --format template, read once into the text between the fields it names.
// A "{" that opens no known field is text; a template of many "{" stays
// linear, both to read and to fill.
class TLineTemplate
{
public:
    TLineTemplate(const QString &Template, const QStringList &Fields);

    // The line for one record: Value gives each field's text, which is made
    // safe to print (it may come from files and servers).
    QString Fill(const std::function<QString(QStringView Field)> &Value) const;

private:
    struct TPart
    {
        QString Before;
        // Empty after the last field.
        QString Field;
    };
    std::vector<TPart> FParts;
};
