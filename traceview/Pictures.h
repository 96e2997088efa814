// The program's pictures, drawn by the program itself with vector strokes so
// they stay sharp at every screen density: a pixmap is made at the screen's
// device pixel ratio, an icon paints itself at whatever size is asked.
//
//   tabs->setBackgroundPicture(pictures::emptyPaneBackground(devicePixelRatioF()));
//   window->setWindowIcon(pictures::icon(pictures::kApplicationIcon));
//
// To look at them: traceview_screenshot OUT.png empty|banner (tests/traceview)
// saves the empty pane and the link bar; an icon is saved with
// pictures::icon(id).pixmap(size).save(path), e.g. for a desktop entry.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pictures {

// Resource ids of the pictures, as the windows name them.
constexpr int kApplicationIcon = 128;      // the program's icon (About box, frames, desktop entry)
constexpr int kTracePaneIconLow = 165;     // trace-details pane, reduced colours
constexpr int kTracePaneIcon = 166;        // trace-details pane
constexpr int kServerIcon = 312;           // one server (server list's image list)
constexpr int kEmptyPaneBackground = 323;  // 1024 × 505, shown by the empty trace pane
constexpr int kCaptionBanner = 330;        // 767 × 72, the link bar's banner

// Logical sizes of the two pictures.
constexpr int kEmptyPaneWidth = 1024;
constexpr int kEmptyPaneHeight = 505;
constexpr int kBannerWidth = 767;
constexpr int kBannerHeight = 72;

// The empty pane's picture on a transparent ground (the pane fills its dark
// blue first), at the given device pixel ratio.
QPixmap emptyPaneBackground(qreal devicePixelRatio = 1.0);
// The link bar's banner on a transparent ground (the bar fills its blue first).
QPixmap captionBanner(qreal devicePixelRatio = 1.0);
// Icon 128, 165, 166 or 312; a null icon for any other id.
QIcon icon(int id);

}  // namespace pictures
