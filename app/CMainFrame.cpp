#include "app/CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QFont>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ApplicationLook.h"
#include "app/CDocTemplate.h"
#include "app/CHyperlinkCaptionBar.h"
#include "app/CRecentFileList.h"
#include "app/CRibbonBar.h"
#include "app/CTolvaneApp.h"
#include "app/CommandTable.h"
#include "app/MainFrameShared.h"
#include "app/RibbonBuilder.h"
#include "settings/TraceSettings.h"
#include "shell/Resource.h"
#include "traceview/COutputWnd.h"
#include "traceview/Pictures.h"
#include "traceview/TraceOutput.h"

namespace {

constexpr const char* kUserImagesFile = "UserImages.bmp";
constexpr qint64 kUserImagesMaxBytes = 819200;
constexpr int kIdleUpdateMs = 250;

}  // namespace

using mainframe::IsDescendantOf;
using mainframe::kCaptionBarValue;
using mainframe::kLookValue;
using mainframe::Look;

CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent),
      m_router([this]() -> ICommandTarget* { return GetActiveView(); }, [this]() -> ICommandTarget* { return this; },
               []() -> ICommandTarget* { return CTolvaneApp::Get(); }, [this] { return FocusedTrace(); }) {
    setWindowTitle(tr("Marrowby Tolvane"));
    setWindowIcon(pictures::icon(pictures::kApplicationIcon));
    auto store = traceSettings::openStore();
    bool ok = false;
    const unsigned stored = store->value(kLookValue).toUInt(&ok);
    Look() = ok ? stored : looks::kDefault;

    for (const commandTable::Command& c : commandTable::commands()) {
        QAction* a = GetCommandAction(c.id);
        a->setText(tr(c.text));
        const RibbonText prompt = SplitRibbonText(tr(c.prompt));
        a->setStatusTip(prompt.label);
        a->setToolTip(prompt.keyTip.isEmpty() ? prompt.label : prompt.keyTip);
        a->setCheckable(c.checkable);
    }
    commands::setDispatcher([this](int id) { RouteCommand(id); });
    commands::setUpdater([this](int id) { return QueryCommandState(id); });
}

CMainFrame::~CMainFrame() {
    // Focus moves while the children go; nothing may update the actions then.
    disconnect(qApp, nullptr, this, nullptr);
    commands::setDispatcher({});
    commands::setUpdater({});
    qApp->removeEventFilter(this);
}

QAction* CMainFrame::GetCommandAction(int id) {
    auto it = m_actions.find(id);
    if (it != m_actions.end()) return *it;
    auto* a = new QAction(this);
    a->setData(id);
    connect(a, &QAction::triggered, this, [this, id]() { RouteCommand(id); });
    m_actions.insert(id, a);
    return a;
}

