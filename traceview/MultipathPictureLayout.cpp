#include "traceview/MultipathPictureLayout.h"

#include <algorithm>
#include <map>

namespace {

// Spacing in pixels, chosen so sixteen boxes in a column stay apart and the
// curves between columns have room to bend.
constexpr int kMargin = 12;
constexpr int kTitleGap = 8;     // below a column's title
constexpr int kBoxGap = 10;      // between boxes of one column
constexpr int kColumnGap = 56;   // between columns, where the links run
constexpr int kPadX = 8;
constexpr int kPadY = 5;

QStringList labelLines(const MultipathPictureBox& box, const QFontMetrics& metrics) {
    QString text = QString::fromStdString(box.label);
    if (text.trimmed().isEmpty() && box.silent) text = QStringLiteral("*");
    QStringList lines = text.split(QLatin1Char('\n'));
    const int widest = metrics.averageCharWidth() * kMultipathLabelChars;
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, widest);
    return lines;
}

// The order of each column's boxes, top to bottom: a box sits near the mean
// row of the boxes that link to it from the column before, so branches keep
// their lines apart; boxes with no link in keep the model's order, and the
// silent boxes go last.
std::vector<std::vector<std::size_t>> orderColumns(const MultipathPictureModel& model,
                                                   const std::vector<std::size_t>& columnOf,
                                                   std::size_t columnCount) {
    std::vector<std::vector<std::size_t>> order(columnCount);
    for (std::size_t i = 0; i < model.boxes.size(); ++i) order[columnOf[i]].push_back(i);
    std::vector<double> rowOf(model.boxes.size(), 0.0);
    for (std::size_t c = 0; c < columnCount; ++c) {
        std::vector<double> key(model.boxes.size(), 0.0);
        std::vector<int> in(model.boxes.size(), 0);
        for (const MultipathPictureLink& link : model.links) {
            if (link.from >= model.boxes.size() || link.to >= model.boxes.size()) continue;
            if (columnOf[link.to] != c || columnOf[link.from] + 1 != c) continue;
            key[link.to] += rowOf[link.from];
            ++in[link.to];
        }
        auto rank = [&](std::size_t box) {
            // Boxes fed from the column before come first, by their mean row.
            if (in[box] > 0) return key[box] / in[box];
            return 1e9 + static_cast<double>(box);
        };
        std::stable_sort(order[c].begin(), order[c].end(), [&](std::size_t a, std::size_t b) {
            if (model.boxes[a].silent != model.boxes[b].silent) return !model.boxes[a].silent;
            return rank(a) < rank(b);
        });
        for (std::size_t r = 0; r < order[c].size(); ++r) rowOf[order[c][r]] = static_cast<double>(r);
    }
    return order;
}

}  // namespace

int MultipathPictureLayout::boxAt(QPoint point) const {
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].contains(point)) return static_cast<int>(i);
    return -1;
}

