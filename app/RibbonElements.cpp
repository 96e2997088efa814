#include "app/RibbonElements.h"

#include <cstdlib>

#include <QAbstractButton>
#include <QAction>
#include <QToolButton>
#include <QVariant>

namespace ribbonElements {

QString TwoLines(const QString& label) {
    if (label.size() < 9 || !label.contains(' ')) return label;
    const int middle = label.size() / 2;
    int best = -1;
    for (int i = 0; i < label.size(); ++i)
        if (label[i] == ' ' && (best < 0 || std::abs(i - middle) < std::abs(best - middle))) best = i;
    QString text = label;
    text[best] = '\n';
    return text;
}

void Bind(QAbstractButton* button, QAction* action, const QString& display) {
    action->setProperty("ribbonBaseText", action->text());
    auto sync = [button, action, display]() {
        button->setEnabled(action->isEnabled());
        if (button->isCheckable()) button->setChecked(action->isChecked());
        button->setToolTip(action->toolTip());
        button->setStatusTip(action->statusTip());
        const QString base = action->property("ribbonBaseText").toString();
        button->setText(action->text() != base ? action->text() : display);
    };
    QObject::connect(action, &QAction::changed, button, sync);
    // An element without a label (icon only) is announced by its command's name.
    if (display.isEmpty()) {
        QString name = action->text().remove('&');
        if (name.isEmpty()) name = action->toolTip();
        button->setAccessibleName(name);
    }
    QObject::connect(button, &QAbstractButton::clicked, action, [action]() {
        // The action's own check state is set by the update handler afterwards.
        if (action->isEnabled()) action->trigger();
    });
    sync();
}

QToolButton* MakeButton(QWidget* parent, Qt::ToolButtonStyle style, int iconSize) {
    auto* b = new QToolButton(parent);
    b->setToolButtonStyle(style);
    b->setIconSize(QSize(iconSize, iconSize));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace ribbonElements
