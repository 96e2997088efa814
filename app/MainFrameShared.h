// What the main frame's two source files share: the settings names they both
// write, where the current look is kept, and a widget-tree test.
#pragma once

#include <QWidget>

#include "app/ApplicationLook.h"
#include "app/CTolvaneApp.h"

namespace mainframe {

inline constexpr const char* kLookValue = "ApplicationLook";
inline constexpr const char* kCaptionBarValue = "Layout/CaptionBar";  // the banner shown

// The look lives in the application object; a frame made without one (some
// tests) keeps it here.
inline unsigned& Look() {
    static unsigned fallback = looks::kDefault;
    CTolvaneApp* app = CTolvaneApp::Get();
    return app ? app->m_applicationLook : fallback;
}

inline bool IsDescendantOf(const QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

}  // namespace mainframe
