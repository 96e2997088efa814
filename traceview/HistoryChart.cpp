#include "traceview/HistoryChart.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Space for the axes' labels, in pixels.
constexpr double kLeft = 56;
constexpr double kRight = 48;
constexpr double kTop = 26;
constexpr double kBottom = 24;
// The most lines a chart draws: further hops of a long path are left out.
constexpr std::size_t kMaxLines = 12;

// The RTT axis has four steps; each a round number of ms (1, 2 or 5 times a
// power of ten) so that four of them reach value.
double NiceScale(double value) {
    const double quarter = value <= 0 ? 0.25 : value / 4;
    const double power = std::pow(10.0, std::floor(std::log10(quarter)));
    for (double step : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (quarter <= step * power) return 4 * step * power;
    return 40 * power;
}

// The time between labels along the bottom: the first of these that leaves
// room for each label, in ms.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kTimeSteps[] = {kMinute,       2 * kMinute,   5 * kMinute,   10 * kMinute,
                                       15 * kMinute,  30 * kMinute,  60 * kMinute,  120 * kMinute,
                                       180 * kMinute, 360 * kMinute, 720 * kMinute, 1440 * kMinute};

// More rounds than pixels: in each pixel column the lowest and the highest
// point, in their order, draw the same line as all of them.
QPolygonF OnePerColumn(const QPolygonF& points) {
    if (points.size() < 4) return points;
    QPolygonF out;
    int from = 0;
    while (from < points.size()) {
        const int column = static_cast<int>(std::floor(points[from].x()));
        int low = from, high = from, to = from;
        while (to < points.size() && static_cast<int>(std::floor(points[to].x())) == column) {
            if (points[to].y() < points[high].y()) high = to;
            if (points[to].y() > points[low].y()) low = to;
            ++to;
        }
        out << points[std::min(low, high)];
        if (low != high) out << points[std::max(low, high)];
        from = to;
    }
    return out;
}

QString MsText(double ms) {
    return ms >= 10 || ms == 0 ? QString::number(ms, 'f', 0) : QString::number(ms, 'g', 2);
}

}  // namespace

HistoryChart::HistoryChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(tr("RTT and loss over time"));
}

void HistoryChart::SetTarget(const results::HistoryTarget* target, const std::vector<results::HistoryRound>* rounds) {
    m_target = target;
    m_rounds = rounds;
    m_hops.clear();
    m_marked = -1;
    double highest = 0;
    if (m_target && m_rounds && !m_target->rounds.empty()) {
        std::set<int> hops;
        for (const results::TargetRound& r : m_target->rounds) {
            for (const results::HistoryHop& h : r.hops) {
                hops.insert(h.hop);
                highest = std::max(highest, static_cast<double>(h.meanMs));
            }
            highest = std::max(highest, static_cast<double>(r.rttMs));
        }
        m_hops.assign(hops.begin(), hops.end());
        if (m_hops.size() > kMaxLines) m_hops.resize(kMaxLines);
        m_firstMs = (*m_rounds)[m_target->rounds.front().round].startedMs;
        m_lastMs = (*m_rounds)[m_target->rounds.back().round].startedMs;
    }
    m_rttScale = NiceScale(highest * 1.05);
    update();
}

void HistoryChart::SetMarked(int index) {
    if (index == m_marked) return;
    m_marked = index;
    update();
}

QStringList HistoryChart::SeriesNames() const {
    QStringList names;
    if (m_hops.empty()) names << tr("RTT");
    for (int hop : m_hops) names << tr("Hop %1").arg(hop);
    names << tr("Loss %");
    return names;
}

QRectF HistoryChart::PlotArea() const {
    return QRectF(kLeft, kTop, std::max(10.0, width() - kLeft - kRight), std::max(10.0, height() - kTop - kBottom));
}

double HistoryChart::XOf(int index, const QRectF& plot) const {
    const std::int64_t ms = (*m_rounds)[m_target->rounds[static_cast<std::size_t>(index)].round].startedMs;
    if (m_lastMs <= m_firstMs) return plot.center().x();
    return plot.left() + plot.width() * static_cast<double>(ms - m_firstMs) / static_cast<double>(m_lastMs - m_firstMs);
}

