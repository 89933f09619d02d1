#include "gui/Metrics.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>

#include <cmath>

namespace {

// Line height of the design font (8 points at 96 dots per inch).
constexpr double DesignLineHeight = 13.0;

} // namespace

double UiScale()
{
    const double Height = QFontMetrics(QApplication::font()).height();
    // Never shrinks below the design: a line height of 26 gives 2.0, one of 10 gives 1.0.
    return std::max(1.0, Height / DesignLineHeight);
}

int Px(int Design)
{
    return int(std::lround(Design * UiScale()));
}

int RoundHalfEven(double Value)
{
    // The default rounding mode of the floating-point unit is to nearest even.
    return int(std::nearbyint(Value));
}

int HeaderTextWidth(const QHeaderView *Header, const QString &Text, bool Sorted)
{
    QStyleOptionHeader Option;
    Option.initFrom(Header);
    Option.orientation = Qt::Horizontal;
    Option.section = 0;
    Option.text = Text;
    Option.fontMetrics = QFontMetrics(Header->font());
    const QStyle *Style = Header->style();
    const QSize Size = Style->sizeFromContents(QStyle::CT_HeaderSection, &Option, QSize(), Header);
    if (!Sorted)
        return Size.width();
    // The sort glyph takes its room from the label of the sort column.
    const int Margin = Style->pixelMetric(QStyle::PM_HeaderMargin, &Option, Header);
    // A height of 24 and a margin of 4 add 12 + 8 = 20 pixels.
    return Size.width() + Size.height() / 2 + 2 * Margin;
}

int CellTextWidth(const QAbstractItemView *View, const QString &Text, bool Icon)
{
    QStyleOptionViewItem Option;
    Option.initFrom(View);
    Option.font = View->font();
    Option.fontMetrics = QFontMetrics(View->font());
    Option.text = Text;
    Option.features = QStyleOptionViewItem::HasDisplay;
    Option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // A view without an icon size of its own is measured with 16 by 16.
    Option.decorationSize = View->iconSize().isValid() ? View->iconSize() : QSize(16, 16);
    if (Icon)
        Option.features |= QStyleOptionViewItem::HasDecoration;
    const QStyle *Style = View->style();
    // The item's own text margins, and a pixel of the grid line.
    return Style->sizeFromContents(QStyle::CT_ItemViewItem, &Option, QSize(), View).width() + 1;
}
