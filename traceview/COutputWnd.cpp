#include "traceview/COutputWnd.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTimer>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <chrono>
#include <thread>

#include "results/CellText.h"
#include "shell/Resource.h"
#include "traceview/DetachedTrace.h"
#include "traceview/Pictures.h"
#include "traceview/TraceOutput.h"

namespace {

// Gives a stopped worker time to see its stop flag before its window goes.
constexpr auto kStopGrace = std::chrono::milliseconds(250);
const QColor kEmptyPaneColour(22, 68, 119);

}  // namespace

CTraceTabCtrl::CTraceTabCtrl(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("traceTabs"));
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);  // flat
    setTabsClosable(false);
    setMovable(false);
    tabBar()->setContextMenuPolicy(Qt::NoContextMenu);
    const qreal dpr = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    m_background = pictures::emptyPaneBackground(dpr);
}

void CTraceTabCtrl::paintEvent(QPaintEvent* event) {
    QTabWidget::paintEvent(event);
    if (count() > 0 || m_background.isNull()) return;
    QPainter p(this);
    p.fillRect(rect(), kEmptyPaneColour);
    p.drawPixmap(0, 0, m_background);
}

void CTraceTabCtrl::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

COutputWnd::COutputWnd(QWidget* parent) : QDockWidget(QStringLiteral("TCP Trace Route Details"), parent) {
    setObjectName(QStringLiteral("TraceRouteDetails"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setWindowIcon(pictures::icon(pictures::kTracePaneIcon));
    m_tabs = new CTraceTabCtrl(this);
    setWidget(m_tabs);
    m_tabs->tabBar()->installEventFilter(this);
}

COutputWnd::~COutputWnd() {
    bool stopped = false;
    std::vector<TraceOutput*> windows;
    for (int i = 0; i < m_tabs->count(); ++i) windows.push_back(GetTrace(i));
    for (int i = 0; i < GetDetachedCount(); ++i) windows.push_back(GetDetached(i)->GetTrace());
    for (TraceOutput* w : windows) {
        if (w && w->IsTraceRunning()) {
            w->StopOrRerun(false);
            stopped = true;
        }
    }
    if (stopped) std::this_thread::sleep_for(kStopGrace);
    for (const QPointer<CDetachedTrace>& d : m_detached) delete d.data();  // with its trace window
    while (m_tabs->count() > 0) {
        QWidget* w = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete w;
    }
}

int COutputWnd::InitialHeight(int screenHeight) { return screenHeight <= 800 ? screenHeight / 3 : 400; }

QSize COutputWnd::sizeHint() const {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return {100, InitialHeight(screen ? screen->geometry().height() : 1024)};
}

TraceOutput* COutputWnd::AddTrace(const QString& name, const QString& address, const QString& service,
                                  const QString& port, std::unique_ptr<ITraceOutput> sink,
                                  std::unique_ptr<thread::Thread> thread) {
    return AddTrace(name, address, service, port, std::make_unique<RunSession>(nullptr, std::move(sink), std::move(thread)));
}

TraceOutput* COutputWnd::AddTrace(const QString& name, const QString& address, const QString& service,
                                  const QString& port, std::unique_ptr<RunSession> session) {
    auto* w = new TraceOutput(std::move(session), m_tabs);
    w->SetHeaderText(QString::fromStdString(results::traceHeaderText(
        name.toStdString(), address.toStdString(), port.toStdString(), service.toStdString())));
    w->SetTraceTarget(name, address, service, port);
    w->SetDeleteReceiver(this);
    // Traces to one host on different ports must be told apart by their tabs.
    // An IPv6 address keeps its colons apart from the port's in brackets, as it is typed.
    const QString host = name.contains(QLatin1Char(':')) && !name.startsWith(QLatin1Char('['))
                             ? QStringLiteral("[%1]").arg(name)
                             : name;
    AddTab(w, port.isEmpty() ? name : QStringLiteral("%1:%2").arg(host, port));
    return w;
}

void COutputWnd::AddTab(TraceOutput* window, const QString& label) {
    const int index = m_tabs->addTab(window, label);
    m_tabs->setTabToolTip(index, window->GetHeaderText());
    m_tabs->setCurrentIndex(index);
}

CDetachedTrace* COutputWnd::GetDetached(int index) const {
    return index >= 0 && index < GetDetachedCount() ? m_detached[static_cast<std::size_t>(index)].data() : nullptr;
}

CDetachedTrace* COutputWnd::DetachTrace(int tab) {
    TraceOutput* window = GetTrace(tab);
    if (!window) return nullptr;
    const QString label = m_tabs->tabText(tab);
    auto* frame = qobject_cast<QMainWindow*>(parentWidget());
    m_tabs->removeTab(tab);
    QPointer<COutputWnd> self(this);
    auto* dock = new CDetachedTrace(window, label, [self, label](TraceOutput* w) {
        if (self) self->Reattach(w, label);
        else delete w;
    }, frame ? static_cast<QWidget*>(frame) : this);
    m_detached.emplace_back(dock);
    if (!frame) {
        // No main window to dock in: a window of its own where the pane is.
        dock->setFloating(true);
        dock->setGeometry(QRect(mapToGlobal(QPoint(0, 0)) + QPoint(40, 40), size()));
        dock->show();
        return dock;
    }
    // Beside the list: the side the pane is not on.
    const Qt::DockWidgetArea paneArea = frame->dockWidgetArea(this);
    frame->addDockWidget(paneArea == Qt::RightDockWidgetArea ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, dock);
    frame->resizeDocks({dock}, {std::max(frame->width() * 2 / 5, 300)}, Qt::Horizontal);
    dock->show();
    // Docked back where the pane is: a tab again (once the drag has ended).
    const QPointer<CDetachedTrace> guard(dock);
    connect(dock, &QDockWidget::dockLocationChanged, this, [this, guard, frame](Qt::DockWidgetArea area) {
        if (guard && !guard->isFloating() && area == frame->dockWidgetArea(this))
            QTimer::singleShot(0, guard, [guard] { guard->ReturnToPane(); });
    });
    return dock;
}

void COutputWnd::Reattach(TraceOutput* window, const QString& label) {
    std::erase_if(m_detached, [window](const QPointer<CDetachedTrace>& d) { return !d || d->GetTrace() == window || !d->GetTrace(); });
    AddTab(window, label);
    window->show();
}

bool COutputWnd::eventFilter(QObject* watched, QEvent* event) {
    QTabBar* bar = m_tabs->tabBar();
    if (watched != bar) return QDockWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressedTab = mouse->button() == Qt::LeftButton ? bar->tabAt(mouse->position().toPoint()) : -1;
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_pressedTab < 0 || !(mouse->buttons() & Qt::LeftButton)) break;
        // Sideways along the bar is no drag out; more than a tab's height off it is.
        const int margin = bar->height();
        if (bar->rect().adjusted(-margin, -margin, margin, margin).contains(mouse->position().toPoint())) break;
        DetachTrace(std::exchange(m_pressedTab, -1));
        return true;
    }
    case QEvent::MouseButtonRelease: m_pressedTab = -1; break;
    default: break;
    }
    return QDockWidget::eventFilter(watched, event);
}

