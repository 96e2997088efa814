// A completing edit field: attached to an existing line edit (or to the inner
// edit of an editable combo box), it offers the suggestions that begin with the
// typed text in a CACListWnd below the field. While the drop-down shows, the
// navigation keys move its selection and Enter or Escape only close it.
//
//   CACEdit completer;            // lives as long as the field
//   completer.Init(portLineEdit);
//   completer.AddSuggestion("http   [ 80 ]");
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

#include "servers/view/CACListWnd.h"

class CACEdit : public QObject {
    Q_OBJECT
public:
    enum Kind { kNone = -1, kEdit = 1, kComboBox = 2 };

    CACEdit() = default;
    ~CACEdit() override;

    // Attaches to a QLineEdit or an editable QComboBox; any other control is left
    // without completion.
    void Init(QWidget* control);
    // Ignored before Init.
    void AddSuggestion(const QString& text);

    int ControlKind() const { return m_kind; }
    CACListWnd* List() const { return m_list; }
    QLineEdit* Field() const { return m_field; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTextChanged(const QString& text);
    void OnChosen(const QString& text);

    QPointer<CACListWnd> m_list;  // owned by the field, destroyed with it
    QString m_text;               // the text now in the field
    bool m_replacing = false;     // the text comes from the list: no new search
    int m_kind = kNone;
    QPointer<QLineEdit> m_field;  // the edit itself, or the combo box's inner edit
};
