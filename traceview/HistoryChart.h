// The chart of one target's rounds in a watch history: round-trip time over
// time, a line per hop for a traced target (one line for a target only
// port-tested), with its loss as bars against a second axis, and the chosen
// round marked. Painted with QPainter in the palette's colours.
//
//   HistoryChart chart;
//   chart.SetTarget(&history.targets()[i], &history.rounds());   // both outlive the chart's use
//   chart.SetMarked(round);                  // an index into the target's rounds
//   connect(&chart, &HistoryChart::RoundClicked, slider, &QSlider::setValue);
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "results/WatchHistory.h"

class HistoryChart : public QWidget {
    Q_OBJECT
public:
    explicit HistoryChart(QWidget* parent = nullptr);

    void SetTarget(const results::HistoryTarget* target, const std::vector<results::HistoryRound>* rounds);
    void SetMarked(int index);
    int Marked() const { return m_marked; }
    // The legend: "Hop 1" … for a trace, "RTT" for a port test, then "Loss %".
    QStringList SeriesNames() const;
    // The highest RTT the axis shows, in ms.
    double RttScale() const { return m_rttScale; }

    QSize sizeHint() const override { return {720, 260}; }
    QSize minimumSizeHint() const override { return {320, 160}; }

signals:
    void RoundClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF PlotArea() const;
    double XOf(int index, const QRectF& plot) const;
    int IndexAt(double x, const QRectF& plot) const;
    double RttOf(int index, int series) const;  // ms, or < 0 for none
    QColor SeriesColor(int series) const;
    void DrawAxes(class QPainter& p, const QRectF& plot) const;
    void DrawLegend(class QPainter& p, const QRectF& plot) const;

    const results::HistoryTarget* m_target = nullptr;
    const std::vector<results::HistoryRound>* m_rounds = nullptr;
    std::vector<int> m_hops;  // the TTL of each line; empty: one line of the target's own RTT
    double m_rttScale = 1;    // ms at the top of the axis
    std::int64_t m_firstMs = 0;
    std::int64_t m_lastMs = 0;
    int m_marked = -1;
};
