#include "servers/view/CACEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "servers/view/CACListWnd.h"

CACEdit::~CACEdit() {
    if (m_field) m_field->removeEventFilter(this);
}

void CACEdit::Init(QWidget* control) {
    if (m_kind != kNone || !control) return;
    QLineEdit* field = qobject_cast<QLineEdit*>(control);
    int kind = kEdit;
    if (!field) {
        auto* combo = qobject_cast<QComboBox*>(control);
        if (!combo || !combo->lineEdit()) return;
        field = combo->lineEdit();
        kind = kComboBox;
    }
    m_kind = kind;
    m_field = field;
    m_text = field->text();
    m_list = new CACListWnd(field);
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, &CACEdit::OnTextChanged);
    connect(m_list, &CACListWnd::SelectionChosen, this, &CACEdit::OnChosen);
    // A drop-down never outlives the application's focus.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && m_list) m_list->HideList();
    });
}

void CACEdit::AddSuggestion(const QString& text) {
    if (m_list) m_list->AddSuggestion(text);
}

void CACEdit::OnTextChanged(const QString& text) {
    m_text = text;
    if (!m_replacing && m_list) m_list->Search(text);
}

void CACEdit::OnChosen(const QString& text) {
    if (!m_field) return;
    m_replacing = true;
    m_field->setText(text);
    m_replacing = false;
    m_field->end(false);
    m_field->setModified(true);
}

bool CACEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_field || !m_list) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
        if (!m_list->isVisible()) break;
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Closing the list is all the key does: OK and Cancel wait for the next one.
            if (event->type() == QEvent::KeyPress) m_list->HideList();
            event->accept();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            if (event->type() == QEvent::KeyPress) m_list->HandleKey(key->key());
            event->accept();
            return true;
        default: break;
        }
        break;
    }
    case QEvent::FocusOut: m_list->HideList(); break;
    case QEvent::Hide: m_list->HideList(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}
