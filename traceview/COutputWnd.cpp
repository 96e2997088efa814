#include "traceview/COutputWnd.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <chrono>
#include <thread>

#include "results/CellText.h"
#include "shell/Resource.h"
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
}

COutputWnd::~COutputWnd() {
    bool stopped = false;
    for (int i = 0; i < m_tabs->count(); ++i) {
        TraceOutput* w = GetTrace(i);
        if (w && w->IsTraceRunning()) {
            w->StopOrRerun(false);
            stopped = true;
        }
    }
    if (stopped) std::this_thread::sleep_for(kStopGrace);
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
    const QString label = port.isEmpty() ? name : QStringLiteral("%1:%2").arg(host, port);
    const int index = m_tabs->addTab(w, label);
    m_tabs->setTabToolTip(index, w->GetHeaderText());
    m_tabs->setCurrentIndex(index);
    return w;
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
    if (index < 0) return;
    m_tabs->removeTab(index);
    // Its trace was finished by the window itself before it asked to go.
    delete window;
}
