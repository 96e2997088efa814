#include "app/CMainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QFont>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ApplicationLook.h"
#include "app/CAboutDlg.h"
#include "app/CDocTemplate.h"
#include "app/CHyperlinkCaptionBar.h"
#include "app/CRecentFileList.h"
#include "app/CRibbonBar.h"
#include "app/CTolvaneApp.h"
#include "app/CWindowsManagerDlg.h"
#include "app/RibbonImages.h"
#include "settings/TraceSettings.h"
#include "shell/Resource.h"
#include "traceview/COutputWnd.h"
#include "traceview/CSettingsDialog.h"
#include "traceview/Pictures.h"

namespace {

constexpr const char* kLookValue = "ApplicationLook";
constexpr const char* kUserImagesFile = "UserImages.bmp";
constexpr qint64 kUserImagesMaxBytes = 819200;
constexpr int kIdleUpdateMs = 250;
// The window's layout between starts, in the settings store.
constexpr const char* kFrameRectValue = "Layout/Frame";        // the normal (not maximised) geometry
constexpr const char* kMaximisedValue = "Layout/Maximised";
constexpr const char* kStateValue = "Layout/State";            // QMainWindow::saveState: the pane and its height
constexpr const char* kCaptionBarValue = "Layout/CaptionBar";  // the banner shown

// The look lives in the application object; a frame made without one (some
// tests) keeps it here.
unsigned& Look() {
    static unsigned fallback = looks::kDefault;
    CTolvaneApp* app = CTolvaneApp::Get();
    return app ? app->m_applicationLook : fallback;
}

struct CommandText {
    int id;
    const char* text;    // menu or element text
    const char* prompt;  // status-bar prompt, then after a line break the tool tip
    bool checkable;
};

// Texts and prompts of the commands the ribbon, menus and keys show.
const CommandText kCommands[] = {
    {ids::kFileNew, "&New", "Create a new server list\nNew", false},
    {ids::kFileOpen, "&Open...", "Open an existing server list\nOpen", false},
    {ids::kFileClose, "&Close", "Close the active server list\nClose", false},
    {ids::kFileSave, "&Save", "Save the active server list\nSave", false},
    {ids::kFileSaveAs, "Save &As...", "Save the active server list with a new name\nSave As", false},
    {ids::kAppExit, "E&xit", "Quit the application; prompts to save server lists\nExit", false},
    {ids::kAppAbout, "&About Tolvane", "Display program information and version number\nAbout", false},
    {ids::kHelpFinder, "&Help topics", "List Help topics\nHelp Topics", false},
    {ids::kHelpUsing, "&Using Help", "Display instructions about how to use help\nHelp", false},
    {ids::kContextHelp, "&Help", "Display help for clicked buttons, menus and windows\nHelp", false},
    {ids::kWindowNew, "&New Window", "Open another window for the active server list\nNew Window", false},
    {ids::kWindowManager, "&Windows...", "Manage the open windows\nWindows", false},
    {ids::kViewCaptionBar, "&Caption Bar", "Show or hide the Marrowby link\nToggle Marrowby", true},
    {ids::kViewStatusBar, "Status Bar", "Show or hide the status bar\nToggle Status Bar", true},
    {ids::kViewTracePane, "Trace Route Details", "Show or hide the trace route results\nTrace Route Details", true},
    {ids::kTraceSettings, "Trace route settings", "Set TCP Trace Route settings\nTCP Trace Route Settings", false},
    {ids::kAddServer, "Add Server", "Create a new server and select a port to test\nAdd Server", false},
    {ids::kRerunAllTests, "Rerun All Tests", "Rerun Port Open tests for all servers\nRerun All Tests", false},
    {ids::kRerunPortOpen, "Rerun Port Open", "Test the selected server and port\nRerun Port Open", false},
    {ids::kEditServer, "Edit server", "Change the port being tested on this server\nEdit Server", false},
    {ids::kDeleteServer, "Delete Server", "Delete the selected server\nDelete Server", false},
    {ids::kStartTraceRoute, "Start Trace",
     "Start TCP trace route to selected server in a new output window\nTCP Trace Route", false},
    {ids::kLookWindows2000, "Windows &2000", "Activate the Windows 2000 look\nWindows 2000", true},
    {ids::kLookOfficeXP, "Office &XP", "Activate the Office XP look\nOffice XP", true},
    {ids::kLookWindowsXP, "&Windows XP", "Activate the Windows XP look\nWindows XP", true},
    {ids::kLookOffice2003, "Office 200&3", "Activate the Office 2003 look\nOffice 2003", true},
    {ids::kLookVS2005, "Visual Studio.NET 200&5", "Activate the Visual Studio 2005 look\nVisual Studio 2005", true},
    {ids::kLookBlue, "&Blue Style", "Activate the blue look\nBlue Style", true},
    {ids::kLookBlack, "B&lack Style", "Activate the black look\nBlack Style", true},
    {ids::kLookSilver, "&Silver Style", "Activate the silver look\nSilver Style", true},
    {ids::kLookAqua, "&Aqua Style", "Activate the aqua look\nAqua Style", true},
    {ids::kEditUndo, "&Undo", "Undo the last action\nUndo", false},
    {ids::kEditRedo, "&Redo", "Redo the previously undone action\nRedo", false},
    {ids::kEditCut, "Cu&t", "Cut the selection and put it on the Clipboard\nCut", false},
    {ids::kEditCopy, "&Copy", "Copy the selection and put it on the Clipboard\nCopy", false},
    {ids::kEditPaste, "&Paste", "Insert Clipboard contents\nPaste", false},
    {ids::kNextPane, "Next Pane", "Switch to the next window pane\nNext Pane", false},
    {ids::kPrevPane, "Previous Pane", "Switch back to the previous window pane\nPrevious Pane", false},
};

struct Accelerator {
    int id;
    QKeySequence keys;
};

bool IsDescendantOf(const QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

}  // namespace

QRect InitialFrameGeometry(const QSize& screen) {
    constexpr int kWidth = 792;
    const int height = std::min(screen.height(), 800);
    return QRect((screen.width() - kWidth) / 2, (screen.height() - height) / 2, kWidth, height);
}

int InitialTracePaneHeight(int screenHeight) { return COutputWnd::InitialHeight(screenHeight); }

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(tr("Marrowby Tolvane"));
    setWindowIcon(pictures::icon(pictures::kApplicationIcon));
    auto store = traceSettings::openStore();
    bool ok = false;
    const unsigned stored = store->value(kLookValue).toUInt(&ok);
    Look() = ok ? stored : looks::kDefault;

