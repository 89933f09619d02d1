#include "gui/ColumnShares.h"

#include "gui/Metrics.h"

#include <QtGlobal>

#include <numeric>

QList<int> PaneWidths(int WindowWidth, int SplitterWidth, int HandleWidth)
{
    const int Sources = RoundHalfEven(WindowWidth * 0.6);
    return {Sources, qMax(0, SplitterWidth - Sources - HandleWidth)};
}

int SharedWidth(int Pane, int Added)
{
    return qMax(0, qMax((Pane - ColumnsReserve) / 2, Pane - ColumnsReserve - Added));
}

QList<int> SourceColumnWidths(int Shared, const QList<int> &Floors)
{
    const int Count = RoundHalfEven(0.12 * Shared);
    const int Source = RoundHalfEven(0.65 * (Shared - 2 * Count));
    return FitColumns({Count, Count, Source, Shared - 2 * Count - Source}, Floors);
}

QList<int> ProxyColumnWidths(int Shared, const QList<int> &Floors)
{
    const int Host = RoundHalfEven(0.45 * Shared);
    const int Port = RoundHalfEven(0.25 * (Shared - Host));
    const int Country = RoundHalfEven(0.3 * (Shared - Host - Port));
    return FitColumns({Host, Port, Country, Shared - Host - Port - Country}, Floors);
}

QList<int> FitColumns(const QList<int> &Shares, const QList<int> &Floors)
{
    const int Count = int(Shares.size());
    QList<int> Widths = Shares;
    const int Room = std::accumulate(Shares.begin(), Shares.end(), 0);
    QList<bool> Fixed(Count, false);
    for (;;) {
        bool Short = false;
        for (int I = 0; I < Count; ++I)
            if (!Fixed[I] && Widths[I] < Floors.value(I)) {
                Fixed[I] = true;
                Widths[I] = Floors.value(I);
                Short = true;
            }
        if (!Short)
            return Widths;
        // What is left goes to the others, by their shares.
        int Left = Room;
        double Weight = 0;
        int Last = -1;
        for (int I = 0; I < Count; ++I) {
            if (Fixed[I])
                Left -= Widths[I];
            else {
                Weight += Shares[I];
                Last = I;
            }
        }
        if (Last < 0)
            return Widths;
        int Given = 0;
        for (int I = 0; I < Count; ++I) {
            if (Fixed[I])
                continue;
            if (I == Last)
                Widths[I] = qMax(0, Left - Given);
            else {
                Widths[I] = Weight > 0 ? RoundHalfEven(qMax(0, Left) * Shares[I] / Weight) : 0;
                Given += Widths[I];
            }
        }
    }
}
