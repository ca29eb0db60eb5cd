/*
 * Keeps one process-wide scale and rounds each twip measure to whole pixels with it. The scale is
 * set from the application font on first use, or by calibrate.
 */
#include "platform/Twips.h"

#include <QApplication>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace brackwen {

namespace {

// Pixel measures of the font the layouts were drawn for.
constexpr double kDesignLineHeight = 13.0;
constexpr double kDesignAverageCharWidth = 5.0;
constexpr double kDesignPixelsPerTwip = 1.0 / 15.0;

double g_pixelsPerTwip = 0.0;

} // namespace

void Twips::calibrate(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double heightScale = metrics.height() / kDesignLineHeight;
    const double widthScale = metrics.averageCharWidth() / kDesignAverageCharWidth;
    // The larger font ratio wins, but never below 1, so a font smaller than the design font leaves
    // the layout as drawn.
    g_pixelsPerTwip = kDesignPixelsPerTwip * std::max({1.0, heightScale, widthScale});
}

double Twips::pixelsPerTwip()
{
    // Zero means not calibrated yet.
    if (g_pixelsPerTwip <= 0.0) {
        calibrate(QApplication::font());
    }
    return g_pixelsPerTwip;
}

int Twips::px(int twips)
{
    // Example: at a scale of 1.2, 360 twips gives 28.8, which rounds to 29 pixels.
    return static_cast<int>(std::lround(twips * pixelsPerTwip()));
}

} // namespace brackwen
