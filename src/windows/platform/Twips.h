#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace brackwen {

// Converts window-layout measures given in twips (1/1440 inch) to pixels.
// The layouts were drawn for an 8-point system font at 96 DPI (15 twips a
// pixel); when the platform's font is larger the whole layout grows with it so
// that no caption is clipped.
class Twips
{
public:
    // Scale used for every conversion; computed once from the application font.
    static double pixelsPerTwip();
    // Recomputes the scale from the given font (for tests and font changes).
    static void calibrate(const QFont& font);

    static int px(int twips);
    static QPoint point(int left, int top) { return {px(left), px(top)}; }
    static QSize size(int width, int height) { return {px(width), px(height)}; }
    static QRect rect(int left, int top, int width, int height)
    {
        return {point(left, top), size(width, height)};
    }
};

} // namespace brackwen