int HistoryChart::IndexAt(double x, const QRectF& plot) const {
    // Rounds are in file order, which is time order: the nearest by bisection.
    const int count = static_cast<int>(m_target->rounds.size());
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (XOf(mid, plot) < x) lo = mid + 1;
        else hi = mid;
    }
    if (lo > 0 && std::abs(XOf(lo - 1, plot) - x) <= std::abs(XOf(lo, plot) - x)) --lo;
    return lo;
}

double HistoryChart::RttOf(int index, int series) const {
    const results::TargetRound& r = m_target->rounds[static_cast<std::size_t>(index)];
    if (m_hops.empty()) return r.rttMs;
    const int ttl = m_hops[static_cast<std::size_t>(series)];
    for (const results::HistoryHop& h : r.hops)
        if (h.hop == ttl) return h.meanMs;
    return -1;
}

QColor HistoryChart::SeriesColor(int series) const {
    // Colours told apart at a glance (none of them the loss bars' red), lighter on a dark base.
    static const QRgb colours[] = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0x9467bd, 0x8c564b, 0xe377c2,
                                   0x7f7f7f, 0xbcbd22, 0x17becf, 0x393b79, 0xad494a, 0x637939};
    const QColor c(colours[static_cast<std::size_t>(series) % std::size(colours)]);
    return palette().color(QPalette::Base).lightness() < 128 ? c.lighter(150) : c;
}

