// Where the main window opens: the layout of the last session when it fits on
// one of today's screens, else the first-start rule, always inside the
// screen's available area with the window manager's frame around it.
#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

#include "app/CHyperlinkCaptionBar.h"
#include "app/CMainFrame.h"
#include "app/MainFrameShared.h"
#include "settings/TraceSettings.h"
#include "traceview/COutputWnd.h"

namespace {

// The window's layout between starts, in the settings store.
constexpr const char* kFrameRectValue = "Layout/Frame";  // the normal (not maximised) geometry
constexpr const char* kMaximisedValue = "Layout/Maximised";
constexpr const char* kStateValue = "Layout/State";      // QMainWindow::saveState: the pane and its height

}  // namespace

using mainframe::kCaptionBarValue;

QRect InitialFrameGeometry(const QSize& screen) {
    constexpr int kWidth = 792;
    const int height = std::min(screen.height(), 800);
    return QRect((screen.width() - kWidth) / 2, (screen.height() - height) / 2, kWidth, height);
}

int InitialTracePaneHeight(int screenHeight) { return COutputWnd::InitialHeight(screenHeight); }

QRect FitOnScreen(const QRect& window, const QRect& area, const QMargins& frame) {
    const QRect room = area.marginsRemoved(frame);
    if (room.width() <= 0 || room.height() <= 0) return window;
    QRect fitted = window;
    fitted.setWidth(std::min(window.width(), room.width()));
    fitted.setHeight(std::min(window.height(), room.height()));
    fitted.moveLeft(std::clamp(window.left(), room.left(), room.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(window.top(), room.top(), room.bottom() - fitted.height() + 1));
    return fitted;
}

void CMainFrame::RestoreLayout() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A screen narrower than the frame's usual least width (a small screen at
    // twice the scale) still holds the whole window.
    setMinimumWidth(std::min(kMinimumWidth, area.width()));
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
    // The rule, within the part of the screen that panels and docks leave free.
    setGeometry(FitOnScreen(InitialFrameGeometry(area.size()).translated(area.topLeft()), area, QMargins()));
    resizeDocks({m_tracePane}, {InitialTracePaneHeight(area.height())}, Qt::Vertical);
}

void CMainFrame::KeepOnScreen() {
    if (isMaximized() || isFullScreen() || !isVisible()) return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect outer = frameGeometry();
    if (area.contains(outer)) return;
    const QRect inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    setGeometry(FitOnScreen(inner, area, frame));
}

void CMainFrame::SaveLayout() {
    auto store = traceSettings::openStore();
    store->setValue(QLatin1String(kFrameRectValue), isMaximized() && normalGeometry().isValid() ? normalGeometry() : geometry());
    store->setValue(QLatin1String(kMaximisedValue), isMaximized());
    store->setValue(QLatin1String(kStateValue), saveState());
    store->setValue(QLatin1String(kCaptionBarValue), m_captionBar && m_captionBar->isVisibleTo(this));
    store->sync();
}
