#include "traceview/BarPainter.h"

#include <algorithm>

#include "results/CellText.h"

namespace {

// Pixel writes straight into the image: the bar's geometry is fixed pixel by
// pixel, so no painter transformation or antialiasing may blur it.
void fill(QImage& image, int x0, int y0, int x1, int y1, QRgb colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width());
    y1 = std::min(y1, image.height());
    for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + std::max(x0, 0), line + std::max(x1, x0), colour);
    }
}

int mix(int from, int to, int step, int steps) { return from + (to - from) * step / steps; }

// Left edge in the start colour, moving linearly toward the end colour, which
// the right edge (exclusive) would have.
void gradient(QImage& image, int x0, int x1, int height, const QColor& start, const QColor& end) {
    const int steps = x1 - x0;
    for (int x = x0; x < x1; ++x) {
        const int i = x - x0;
        const QRgb c = qRgb(mix(start.red(), end.red(), i, steps), mix(start.green(), end.green(), i, steps),
                            mix(start.blue(), end.blue(), i, steps));
        fill(image, x, 0, x + 1, height, c);
    }
}

}  // namespace

BarPainter::BarPainter(const QColor& background, const QColor& line)
    : m_background(background),
      m_line(line),
      m_bands{{QColor(0, 255, 0), QColor(255, 255, 0), 25},
              {QColor(255, 255, 0), QColor(255, 255, 0), 35},
              {QColor(255, 255, 0), QColor(255, 85, 0), 20},
              {QColor(255, 85, 0), QColor(255, 0, 0), 20}} {}

void BarPainter::Paint(QImage& image, int width, int height) const {
    if (width <= 0 || height <= 0) return;
    const int w = width;
    int x = 0;
    for (std::size_t i = 0; i < m_bands.size(); ++i) {
        const bool last = i + 1 == m_bands.size();
        const int right = last ? w : x + (m_bands[i].widthPercent * w) / 100;
        if (right > x) gradient(image, x, right, height, m_bands[i].start, m_bands[i].end);
        x = right;
    }

    if (m_position < 100) {
        const int blankFrom = std::max(0, static_cast<int>((static_cast<long long>(w) * m_position) / 100));
        fill(image, blankFrom, 0, w, height, m_background.rgb());
    }

    const unsigned bandCount = static_cast<unsigned>(m_bands.size());
    if (bandCount == 0 || m_ticksPerBand == 0) return;
    const QRgb line = m_line.rgb();
    // Narrower than one pixel per tick (under 24 pixels): the ticks would merge
    // into a solid block, so there are none.
    const unsigned spacing = static_cast<unsigned>(w) / (bandCount * m_ticksPerBand);
    if (spacing >= 1) {
        for (unsigned tx = spacing; tx < static_cast<unsigned>(w); tx += spacing) {
            const int t = static_cast<int>(tx);
            fill(image, t, 0, t + 1, height, line);
        }
    }
    // The frame; each side stops one pixel short of its end point.
    fill(image, 0, 0, w - 1, 1, line);
    fill(image, 0, height - 1, w - 1, height, line);
    fill(image, 0, 0, 1, height - 1, line);
    fill(image, w - 1, 0, w, height - 1, line);
}

int BarPosition(const QString& cellText) {
    const long value = results::leadingInteger(cellText.toStdString());
    return value < 5 ? 5 : static_cast<int>(std::min<long>(value, 1000000));
}

QImage ComposeBarCell(BarPainter& painter, const QString& cellText, int w, int h) {
    if (cellText.isEmpty() || w <= 0 || h < 2) return {};
    painter.SetPosition(BarPosition(cellText));
    // The bottom pixel row of the cell is left to the list (its grid or selection).
    QImage image(w, h - 1, QImage::Format_RGB32);
    if (image.isNull()) return {};
    image.fill(painter.BackgroundColour().rgb());
    painter.Paint(image, w, h - 2);
    return image;
}
