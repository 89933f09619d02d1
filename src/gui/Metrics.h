#pragma once

#include <QtGlobal>

// The windows are designed in pixels for a small 8-point font at 96 dots per
// inch; on the desktop's font and screen they grow by the same factor.
double UiScale();
// A design size in pixels on this desktop.
int Px(int Design);
// Rounds to the nearest integer, halves to even.
int RoundHalfEven(double Value);
