// The main frame's status bar: the message pane, the progress bar of a walk
// and the permanent warning (running as root).
#include "app/CMainFrame.h"

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QVBoxLayout>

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
