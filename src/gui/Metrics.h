#pragma once

#include <QString>
#include <QtGlobal>

class QAbstractItemView;
class QHeaderView;

// The windows are designed in pixels for a small 8-point font at 96 dots per
// inch; on the desktop's font and screen they grow by the same factor.
double UiScale();
// A design size in pixels on this desktop.
int Px(int Design);
// Rounds to the nearest integer, halves to even.
int RoundHalfEven(double Value);

// Column widths that show their texts whole.

// The width a header section needs to show Text without cutting it; the
// sort column's glyph takes room of its own.
int HeaderTextWidth(const QHeaderView *Header, const QString &Text, bool Sorted);
// The width a cell of View needs to show Text whole, beside the view's icon
// when Icon is set.
int CellTextWidth(const QAbstractItemView *View, const QString &Text, bool Icon);
