// What the ribbon's widgets share: their sizes, the two-line labels of large
// buttons, and the binding of an element to the frame's action it shows.
#pragma once

#include <QString>
#include <Qt>

class QAbstractButton;
class QAction;
class QToolButton;
class QWidget;

namespace ribbonElements {

constexpr int kPanelHeight = 96;
constexpr int kCaptionHeight = 17;
constexpr int kSmallRows = 3;

// Large buttons carry their label on two lines, as a ribbon does.
QString TwoLines(const QString& label);
// The element follows its action (enabled, checked, tips, and a text the
// update handler set); clicking it triggers the action.
void Bind(QAbstractButton* button, QAction* action, const QString& display);
// A flat button that takes no focus, for every kind of element.
QToolButton* MakeButton(QWidget* parent, Qt::ToolButtonStyle style, int iconSize);

}  // namespace ribbonElements
