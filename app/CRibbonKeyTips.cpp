// The ribbon's key tips: the letters shown after Alt, and the keys that
// choose a category or press an element.
#include "app/CRibbonBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QTabBar>
#include <QWindow>

void CRibbonBar::SetKeyTip(QWidget* target, const QString& tip, int category, std::function<void()> run) {
    if (!run) {
        if (auto* button = qobject_cast<QAbstractButton*>(target)) run = [button] { button->click(); };
    }
    m_keyTips.push_back({target, tip.toUpper(), category, -1, std::move(run)});
}

void CRibbonBar::SetCategoryKeyTip(int category, const QString& tip) {
    m_keyTips.push_back({nullptr, tip.toUpper(), -1, category, {}});
}

QStringList CRibbonBar::GetShownKeyTips() const {
    QStringList tips;
    for (const QLabel* b : m_badges) tips << b->text();
    return tips;
}

void CRibbonBar::ShowKeyTips(int level) {
    HideKeyTips();
    m_keyTipLevel = level;
    QWidget* top = window();
    QHash<const QWidget*, int> shownOn;  // badges already on a target: the next goes beside them
    for (const KeyTip& k : m_keyTips) {
        if (k.level != level) continue;
        QRect at;
        if (k.tab >= 0) at = QRect(m_tabs->mapTo(top, m_tabs->tabRect(k.tab).topLeft()), m_tabs->tabRect(k.tab).size());
        else if (k.target && k.target->isVisible()) at = QRect(k.target->mapTo(top, QPoint(0, 0)), k.target->size());
        if (at.isNull()) continue;
        auto* badge = new QLabel(k.tip, top);
        badge->setObjectName(QStringLiteral("keyTip"));
        // Dark text on a pale badge, readable in every look.
        badge->setStyleSheet(QStringLiteral("QLabel { background: #fffbe6; color: #000000; border: 1px solid #6b6b6b;"
                                            " border-radius: 2px; padding: 0px 3px; font-weight: bold; }"));
        badge->adjustSize();
        const int beside = k.target ? shownOn[k.target.data()]++ : 0;
        badge->move(at.center().x() - badge->width() / 2 + beside * (badge->width() + 2), at.bottom() - badge->height() / 2);
        badge->show();
        badge->raise();
        m_badges.push_back(badge);
    }
}

void CRibbonBar::HideKeyTips() {
    qDeleteAll(m_badges);
    m_badges.clear();
    m_keyTipLevel = -2;
}

bool CRibbonBar::OnKeyTipKey(int key) {
    if (key == Qt::Key_Escape) {
        if (m_keyTipLevel >= 0) ShowKeyTips(-1);
        else HideKeyTips();
        return true;
    }
    const QString typed = QKeySequence(key).toString().toUpper();
    for (const KeyTip& k : m_keyTips) {
        if (k.level != m_keyTipLevel || k.tip != typed) continue;
        if (k.tab >= 0) {
            m_tabs->setCurrentIndex(k.tab);
            ShowKeyTips(k.tab);
            return true;
        }
        HideKeyTips();
        if (k.run) k.run();
        return true;
    }
    HideKeyTips();
    return false;
}

bool CRibbonBar::eventFilter(QObject* watched, QEvent* event) {
    // Each key reaches the frame's window once before any widget sees it.
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::WindowDeactivate) {
        if (m_keyTipLevel != -2 && watched->isWindowType()) HideKeyTips();
        return false;
    }
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType()) return false;
    const QWidget* top = window();
    if (!top || watched != top->windowHandle()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyPress) {
        if (key->key() == Qt::Key_Alt) {
            if (!key->isAutoRepeat()) m_altAlone = key->modifiers() == Qt::AltModifier || key->modifiers() == Qt::NoModifier;
            return false;
        }
        m_altAlone = false;
        if (m_keyTipLevel != -2 && key->modifiers() == Qt::NoModifier) return OnKeyTipKey(key->key());
        return false;
    }
    if (key->key() == Qt::Key_Alt && m_altAlone) {
        m_altAlone = false;
        if (m_keyTipLevel != -2) HideKeyTips();
        else ShowKeyTips(-1);
        return true;
    }
    return false;
}
