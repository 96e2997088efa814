#include "app/CWindowsManagerDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CDocTemplate.h"
#include "app/CMainFrame.h"
#include "app/CTolvaneApp.h"

namespace {
constexpr int kWindowRole = Qt::UserRole + 1;
}

CWindowsManagerDlg::CWindowsManagerDlg(CMainFrame& frame) : QDialog(&frame), m_frame(frame) {
    setWindowTitle(tr("Windows"));
    auto* row = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* label = new QLabel(tr("&Select window:"), this);
    left->addWidget(label);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("windows"));
    m_list->setAccessibleName(tr("Windows"));
    // The label's mnemonic (Alt+S) goes to the list; without a buddy the "&" would show.
    label->setBuddy(m_list);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMinimumSize(260, 180);
    left->addWidget(m_list);
    row->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    m_activate = new QPushButton(tr("&Activate"), this);
    auto* ok = new QPushButton(tr("OK"), this);
    m_save = new QPushButton(tr("&Save"), this);
    m_close = new QPushButton(tr("&Close Window(s)"), this);
    for (QPushButton* b : {m_activate, ok, m_save, m_close}) buttons->addWidget(b);
    buttons->addStretch(1);
    row->addLayout(buttons);
    m_activate->setDefault(true);
    connect(m_activate, &QPushButton::clicked, this, &CWindowsManagerDlg::Activate);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_save, &QPushButton::clicked, this, &CWindowsManagerDlg::Save);
    connect(m_close, &QPushButton::clicked, this, &CWindowsManagerDlg::CloseChosen);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CWindowsManagerDlg::UpdateButtons);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CWindowsManagerDlg::Activate);
    Fill();
}

void CWindowsManagerDlg::Fill() {
    m_list->clear();
    QMdiSubWindow* active = m_frame.MDIGetActive();
    for (QMdiSubWindow* w : m_frame.GetMdiArea()->subWindowList()) {
        QString title = w->windowTitle();
        title.replace(QStringLiteral("[*]"), w->isWindowModified() ? QStringLiteral("*") : QString());
        auto* item = new QListWidgetItem(title, m_list);
        item->setData(kWindowRole, QVariant::fromValue(static_cast<QObject*>(w)));
        if (w == active) item->setSelected(true);
    }
    UpdateButtons();
}

QList<QMdiSubWindow*> CWindowsManagerDlg::Chosen() const {
    QList<QMdiSubWindow*> chosen;
    for (QListWidgetItem* item : m_list->selectedItems())
        if (auto* w = qobject_cast<QMdiSubWindow*>(item->data(kWindowRole).value<QObject*>())) chosen.push_back(w);
    return chosen;
}

void CWindowsManagerDlg::UpdateButtons() {
    const int n = static_cast<int>(m_list->selectedItems().size());
    m_activate->setEnabled(n == 1);
    m_save->setEnabled(n >= 1);
    m_close->setEnabled(n >= 1);
}

void CWindowsManagerDlg::Activate() {
    const auto chosen = Chosen();
    if (chosen.size() != 1) return;
    m_frame.MDIActivate(chosen.front());
    accept();
}

void CWindowsManagerDlg::Save() {
    CTolvaneApp* app = CTolvaneApp::Get();
    if (!app || !app->GetDocTemplate()) return;
    for (QMdiSubWindow* w : Chosen()) {
        m_frame.MDIActivate(w);
        app->GetDocTemplate()->SaveActive(false);
    }
    Fill();
}

void CWindowsManagerDlg::CloseChosen() {
    QList<QPointer<QMdiSubWindow>> chosen;
    for (QMdiSubWindow* w : Chosen()) chosen.push_back(w);
    // Each close may ask to save; a window whose close was refused stays.
    for (const auto& w : chosen)
        if (w) w->close();
    Fill();
}
