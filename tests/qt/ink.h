#pragma once
// Where text was drawn in a grabbed image: pixels that differ from the
// background colour.
#include <QColor>
#include <QImage>

namespace tavrix::qt::test {

struct InkBounds {
    int top = -1;  // -1: no ink at all
    int bottom = -1;
    int left = -1;
};

// Ink in rows [fromRow, toRow) of image.
inline InkBounds inkBetween(const QImage& image, QColor background, int fromRow, int toRow) {
    InkBounds ink;
    const QRgb plain = background.rgb();
    for (int y = qMax(0, fromRow); y < qMin(toRow, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == plain) continue;
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
            if (ink.left < 0 || x < ink.left) ink.left = x;
        }
    }
    return ink;
}

}  // namespace tavrix::qt::test
