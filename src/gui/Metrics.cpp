#include "gui/Metrics.h"

#include <QApplication>
#include <QFontMetrics>

#include <cmath>

namespace {

// Line height of the design font (8 points at 96 dots per inch).
constexpr double DesignLineHeight = 13.0;

} // namespace

double UiScale()
{
    const double Height = QFontMetrics(QApplication::font()).height();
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
