// The trace window's picture of a multipath trace's paths, beside the hop
// rows, and the "Multipath" box that asks for one.
#include <QScrollArea>
#include <QSplitter>

#include <map>

#include "net/TextHelpers.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/MultipathPicture.h"
#include "traceview/TraceOutput.h"

void TraceOutput::CreateMultipathBox() {
    m_multipath = new QCheckBox(tr("Multipath"), this);
    m_multipath->setObjectName(QStringLiteral("multipath"));
    m_multipath->setAccessibleName(tr("Trace every path"));
    m_multipath->setToolTip(tr("Send probes of many flows at each TTL and draw every path the load balancers take"));
    m_multipath->adjustSize();
    m_multipath->setGeometry(m_repeat->x() - m_multipath->width() - 6, m_repeat->y(), m_multipath->width(),
                             m_repeat->height());
    m_multipath->hide();
    QWidget::setTabOrder(m_multipath, m_repeat);  // Tab goes left to right along the row
    connect(m_multipath, &QCheckBox::toggled, this, [this](bool on) { emit MultipathChanged(on); });
}

int TraceOutput::PlaceMultipathBox(int x) {
    if (m_multipath->isHidden()) return x;
    const int left = x - m_multipath->width() - 6;
    m_multipath->move(left, m_repeat->y());
    return left;
}

void TraceOutput::EnableMultipathToggle(bool enable) {
    m_multipath->setVisible(enable);
    Layout();
}

bool TraceOutput::MultipathChosen() const { return m_multipath->isChecked(); }

void TraceOutput::ShowPaths(const MultipathPictureModel& model) {
    if (!m_pathsSplitter) {
        m_pathsSplitter = new QSplitter(Qt::Horizontal, this);
        m_pathsSplitter->setObjectName(QStringLiteral("pathsSplitter"));
        m_pathsSplitter->setChildrenCollapsible(false);
        m_pathsSplitter->addWidget(m_list);  // the hop list moves into the splitter as it is
        m_pathsArea = new QScrollArea;
        m_pathsArea->setObjectName(QStringLiteral("paths"));
        m_pathsArea->setWidgetResizable(true);
        m_paths = new MultipathPicture;
        m_pathsArea->setWidget(m_paths);
        m_pathsSplitter->addWidget(m_pathsArea);
        m_pathsSplitter->show();
        Layout();
        // The picture takes the larger share: it is what a multipath trace is read from.
        const int w = m_pathsSplitter->width();
        m_pathsSplitter->setSizes({w * 2 / 5, w - w * 2 / 5});
    }
    m_paths->SetModel(model);
    m_pathsArea->show();
}

void TraceOutput::HidePaths() {
    if (m_pathsArea) m_pathsArea->hide();
}

namespace {

// The picture's boxes and links from the graph: a box per interface and TTL.
MultipathPictureModel pictureOf(const results::MultipathGraph& graph) {
    MultipathPictureModel model;
    std::map<std::pair<std::uint32_t, std::string>, std::size_t> boxOf;
    for (const results::MultipathHop& hop : graph.hops())
        for (const results::MultipathInterface& i : hop.interfaces) {
            boxOf[{hop.ttl, i.address}] = model.boxes.size();
            const std::string tooltip = formatString("RTT %.3f ms, loss %.0f %%, %zu of %u flows", i.rttMs, i.lossPercent,
                                                     i.flows.size(), hop.probesSent);
            model.boxes.push_back({static_cast<int>(hop.ttl), i.address, tooltip, i.destination, false});
        }
    for (const results::MultipathLink& l : graph.links()) {
        const auto from = boxOf.find({l.fromTtl, l.from});
        const auto to = boxOf.find({l.toTtl, l.to});
        if (from != boxOf.end() && to != boxOf.end()) model.links.push_back({from->second, to->second});
    }
    return model;
}

}  // namespace

bool TraceOutput::TakeMultipathEvent(const GUITraceEvent& event) {
    if (!m_graph && event.flowTtl <= 0) return false;
    if (!m_graph) m_graph.emplace(m_request.multipathConfidence != 0 ? m_request.multipathConfidence : 95u);
    m_graph->apply(event);
    if (event.kind == EventKind::HopFinished || event.kind == EventKind::TraceFinished) ShowPaths(pictureOf(*m_graph));
    return true;
}
