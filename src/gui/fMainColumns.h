#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QHeaderView;
class QMenu;
class QWidget;

// The menu of a view's header that shows or hides each column. A choice made
// in it overrides the view's own rule of what shows, and is kept in the
// per-user window state; the last column shown stays.
class TColumnChooser : public QObject
{
    Q_OBJECT

public:
    // Whether a column shows when no choice was made for it.
    using TShownRule = std::function<bool(int Column)>;
    // The width a column gets when it comes into sight narrower than usable.
    using TWidthRule = std::function<int(int Column)>;

    // Offers Header's columns in a menu named MenuName, owned by Window;
    // the choices are kept under Key.
    TColumnChooser(QHeaderView *Header, const QString &Key, TShownRule ShownByDefault,
                   TWidthRule Width, const QString &MenuName, QWidget *Window);

    // Shows and hides the columns by the choices and the rule, and checks
    // the menu's items to match.
    void Update();

signals:
    // The user showed or hid Column; the header shows it already.
    void Chosen(int Column, bool Shown);

private:
    void Choose(int Column, bool Shown);

    QHeaderView *FHeader;
    QString FKey;
    TShownRule FShownByDefault;
    TWidthRule FWidth;
    QMenu *FMenu;
    // By column: -1 no choice made, 0 hidden, 1 shown.
    QList<int> FChoices;
};
