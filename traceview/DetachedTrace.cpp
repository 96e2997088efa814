#include "traceview/DetachedTrace.h"

#include <QCloseEvent>

#include "traceview/TraceOutput.h"

CDetachedTrace::CDetachedTrace(TraceOutput* window, const QString& title, std::function<void(TraceOutput*)> back,
                               QWidget* parent)
    : QDockWidget(title, parent), m_back(std::move(back)) {
    setObjectName(QStringLiteral("detachedTrace"));
    setAttribute(Qt::WA_DeleteOnClose, false);  // the pane decides when it goes
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setToolTip(window->GetHeaderText());
    setWidget(window);
}

TraceOutput* CDetachedTrace::GetTrace() const { return qobject_cast<TraceOutput*>(widget()); }

void CDetachedTrace::ReturnToPane() {
    if (!m_back) return;
    TraceOutput* window = GetTrace();
    const std::function<void(TraceOutput*)> back = std::exchange(m_back, {});
    if (window) {
        setWidget(nullptr);
        back(window);
    }
    hide();
    deleteLater();
}

void CDetachedTrace::closeEvent(QCloseEvent* event) {
    event->accept();
    ReturnToPane();
}
