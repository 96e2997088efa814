// The performance bar: a colour scale from green through yellow and orange to
// red, cut off at the measured value, with tick lines and a frame. The list's
// bar column draws each cell through ComposeBarCell, so a cell is built in one
// off-screen image and copied in one block (no flicker while a list refreshes).
//
//   BarPainter painter(background, lines);   // colours read once, by the owner
//   QImage cell = ComposeBarCell(painter, "42", cellWidth, cellHeight);
//   if (!cell.isNull()) p.drawImage(cellLeft, cellTop + 1, cell);
//
// All coordinates are pixels of the image; a band ends at
// left + (share × width) / 100, the last one at the right end.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <vector>

class BarPainter {
public:
    struct Band {
        QColor start;      // colour at the band's left edge
        QColor end;        // colour at the band's right edge
        int widthPercent;  // share of the bar's width, percent
    };

    BarPainter(const QColor& background, const QColor& line);

    // The value drawn next, in percent; no lower or upper limit here.
    void SetPosition(int percent) { m_position = percent; }
    int GetPosition() const { return m_position; }

    const QColor& BackgroundColour() const { return m_background; }
    const QColor& LineColour() const { return m_line; }
    const std::vector<Band>& Bands() const { return m_bands; }
    unsigned TicksPerBand() const { return m_ticksPerBand; }

    // Paints the bar into rows 0 .. height-1 and columns 0 .. width-1 of image.
    void Paint(QImage& image, int width, int height) const;

private:
    QColor m_background;
    QColor m_line;
    unsigned m_ticksPerBand = 6;
    int m_position = 0;
    std::vector<Band> m_bands;
};

// The cell's value as the bar shows it: the text's leading integer, raised to 5
// when lower (so "", "abc", "0" and "3" all show a 5 % sliver).
int BarPosition(const QString& cellText);

// A w × (h − 1) image holding the cell's bar: background everywhere, the bar in
// rows 0 .. h − 3. Null when the image cannot be made (empty cell, no memory):
// the caller then draws the cell as ordinary text.
QImage ComposeBarCell(BarPainter& painter, const QString& cellText, int w, int h);