    for (const CommandText& c : kCommands) {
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

    setMinimumWidth(kMinimumWidth);
    RestoreLayout();

    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(kIdleUpdateMs);
    connect(m_idleTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    m_idleTimer->start();
    connect(qApp, &QApplication::focusChanged, this, [this]() { UpdateCommandUI(); });
    // Menus of our windows show the routing chain's states when they open.
    qApp->installEventFilter(this);
    UpdateCommandUI();
    return true;
}

void CMainFrame::InitializeRibbon() {
    using ribbon_images::FromBitmap;
    CRibbonBar& r = *m_ribbon;
    r.SetApplicationButton(FromBitmap(315, 0), QStringLiteral("\nf"), tr("File"), 45);
    r.SetKeyTip(r.GetApplicationButton(), r.GetApplicationKeyTip(), -1, [this] { m_ribbon->ShowApplicationMenu(); });

    CRibbonMainCategory* file = r.AddMainCategory(tr("File"), FromBitmap(316, 0), FromBitmap(317, 0));
    file->AddButton(GetCommandAction(ids::kFileNew), tr("&New"), FromBitmap(317, 0));
    file->AddButton(GetCommandAction(ids::kFileOpen), tr("&Open..."), FromBitmap(317, 1));
    file->AddButton(GetCommandAction(ids::kFileSave), tr("&Save"), FromBitmap(317, 2));
    file->AddButton(GetCommandAction(ids::kFileSaveAs), tr("Save &As..."), FromBitmap(317, 3));
    file->AddButton(GetCommandAction(ids::kFileClose), tr("&Close"), FromBitmap(317, 9));
    file->AddRecentFilesList(tr("Recent Documents"), 300);
    file->SetExitButton(GetCommandAction(ids::kAppExit), tr("E&xit"), FromBitmap(316, 15));
    // The recent entries are rebuilt each time the menu opens.
    auto refreshRecent = [this, file]() {
        CTolvaneApp* app = CTolvaneApp::Get();
        QList<QAction*> actions;
        for (int i = 0; i < ids::kRecentFileCount; ++i) actions.push_back(GetCommandAction(ids::kFileMru1 + i));
        file->SetRecentFiles(app ? app->GetRecentFiles().GetPaths() : QStringList(), actions);
    };
    connect(r.GetApplicationButton(), &QToolButton::pressed, this, refreshRecent);
    refreshRecent();

    CRibbonCategory* tolvane = r.AddCategory(tr("&Tolvane"));
    // Key tips of the category's elements (shown after Alt, T).
    constexpr int kTolvane = 0;
    CRibbonPanel* portOpen = tolvane->AddPanel(tr("Port Open\nd"), FromBitmap(314, 27));
    r.SetKeyTip(portOpen->AddLargeButton(GetCommandAction(ids::kAddServer), tr("Add Server"), FromBitmap(318, 0)),
                QStringLiteral("a"), kTolvane);
    r.SetKeyTip(portOpen->AddLargeButton(GetCommandAction(ids::kRerunAllTests), tr("Rerun All Tests"), FromBitmap(318, 1)),
                QStringLiteral("r"), kTolvane);
    portOpen->AddSeparator();
    r.SetKeyTip(portOpen->AddSmallButton(GetCommandAction(ids::kRerunPortOpen), tr("Rerun Port Open"), FromBitmap(319, 0)),
                QStringLiteral("p"), kTolvane);
    r.SetKeyTip(portOpen->AddSmallButton(GetCommandAction(ids::kEditServer), tr("Edit server"), FromBitmap(319, 5)),
                QStringLiteral("e"), kTolvane);
    r.SetKeyTip(portOpen->AddSmallButton(GetCommandAction(ids::kDeleteServer), tr("Delete Server"), FromBitmap(319, 8)),
                QStringLiteral("x"), kTolvane);

    CRibbonPanel* trace = tolvane->AddPanel(tr("TCP Trace Route"), FromBitmap(314, 7));
    r.SetKeyTip(trace->SetLaunchButton(GetCommandAction(ids::kTraceSettings)), QStringLiteral("s"), kTolvane);
    r.SetKeyTip(trace->AddLargeButton(GetCommandAction(ids::kStartTraceRoute), tr("Start Trace"), FromBitmap(318, 3)),
                QStringLiteral("t"), kTolvane);

    CRibbonPanel* view = tolvane->AddPanel(tr("View"), FromBitmap(314, 7));
    r.SetKeyTip(view->AddCheckBox(GetCommandAction(ids::kViewTracePane), tr("Trace Route Details")), QStringLiteral("v"),
                kTolvane);
    r.SetKeyTip(view->AddCheckBox(GetCommandAction(ids::kViewStatusBar), tr("Status Bar")), QStringLiteral("b"), kTolvane);
    // The banner can be hidden from here too; the choice is remembered.
    r.SetKeyTip(view->AddCheckBox(GetCommandAction(ids::kViewCaptionBar), tr("Marrowby Banner")), QStringLiteral("m"),
                kTolvane);

    CRibbonPanel* window = tolvane->AddPanel(tr("Window\nw"), FromBitmap(314, 7));
    auto* windowMenu = new QMenu(this);
    windowMenu->addAction(GetCommandAction(ids::kWindowNew));
    QToolButton* windows =
        window->AddMenuButton(GetCommandAction(ids::kWindowManager), tr("Windows\ni"), FromBitmap(318, 4), windowMenu);
    r.SetKeyTip(windows, QStringLiteral("i"), kTolvane);
    r.SetKeyTip(windows, QStringLiteral("w"), kTolvane, [windows] { windows->showMenu(); });
    r.SetCategoryKeyTip(kTolvane, QStringLiteral("t"));

    r.SetQuickAccessCommands({GetCommandAction(ids::kFileNew), GetCommandAction(ids::kFileOpen),
                              GetCommandAction(ids::kFileSave)});
    for (int id : {ids::kFileNew, ids::kFileOpen, ids::kFileSave})
        GetCommandAction(id)->setIcon(FromBitmap(316, id == ids::kFileNew ? 0 : id == ids::kFileOpen ? 1 : 2));

    // The looks have no place among the categories' panels; they sit in a
    // drop-down of their own on the tab row.
    auto* lookMenu = new QMenu(tr("&Application Look"), this);
    // One exclusive group, so the menu draws the current look's radio mark.
    auto* looks = new QActionGroup(this);
    looks->setExclusive(true);
    for (int id = ids::kLookWindows2000; id <= ids::kLookAqua; ++id)
        lookMenu->addAction(looks->addAction(GetCommandAction(id)));
    // Not a command of its own: the button only opens the looks' menu.
    auto* lookButton = new QAction(tr("Style"), this);
    lookButton->setToolTip(tr("Application Look"));
    lookButton->setStatusTip(tr("Choose the look of the application"));
    QToolButton* look = r.AddTabRowButton(lookButton, tr("Style"), QIcon(), lookMenu);
    look->setToolButtonStyle(Qt::ToolButtonTextOnly);
    look->setPopupMode(QToolButton::InstantPopup);
    r.SetKeyTip(look, QStringLiteral("l"), -1, [look] { look->showMenu(); });

    auto* aboutMenu = new QMenu(this);
    aboutMenu->addAction(GetCommandAction(ids::kHelpFinder));
    aboutMenu->addSeparator();
    aboutMenu->addAction(GetCommandAction(ids::kAppAbout));
    QToolButton* about = r.AddTabRowButton(GetCommandAction(ids::kAppAbout), QStringLiteral("\na"), FromBitmap(314, 0), aboutMenu);
    r.SetKeyTip(about, QStringLiteral("a"), -1);
    // The drop-down opens right-aligned under the arrow.
    connect(aboutMenu, &QMenu::aboutToShow, this, [about, aboutMenu]() {
        QTimer::singleShot(0, aboutMenu, [about, aboutMenu]() {
            const QPoint corner = about->mapToGlobal(QPoint(about->width(), about->height()));
            aboutMenu->move(corner.x() - aboutMenu->width(), corner.y());
        });
    });

    // Key tips: the application button's f, the About button's a, the Windows button's i.
    auto keyTip = [this](const QString& key, std::function<void()> run) {
        auto* s = new QShortcut(QKeySequence(QStringLiteral("Alt+") + key.toUpper()), this);
        connect(s, &QShortcut::activated, this, std::move(run));
    };
    keyTip(r.GetApplicationKeyTip(), [this]() { m_ribbon->ShowApplicationMenu(); });
    keyTip(QStringLiteral("a"), [this]() { RouteCommand(ids::kAppAbout); });
    keyTip(QStringLiteral("i"), [this]() { RouteCommand(ids::kWindowManager); });
}

bool CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    if (!bar) return false;
    m_message = new QLabel(tr("Ready"), bar);
    m_message->setObjectName(QStringLiteral("messagePane"));
    m_message->setFrameShape(QFrame::NoFrame);
    bar->addWidget(m_message, 1);
    auto* pane = new QFrame(bar);
    pane->setObjectName(QStringLiteral("progressPane"));
    pane->setFrameShape(QFrame::StyledPanel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setFixedWidth(kProgressPaneWidth);
    auto* inner = new QVBoxLayout(pane);
    inner->setContentsMargins(1, 1, 1, 1);
    m_progress = new QProgressBar(pane);
    m_progress->setTextVisible(false);
    m_progress->setVisible(false);
    inner->addWidget(m_progress);
    bar->addPermanentWidget(pane);
    return true;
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
    const Accelerator table[] = {
        {ids::kFileNew, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {ids::kFileOpen, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {ids::kFileSave, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {ids::kEditUndo, QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {ids::kEditUndo, QKeySequence(Qt::ALT | Qt::Key_Backspace)},
        {ids::kEditRedo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {ids::kEditCut, QKeySequence(Qt::CTRL | Qt::Key_X)},
        {ids::kEditCut, QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
        {ids::kEditCopy, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {ids::kEditCopy, QKeySequence(Qt::CTRL | Qt::Key_Insert)},
        {ids::kEditPaste, QKeySequence(Qt::CTRL | Qt::Key_V)},
        {ids::kEditPaste, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
        {ids::kNextPane, QKeySequence(Qt::Key_F6)},
        {ids::kPrevPane, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
    };
    QHash<int, QList<QKeySequence>> keys;
    for (const Accelerator& a : table) keys[a.id].push_back(a.keys);
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        QAction* action = GetCommandAction(it.key());
        action->setShortcuts(it.value());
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

void CMainFrame::SetMessageText(const QString& text) {
    if (m_message) {
        // Pane 0 holds one text: a command prompt still shown from hovering
        // gives way, or the two would be drawn over each other.
        if (QStatusBar* bar = statusBar()) bar->clearMessage();
        m_message->setText(text);
        m_message->repaint();
    }
}

QString CMainFrame::GetMessageText() const { return m_message ? m_message->text() : QString(); }

void CMainFrame::SetPermanentWarning(const QString& text, const QString& toolTip) {
    QStatusBar* bar = statusBar();
    if (!bar) return;
    if (!m_warning) {
        m_warning = new QLabel(bar);
        m_warning->setObjectName(QStringLiteral("warningPane"));
        // Bold stands out in every look; no look has a colour set aside for warnings.
        QFont font = m_warning->font();
        font.setBold(true);
        m_warning->setFont(font);
        bar->addPermanentWidget(m_warning);
    }
    m_warning->setText(text);
    m_warning->setToolTip(toolTip);
    m_warning->setVisible(!text.isEmpty());
}

QString CMainFrame::GetPermanentWarning() const { return m_warning ? m_warning->text() : QString(); }

void CMainFrame::EnablePaneProgressBar(int total) {
    if (!m_progress) return;
    if (total < 0) {
        DisablePaneProgressBar();
        return;
    }
    // A new count starts empty, also over a bar an unfinished test left shown.
    m_progress->setRange(0, total);
    m_progress->setValue(0);
    m_progress->setVisible(true);
}

void CMainFrame::DisablePaneProgressBar() {
    if (!m_progress) return;
    m_progress->setVisible(false);
    m_progress->reset();
}

void CMainFrame::SetPaneProgress(int position) {
    if (!m_progress) return;
    m_progress->setValue(std::clamp(position, m_progress->minimum(), m_progress->maximum()));
    m_progress->repaint();
}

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

void CMainFrame::RouteCommand(int id) {
    // Only what shows enabled runs, as with any frame's command routing.
    if (!QueryCommandState(id).enabled) return;
    if (IDocumentView* view = GetActiveView(); view && view->OnCommand(id)) {
    } else if (OnCommand(id)) {
    } else if (CTolvaneApp* app = CTolvaneApp::Get()) {
        app->OnCommand(id);
    }
    UpdateCommandUI();
}

CCmdUI CMainFrame::QueryCommandState(int id) {
    CCmdUI ui;
    if (IDocumentView* view = GetActiveView(); view && view->OnUpdateCommand(id, ui)) return ui;
    ui = CCmdUI{};
    if (OnUpdateCommand(id, ui)) return ui;
    ui = CCmdUI{};
    if (CTolvaneApp* app = CTolvaneApp::Get(); app && app->OnUpdateCommand(id, ui)) return ui;
    // Nobody handles it: shown disabled.
    ui = CCmdUI{};
    ui.enabled = false;
    return ui;
}

void CMainFrame::UpdateCommandUI() {
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
        const CCmdUI ui = QueryCommandState(it.key());
        QAction* a = it.value();
        a->setEnabled(ui.enabled);
        if (a->isCheckable()) a->setChecked(ui.checked);
        if (ui.textSet) a->setText(ui.text);
    }
}

bool CMainFrame::OnCommand(int id) {
    CTolvaneApp* app = CTolvaneApp::Get();
    CDocTemplate* docs = app ? app->GetDocTemplate() : nullptr;
    if (looks::IsLook(static_cast<unsigned>(id))) {
        SelectApplicationLook(static_cast<unsigned>(id));
        return true;
    }
    switch (id) {
    case ids::kTraceSettings:
        ShowTraceSettings();
        return true;
    case ids::kViewTracePane:
        m_tracePane->setVisible(!m_tracePane->isVisibleTo(this));
        return true;
    case ids::kViewCaptionBar: {
        const bool show = !m_captionBar->isVisibleTo(this);
        m_captionBar->setVisible(show);
        auto store = traceSettings::openStore();
        store->setValue(QLatin1String(kCaptionBarValue), show);
        return true;
    }
    case ids::kViewStatusBar:
        statusBar()->setVisible(!statusBar()->isVisibleTo(this));
        return true;
    case ids::kWindowManager:
        ShowWindowManager();
        return true;
    case ids::kHelpFinder:
    case ids::kHelpUsing:
    case ids::kContextHelp:
        ShowHelp();
        return true;
    case ids::kAppExit:
        close();
        return true;
    case ids::kNextPane:
    case ids::kPrevPane:
        CyclePaneFocus(id == ids::kNextPane);
        return true;
    case ids::kFileSave:
    case ids::kFileSaveAs:
        if (docs) docs->SaveActive(id == ids::kFileSaveAs);
        return true;
    case ids::kFileClose:
        if (docs) docs->CloseActive();
        return true;
    case ids::kWindowNew:
        if (docs) docs->OpenNewWindow();
        return true;
    default:
        return false;
    }
}

bool CMainFrame::OnUpdateCommand(int id, CCmdUI& ui) {
    if (looks::IsLook(static_cast<unsigned>(id))) {
        ui.SetCheck(Look() == static_cast<unsigned>(id));
        return true;
    }
    switch (id) {
    case ids::kViewTracePane:
        ui.SetCheck(m_tracePane && m_tracePane->isVisibleTo(this));
        return true;
    case ids::kViewCaptionBar:
        ui.SetCheck(m_captionBar && m_captionBar->isVisibleTo(this));
        return true;
    case ids::kViewStatusBar:
        ui.SetCheck(statusBar()->isVisibleTo(this));
        return true;
    case ids::kTraceSettings:
    case ids::kWindowManager:
    case ids::kHelpFinder:
    case ids::kHelpUsing:
    case ids::kContextHelp:
    case ids::kAppExit:
    case ids::kNextPane:
    case ids::kPrevPane:
        return true;
    case ids::kFileSave:
    case ids::kFileSaveAs:
    case ids::kFileClose:
    case ids::kWindowNew:
        ui.Enable(MDIGetActive() != nullptr && GetActiveView() != nullptr);
        return true;
    case ids::kTraceDelete:
        // The trace pane keeps Delete enabled; the view acts on it when it is active.
        ui.Enable(COutputWnd::IsCommandEnabled(id));
        return true;
    default:
        return false;
    }
}

// ---- looks ----

void CMainFrame::SelectApplicationLook(unsigned id) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Look() = id;
    looks::Apply(id);
    if (m_mdiArea) m_mdiArea->setBackground(QApplication::palette().dark());
    update();
    for (QWidget* w : findChildren<QWidget*>()) w->update();
    auto store = traceSettings::openStore();
    store->setValue(kLookValue, id);
    store->sync();
    QApplication::restoreOverrideCursor();
}

// ---- dialogs ----

void CMainFrame::ShowTraceSettings() {
    CTolvaneApp* app = CTolvaneApp::Get();
    const TraceRequest defaults = app ? app->m_defaultTraceSettings : traceSettings::defaults();
    TraceRequest current = app ? app->m_traceSettings : defaults;
    CSettingsDialog dlg(defaults, this);
    dlg.m_probesPerHop = static_cast<int>(current.probesPerHop);
    dlg.m_maxHops = static_cast<int>(current.hopCount);
    dlg.m_referenceTimeMs = static_cast<int>(current.referenceTimeMs);
    dlg.m_firstTtl = static_cast<int>(current.firstTtl);
    dlg.m_probeWaitMs = static_cast<int>(current.timeoutMs);
    dlg.m_source = traceSettings::sourceText(current);
    dlg.m_numericHops = current.numericHops;
    dlg.m_fastTrace = current.fastTrace;
    if (dlg.exec() != QDialog::Accepted || !app) return;
    app->m_traceSettings.firstTtl = static_cast<std::uint32_t>(dlg.m_firstTtl);
    app->m_traceSettings.timeoutMs = static_cast<std::uint32_t>(dlg.m_probeWaitMs);
    traceSettings::setSource(app->m_traceSettings, dlg.m_source);
    app->m_traceSettings.numericHops = dlg.m_numericHops;
    app->m_traceSettings.fastTrace = dlg.m_fastTrace;
    app->m_traceSettings.probesPerHop = static_cast<std::uint32_t>(dlg.m_probesPerHop);
    app->m_traceSettings.hopCount = static_cast<std::uint32_t>(dlg.m_maxHops);
    app->m_traceSettings.referenceTimeMs = static_cast<std::uint32_t>(dlg.m_referenceTimeMs);
}

void CMainFrame::ShowWindowManager() {
    CWindowsManagerDlg dlg(*this);
    dlg.exec();
}

void CMainFrame::ShowHelp() {
    QMessageBox box(this);
    box.setWindowTitle(tr("Tolvane Help"));
    box.setIcon(QMessageBox::Information);
    box.setText(tr("<b>Tolvane</b> tests whether the TCP ports of your servers answer, and traces the "
                   "route to them with TCP probes."));
    box.setInformativeText(
        tr("<p><b>Port Open</b>: \"Add Server\" asks for a host name or address and a port or service "
           "name, then tests it at once. \"Rerun All Tests\" tests every checked server in turn. "
           "Status shows Open, Closed, Timeout or Error; the round trip time is the mean of three "
           "probes, and Performance rates it against the reference time.</p>"
           "<p><b>TCP Trace Route</b>: select a server and press \"Start Trace\". Each trace opens a "
           "tab in the \"TCP Trace Route Details\" pane with one row per router. The small button "
           "in the panel's corner sets the maximum hops, probes per hop and reference time.</p>"
           "<p>Server lists are saved as *.srt files from the File menu (the round button).</p>"));
    box.exec();
}

void CMainFrame::CyclePaneFocus(bool forward) {
    Q_UNUSED(forward);  // two panes: either direction goes to the other one
    QWidget* document = MDIGetActive() ? MDIGetActive()->widget() : nullptr;
    QWidget* pane = m_tracePane && m_tracePane->isVisible() ? m_tracePane->widget() : nullptr;
    const bool inPane = pane && IsDescendantOf(QApplication::focusWidget(), m_tracePane);
    QWidget* target = inPane ? document : (pane ? pane : document);
    if (target) target->setFocus(Qt::OtherFocusReason);
}

// ---- events ----

void CMainFrame::RestoreLayout() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
    auto store = traceSettings::openStore();
    m_captionBar->setVisible(store->value(QLatin1String(kCaptionBarValue), true).toBool());
    const QRect stored = store->value(QLatin1String(kFrameRectValue)).toRect();
    const QByteArray state = store->value(QLatin1String(kStateValue)).toByteArray();
    // Only a layout that fits on one of today's screens comes back; on the first
    // start, or after a move to a smaller screen, the frame opens by the rule.
    // (The geometry is set as stored rather than through restoreGeometry, which
    // guesses a title bar for a window not yet shown and moves it down by that.)
    bool fits = false;
    for (const QScreen* s : QGuiApplication::screens())
        fits = fits || (stored.isValid() && s->availableGeometry().contains(stored));
    if (fits) {
        setGeometry(stored);
        if (store->value(QLatin1String(kMaximisedValue), false).toBool()) setWindowState(windowState() | Qt::WindowMaximized);
        restoreState(state);
        return;
    }
    setGeometry(InitialFrameGeometry(screenSize));
    resizeDocks({m_tracePane}, {InitialTracePaneHeight(screenSize.height())}, Qt::Vertical);
}

void CMainFrame::SaveLayout() {
    auto store = traceSettings::openStore();
    store->setValue(QLatin1String(kFrameRectValue), isMaximized() && normalGeometry().isValid() ? normalGeometry() : geometry());
    store->setValue(QLatin1String(kMaximisedValue), isMaximized());
    store->setValue(QLatin1String(kStateValue), saveState());
    store->setValue(QLatin1String(kCaptionBarValue), m_captionBar && m_captionBar->isVisibleTo(this));
    store->sync();
}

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
    return QMainWindow::event(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* menu = qobject_cast<QMenu*>(watched); menu && IsDescendantOf(menu, this)) {
            for (QAction* a : menu->actions()) {
                bool isId = false;
                const int id = a->data().toInt(&isId);
                if (!isId || id <= 0 || m_actions.value(id) == a) continue;
                const CCmdUI ui = QueryCommandState(id);
                a->setEnabled(ui.enabled);
                if (a->isCheckable()) a->setChecked(ui.checked);
                if (ui.textSet) a->setText(ui.text);
            }
        }
    } else if (watched == m_mdiArea && event->type() == QEvent::Resize) {
        RefreshDocumentTabs();
    }
    return QMainWindow::eventFilter(watched, event);
}