MultipathPictureLayout layOutMultipathPicture(const MultipathPictureModel& model, const QFontMetrics& metrics) {
    MultipathPictureLayout layout;
    const std::size_t count = model.boxes.size();
    std::map<int, std::size_t> columnOfTtl;
    for (const MultipathPictureBox& box : model.boxes) columnOfTtl.emplace(box.ttl, 0);
    for (auto& [ttl, column] : columnOfTtl) {
        column = layout.columns.size();
        layout.columns.push_back({ttl, QRect(), QStringLiteral("TTL %1").arg(ttl)});
    }
    layout.columnOf.resize(count);
    layout.lines.resize(count);
    layout.texts.resize(count);
    layout.boxes.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        layout.columnOf[i] = columnOfTtl[model.boxes[i].ttl];
        layout.lines[i] = labelLines(model.boxes[i], metrics);
        layout.texts[i] = layout.lines[i].join(QLatin1Char('\n'));
    }

    // A column is as wide as its widest label (or its title); its boxes share
    // that width and the height of its tallest label.
    const std::size_t columnCount = layout.columns.size();
    std::vector<int> width(columnCount), boxHeight(columnCount, 0);
    const int lineHeight = metrics.height();
    for (std::size_t c = 0; c < columnCount; ++c) width[c] = metrics.horizontalAdvance(layout.columns[c].titleText);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = layout.columnOf[i];
        for (const QString& line : layout.lines[i]) width[c] = std::max(width[c], metrics.horizontalAdvance(line) + 2 * kPadX);
        boxHeight[c] = std::max(boxHeight[c], static_cast<int>(layout.lines[i].size()) * lineHeight + 2 * kPadY);
    }

    const auto order = orderColumns(model, layout.columnOf, columnCount);
    std::vector<int> stackHeight(columnCount, 0);
    int tallest = 0;
    for (std::size_t c = 0; c < columnCount; ++c) {
        const int n = static_cast<int>(order[c].size());
        stackHeight[c] = n * boxHeight[c] + std::max(0, n - 1) * kBoxGap;
        tallest = std::max(tallest, stackHeight[c]);
    }

    const int top = kMargin + lineHeight + kTitleGap;
    int x = kMargin;
    for (std::size_t c = 0; c < columnCount; ++c) {
        layout.columns[c].title = QRect(x, kMargin, width[c], lineHeight);
        int y = top + (tallest - stackHeight[c]) / 2;
        for (std::size_t box : order[c]) {
            layout.boxes[box] = QRect(x, y, width[c], boxHeight[c]);
            y += boxHeight[c] + kBoxGap;
        }
        x += width[c] + kColumnGap;
    }
    const int right = columnCount ? x - kColumnGap + kMargin : 2 * kMargin;
    layout.size = QSize(right, top + tallest + kMargin);

    // Where each link leaves and enters its boxes: the links of one box are
    // spread over the middle half of its edge in the order of the boxes at
    // their other ends, so a fan of sixteen reads as sixteen lines.
    std::vector<std::size_t> drawn;
    for (std::size_t l = 0; l < model.links.size(); ++l)
        if (model.links[l].from < count && model.links[l].to < count) drawn.push_back(l);  // others name no box
    std::vector<std::vector<std::size_t>> out(count), in(count);
    for (std::size_t l : drawn) {
        out[model.links[l].from].push_back(l);
        in[model.links[l].to].push_back(l);
    }
    std::vector<qreal> startY(model.links.size()), endY(model.links.size());
    auto spread = [&](std::vector<std::size_t>& links, const QRect& box, auto otherEnd, std::vector<qreal>& y) {
        std::stable_sort(links.begin(), links.end(), [&](std::size_t a, std::size_t b) {
            return layout.boxes[otherEnd(a)].center().y() < layout.boxes[otherEnd(b)].center().y();
        });
        const std::size_t n = links.size();
        for (std::size_t k = 0; k < n; ++k)
            y[links[k]] = n == 1 ? box.center().y()
                                 : box.top() + box.height() * (0.25 + 0.5 * static_cast<qreal>(k) / static_cast<qreal>(n - 1));
    };
    for (std::size_t i = 0; i < count; ++i) {
        spread(out[i], layout.boxes[i], [&](std::size_t l) { return model.links[l].to; }, startY);
        spread(in[i], layout.boxes[i], [&](std::size_t l) { return model.links[l].from; }, endY);
    }
    for (std::size_t l : drawn) {
        const MultipathPictureLink& link = model.links[l];
        const QPointF start(layout.boxes[link.from].right() + 1, startY[l]);
        const QPointF end(layout.boxes[link.to].left(), endY[l]);
        const qreal bend = (end.x() - start.x()) / 2;
        QPainterPath path(start);
        path.cubicTo(start + QPointF(bend, 0), end - QPointF(bend, 0), end);
        layout.links.push_back({link.from, link.to, path});
    }
    return layout;
}
