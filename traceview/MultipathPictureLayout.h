// Where the picture of a multipath trace puts everything, worked out once when
// the model is set (MultipathPicture paints from it and hit-tests on it): a
// column per TTL, left to right, its title on top and its boxes stacked below,
// centred on the tallest column; each link a gentle curve from the right edge
// of one box to the left edge of the next TTL's box.
//
//   MultipathPictureLayout layout = layOutMultipathPicture(model, widget.fontMetrics());
//   int box = layout.boxAt(mousePos);   // -1 outside every box
//
// All coordinates are pixels of the picture, its top left at (0, 0).
#pragma once

#include <QFontMetrics>
#include <QPainterPath>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <vector>

#include "traceview/MultipathPictureModel.h"

struct MultipathPictureLayout {
    struct Column {
        int ttl;      // the TTL of every box in the column
        QRect title;  // where "TTL n" is written
        QString titleText;
    };
    struct Link {
        std::size_t from, to;  // model box indices
        QPainterPath path;
    };
    std::vector<Column> columns;     // by TTL, left to right
    std::vector<QRect> boxes;        // per model box, same index
    std::vector<QStringList> lines;  // per model box: its label's lines, elided to the box
    std::vector<QString> texts;      // per model box: those lines as drawn, in one text
    std::vector<std::size_t> columnOf;  // per model box: index into columns
    std::vector<Link> links;         // the model's links that name two boxes
    QSize size;                      // the whole picture, margins included

    // The model box under a point of the picture; -1 when none.
    int boxAt(QPoint point) const;
};

// Widest a label's line may be, in average character widths; longer lines are
// elided (the box's tooltip still names the interface).
constexpr int kMultipathLabelChars = 34;

MultipathPictureLayout layOutMultipathPicture(const MultipathPictureModel& model, const QFontMetrics& metrics);