bool CMainFrame::Create() {
    SelectApplicationLook(Look());

    m_mdiArea = new QMdiArea;
    m_mdiArea->setViewMode(QMdiArea::TabbedView);
    m_mdiArea->setTabsClosable(true);
    m_mdiArea->setTabsMovable(true);
    m_mdiArea->setDocumentMode(true);
    m_mdiArea->setTabPosition(QTabWidget::North);
    m_mdiArea->setBackground(palette().dark());
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_ribbon = new CRibbonBar(this);
    setMenuWidget(m_ribbon);
    InitializeRibbon();

    if (!CreateStatusBar()) return false;
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);

    m_captionBar = new CHyperlinkCaptionBar(central);
    m_captionBar->SetUrl(CHyperlinkCaptionBar::DefaultUrl());
    column->addWidget(m_captionBar);
    column->addWidget(m_mdiArea, 1);
    setCentralWidget(central);

    if (!CreateTracePane()) return false;

    // A button at the right end of the tab row lists the open documents.
    auto* documents = new QToolButton(m_mdiArea);
    documents->setObjectName(QStringLiteral("documentMenu"));
    documents->setAutoRaise(true);
    documents->setArrowType(Qt::DownArrow);
    documents->setToolTip(tr("Open documents"));
    documents->setAccessibleName(tr("Open documents"));
    documents->setPopupMode(QToolButton::InstantPopup);
    auto* documentMenu = new QMenu(documents);
    documents->setMenu(documentMenu);
    connect(documentMenu, &QMenu::aboutToShow, this, [this, documentMenu]() {
        documentMenu->clear();
        for (QMdiSubWindow* w : m_mdiArea->subWindowList()) {
            QAction* a = documentMenu->addAction(w->windowTitle().remove(QStringLiteral("[*]")));
            a->setCheckable(true);
            a->setChecked(w == MDIGetActive());
            connect(a, &QAction::triggered, this, [this, w]() { MDIActivate(w); });
        }
    });
    m_mdiArea->installEventFilter(this);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        if (window) m_lastActive = window;
        RefreshDocumentTabs();
        UpdateCommandUI();
    });

    CreateAccelerators();
    LoadUserImages();

    setAcceptDrops(true);
    RestoreLayout();

    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(kIdleUpdateMs);
    connect(m_idleTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    m_idleTimer->start();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Clicks on the ribbon or a menu take no focus: the window last worked in keeps the commands.
        if (IsDescendantOf(now, m_tracePane)) m_traceFocused = true;
        else if (IsDescendantOf(now, m_mdiArea)) m_traceFocused = false;
        UpdateCommandUI();
    });
    // Menus of our windows show the routing chain's states when they open.
    qApp->installEventFilter(this);
    UpdateCommandUI();
    return true;
}

void CMainFrame::InitializeRibbon() {
    RibbonBuilder::Build(
        *m_ribbon, *this, [this](int id) { return GetCommandAction(id); }, [this](int id) { RouteCommand(id); });
}

bool CMainFrame::CreateTracePane() {
    m_tracePane = new COutputWnd(this);
    m_tracePane->setObjectName(QStringLiteral("tracePane"));
    m_tracePane->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                             QDockWidget::DockWidgetFloatable);
    m_tracePane->setAllowedAreas(Qt::AllDockWidgetAreas);
    const bool highColour = CTolvaneApp::Get() ? CTolvaneApp::Get()->m_useHighColourIcons : true;
    m_tracePane->setWindowIcon(pictures::icon(highColour ? pictures::kTracePaneIcon : pictures::kTracePaneIconLow));
    addDockWidget(Qt::BottomDockWidgetArea, m_tracePane);
    return true;
}

void CMainFrame::CreateAccelerators() {
    QHash<int, QList<QKeySequence>> keys;
    for (const commandTable::Accelerator& a : commandTable::accelerators()) keys[a.id].push_back(QKeySequence(a.keys));
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        QAction* action = GetCommandAction(it.key());
        action->setShortcuts(it.value());
        // Buttons that show the command (the quick-access row) name its key.
        action->setToolTip(tr("%1 (%2)").arg(action->toolTip(), it.value().first().toString(QKeySequence::NativeText)));
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
}

void CMainFrame::LoadUserImages() {
    if (!m_userImages.isEmpty()) return;
    // Relative to the current directory, as the launchers start us in the data folder.
    QFile file(QString::fromLatin1(kUserImagesFile));
    if (!file.exists() || file.size() > kUserImagesMaxBytes || !file.open(QIODevice::ReadOnly)) return;
    const QImage strip = QImage::fromData(file.readAll());
    if (strip.isNull()) return;
    for (int x = 0; x + 16 <= strip.width(); x += 16) m_userImages.push_back(QPixmap::fromImage(strip.copy(x, 0, 16, 16)));
}