TraceOutput* COutputWnd::GetActiveTrace() const { return qobject_cast<TraceOutput*>(m_tabs->currentWidget()); }

int COutputWnd::GetTraceCount() const { return m_tabs->count(); }

TraceOutput* COutputWnd::GetTrace(int index) const { return qobject_cast<TraceOutput*>(m_tabs->widget(index)); }

bool COutputWnd::IsCommandEnabled(int id) { return id == ids::kTraceDelete; }

bool COutputWnd::event(QEvent* event) {
    if (event->type() == TraceOutput::DeleteTraceOutputEvent()) {
        RemoveTrace(TraceOutput::DeleteTraceOutputSender(event));
        return true;
    }
    return QDockWidget::event(event);
}

void COutputWnd::RemoveTrace(TraceOutput* window) {
    const int index = window ? m_tabs->indexOf(window) : -1;
    if (index < 0) {
        // A trace in a window of its own goes with that window.
        for (auto d = m_detached.begin(); d != m_detached.end(); ++d) {
            if (!*d || (*d)->GetTrace() != window) continue;
            CDetachedTrace* dock = d->data();
            m_detached.erase(d);
            delete dock;
            return;
        }
        return;
    }
    m_tabs->removeTab(index);
    // Its trace was finished by the window itself before it asked to go.
    delete window;
}
