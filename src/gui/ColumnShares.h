#pragma once

#include <QList>

// How the main window shares out the width of its two views: the window's
// width between the views, and each view's width among its first four
// columns. Arithmetic in pixels alone, apart from any widget.

// Pixels of a view's width that its columns leave free.
constexpr int ColumnsReserve = 22;

// The sources and the proxies panes of a splitter SplitterWidth wide with a
// handle HandleWidth wide, in a window WindowWidth wide: the sources take
// six tenths of the window, the proxies what is left.
QList<int> PaneWidths(int WindowWidth, int SplitterWidth, int HandleWidth);

// What a view's four shared columns get of a pane Pane wide, beside columns
// of Added pixels the user chose to show: the rest, but at least half the
// pane; past that the view scrolls sideways.
int SharedWidth(int Pane, int Added);

// Found, Allowed, Source and Status of the sources view out of Shared
// pixels; Floors are their least widths in that order.
QList<int> SourceColumnWidths(int Shared, const QList<int> &Floors);
// Host, Port, Country and From of the proxies view out of Shared pixels;
// Floors are their least widths in that order.
QList<int> ProxyColumnWidths(int Shared, const QList<int> &Floors);

// Shares, which add up to the room there is, with the columns that fall short
// of their floors raised to them and the others giving way in proportion to
// their shares; the last of those takes what rounding leaves. Shares that all
// reach their floors come back as they are. Where the floors alone need more
// than the room, every column gets its floor (the view then scrolls).
QList<int> FitColumns(const QList<int> &Shares, const QList<int> &Floors);