void CMainFrame::RefreshDocumentTabs() {
    if (!m_mdiArea) return;
    if (auto* documents = m_mdiArea->findChild<QToolButton*>(QStringLiteral("documentMenu"), Qt::FindDirectChildrenOnly)) {
        documents->setVisible(!m_mdiArea->subWindowList().isEmpty());
        documents->move(m_mdiArea->width() - documents->sizeHint().width() - 2, 2);
        documents->raise();
    }
    QTabBar* tabs = m_mdiArea->findChild<QTabBar*>();
    if (!tabs) return;
    tabs->setExpanding(false);
    tabs->setElideMode(Qt::ElideRight);
    // A close button on the active tab only, and no document icons.
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setTabIcon(i, QIcon());
        if (QWidget* close = tabs->tabButton(i, QTabBar::RightSide)) {
            close->setVisible(i == tabs->currentIndex());
            close->setAccessibleName(tr("Close %1").arg(tabs->tabText(i)));
        }
    }
    if (!m_tabsWatched) {
        m_tabsWatched = true;
        connect(tabs, &QTabBar::currentChanged, this, &CMainFrame::RefreshDocumentTabs);
    }
}

// ---- status bar ----

// ---- routing ----

QMdiSubWindow* CMainFrame::MDIGetActive() const {
    if (!m_mdiArea) return nullptr;
    if (QMdiSubWindow* active = m_mdiArea->activeSubWindow()) return active;
    // Focus in the trace pane or the ribbon leaves the document window the
    // active one, as a frame's active child stays active beside its panes.
    if (m_lastActive && m_mdiArea->subWindowList().contains(m_lastActive.data())) return m_lastActive.data();
    if (QMdiSubWindow* current = m_mdiArea->currentSubWindow()) return current;
    const auto history = m_mdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    return history.isEmpty() ? nullptr : history.back();
}

void CMainFrame::MDIActivate(QMdiSubWindow* window) {
    if (!m_mdiArea || !window) return;
    m_lastActive = window;
    m_mdiArea->setActiveSubWindow(window);
    RefreshDocumentTabs();
}

IDocumentView* CMainFrame::GetActiveView() const {
    CTolvaneApp* app = CTolvaneApp::Get();
    return app && app->GetDocTemplate() ? app->GetDocTemplate()->ViewOf(MDIGetActive()) : nullptr;
}

ICommandTarget* CMainFrame::FocusedTrace() const {
    return m_traceFocused && m_tracePane ? m_tracePane->GetActiveTrace() : nullptr;
}

void CMainFrame::RouteCommand(int id) {
    m_router.Route(id);
    // The prompt of the element that was pressed has done its work: the status
    // bar goes back to the frame's own message (no Leave may come to take it
    // away, as when the command opened a dialog or the keyboard chose it).
    if (QStatusBar* bar = statusBar()) bar->clearMessage();
    UpdateCommandUI();
}

CCmdUI CMainFrame::QueryCommandState(int id) { return m_router.Query(id); }

void CMainFrame::UpdateCommandUI() {
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) m_router.Apply(it.key(), *it.value());
}

// ---- events ----

void CMainFrame::closeEvent(QCloseEvent* event) {
    CTolvaneApp* app = CTolvaneApp::Get();
    CDocTemplate* docs = app ? app->GetDocTemplate() : nullptr;
    if (docs && !docs->SaveAllModified()) {
        event->ignore();
        return;
    }
    SaveLayout();
    if (docs) docs->CloseAllDocuments();
    event->accept();
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) UpdateCommandUI();
    // The window manager's frame is known only once the window is shown (and
    // framed, which some managers report only with the first activation).
    if ((event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) && m_placementChecks < 2) {
        ++m_placementChecks;
        QTimer::singleShot(0, this, [this] { KeepOnScreen(); });
    }
    return QMainWindow::event(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* menu = qobject_cast<QMenu*>(watched); menu && IsDescendantOf(menu, this)) {
            for (QAction* a : menu->actions()) {
                bool isId = false;
                const int id = a->data().toInt(&isId);
                if (!isId || id <= 0 || m_actions.value(id) == a) continue;
                m_router.Apply(id, *a);
            }
        }
    } else if (watched == m_mdiArea && event->type() == QEvent::Resize) {
        RefreshDocumentTabs();
    }
    return QMainWindow::eventFilter(watched, event);
}