void HistoryChart::DrawAxes(QPainter& p, const QRectF& plot) const {
    const QColor text = palette().color(QPalette::Text);
    QColor grid = palette().color(QPalette::Mid);
    grid.setAlpha(110);
    const QFontMetrics fm = p.fontMetrics();
    // RTT on the left, loss on the right, the same four steps.
    for (int step = 0; step <= 4; ++step) {
        const double y = plot.bottom() - plot.height() * step / 4;
        p.setPen(grid);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(text);
        const QString rtt = MsText(m_rttScale * step / 4);
        p.drawText(QRectF(0, y - fm.height() / 2.0, kLeft - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter, rtt);
        p.drawText(QRectF(plot.right() + 6, y - fm.height() / 2.0, kRight - 6, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::number(25 * step));
    }
    p.drawText(QRectF(0, 4, kLeft + 40, fm.height()), Qt::AlignLeft, tr("RTT ms"));
    p.drawText(QRectF(plot.right() - 40, 4, kRight + 40, fm.height()), Qt::AlignRight, tr("loss %"));
    // Time along the bottom, in UTC as the file writes it, on whole minutes or hours.
    const std::int64_t span = std::max<std::int64_t>(1, m_lastMs - m_firstMs);
    const bool days = span > 86'400'000LL;
    const QString format = days ? QStringLiteral("dd MMM HH:mm") : QStringLiteral("HH:mm");
    const double labelWidth = fm.horizontalAdvance(days ? QStringLiteral("00 Mmm 00:00") : QStringLiteral("00:00")) + 24;
    std::int64_t step = kTimeSteps[std::size(kTimeSteps) - 1];
    for (std::int64_t candidate : kTimeSteps) {
        if (plot.width() * static_cast<double>(candidate) / static_cast<double>(span) >= labelWidth) {
            step = candidate;
            break;
        }
    }
    std::vector<std::int64_t> ticks;
    if (m_lastMs <= m_firstMs) {
        ticks.push_back(m_firstMs);
    } else {
        for (std::int64_t t = (m_firstMs + step - 1) / step * step; t <= m_lastMs; t += step) ticks.push_back(t);
    }
    for (std::int64_t ms : ticks) {
        const double x = m_lastMs <= m_firstMs
                             ? plot.center().x()
                             : plot.left() + plot.width() * static_cast<double>(ms - m_firstMs) / static_cast<double>(span);
        p.setPen(grid);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom() + 3));
        p.setPen(text);
        const QString label = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(format);
        // Kept inside the plot's width, so the first and last do not run off.
        const double left = std::clamp(x - labelWidth / 2, plot.left() - kLeft / 2, plot.right() - labelWidth);
        p.drawText(QRectF(left, plot.bottom() + 4, labelWidth, fm.height()), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    p.drawText(QRectF(plot.right(), plot.bottom() + 4, kRight, fm.height()), Qt::AlignRight, tr("UTC"));
}

void HistoryChart::DrawLegend(QPainter& p, const QRectF& plot) const {
    const QStringList names = SeriesNames();
    const QFontMetrics fm = p.fontMetrics();
    double x = plot.left() + fm.horizontalAdvance(tr("RTT ms")) + 24;
    for (int i = 0; i < names.size(); ++i) {
        const bool loss = i == names.size() - 1;
        const QColor colour = loss ? QColor(220, 60, 60, 170) : SeriesColor(i);
        const double w = fm.horizontalAdvance(names[i]) + 22;
        if (x + w > plot.right() - 50) break;
        p.fillRect(QRectF(x, 4 + fm.height() / 2.0 - 3, 12, 6), colour);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QRectF(x + 15, 4, w, fm.height()), Qt::AlignLeft, names[i]);
        x += w + 6;
    }
}

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (!m_target || !m_rounds || m_target->rounds.empty()) {
        p.setPen(palette().color(QPalette::Text));
        p.drawText(rect(), Qt::AlignCenter, tr("No rounds to show"));
        return;
    }
    const QRectF plot = PlotArea();
    DrawAxes(p, plot);
    const int count = static_cast<int>(m_target->rounds.size());
    // Loss first, under the lines: one bar per round that lost anything.
    const double barWidth = std::max(1.0, std::min(8.0, plot.width() / count * 0.8));
    for (int i = 0; i < count; ++i) {
        const float loss = m_target->rounds[static_cast<std::size_t>(i)].lossPercent;
        if (loss <= 0) continue;
        const double h = plot.height() * std::min(100.0f, loss) / 100.0;
        p.fillRect(QRectF(XOf(i, plot) - barWidth / 2, plot.bottom() - h, barWidth, h), QColor(220, 60, 60, 150));
    }
    // A line per series; a round without an answer breaks it.
    p.setRenderHint(QPainter::Antialiasing, true);
    const int series = m_hops.empty() ? 1 : static_cast<int>(m_hops.size());
    for (int s = 0; s < series; ++s) {
        // A pen one pixel wide takes the painter's quick cosmetic stroke: a
        // wider one is stroked as a polygon, ten times slower on a day of rounds.
        QPen pen(SeriesColor(s), count > 200 ? 1.0 : 1.6);
        pen.setCosmetic(true);
        p.setPen(pen);
        QPolygonF run;
        for (int i = 0; i <= count; ++i) {
            const double rtt = i < count ? RttOf(i, s) : -1;
            if (rtt >= 0) {
                run << QPointF(XOf(i, plot), plot.bottom() - plot.height() * std::min(rtt, m_rttScale) / m_rttScale);
                continue;
            }
            if (!run.isEmpty()) p.drawPolyline(OnePerColumn(run));
            run.clear();
        }
        if (count <= 60) {  // few rounds: each one shows as a dot
            p.setBrush(SeriesColor(s));
            for (int i = 0; i < count; ++i)
                if (const double rtt = RttOf(i, s); rtt >= 0)
                    p.drawEllipse(QPointF(XOf(i, plot), plot.bottom() - plot.height() * std::min(rtt, m_rttScale) / m_rttScale), 2.5, 2.5);
            p.setBrush(Qt::NoBrush);
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    if (m_marked >= 0 && m_marked < count) {
        const double x = XOf(m_marked, plot);
        QPen mark(palette().color(QPalette::Highlight), 2, Qt::DashLine);
        p.setPen(mark);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(plot);
    DrawLegend(p, plot);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void HistoryChart::mousePressEvent(QMouseEvent* event) {
    if (!m_target || !m_rounds || m_target->rounds.empty() || event->button() != Qt::LeftButton) return;
    emit RoundClicked(IndexAt(event->position().x(), PlotArea()));
}
