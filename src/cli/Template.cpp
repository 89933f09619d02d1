/*
 * Splits a line template into parts, each holding the text before a field and the field's name,
 * then fills them in order for one record. The constructor does the parsing, so Fill only joins
 * strings.
 */
#include "cli/Template.h"

#include "cli/Commands.h"

TLineTemplate::TLineTemplate(const QString &Template, const QStringList &Fields)
{
    QString Text;
    // The next "}" at or after I, looked for once per stretch.
    qsizetype Close = -1;
    for (qsizetype I = 0; I < Template.size();) {
        if (Template[I] == u'{') {
            // A "}" already passed is dropped; with none left, Close stays at the size and ends
            // further searches. In "{a{host}" the first "{" is text and the second opens host.
            if (Close >= 0 && Close <= I)
                Close = -1;
            if (Close < 0) {
                Close = Template.indexOf(u'}', I);
                if (Close < 0)
                    Close = Template.size();
            }
            if (Close < Template.size()) {
                const QStringView Key = QStringView(Template).mid(I + 1, Close - I - 1);
                if (!Key.isEmpty() && Fields.contains(Key)) {
                    FParts.push_back({Text, Key.toString()});
                    Text.clear();
                    I = Close + 1;
                    continue;
                }
            }
        }
        Text += Template[I++];
    }
    FParts.push_back({Text, QString()});
}

QString TLineTemplate::Fill(const std::function<QString(QStringView Field)> &Value) const
{
    QString Line;
    for (const TPart &Part : FParts) {
        Line += Part.Before;
        if (!Part.Field.isEmpty())
            Line += PrintableText(Value(Part.Field));
    }
    return Line;
}
