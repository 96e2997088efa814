// The modal add/edit server dialog: a server name or address (at most 128
// characters) and a port as a number or a service name, the port field
// completing from the catalogue's suggestions. The caller fills m_host and
// m_portText (and, to edit a row, SetEditTexts and SetEditMode), gives the port
// rule (SetPortRule), runs exec(), and on Accepted reads m_host (without blanks
// around it) and m_portText back, with m_port the port the text names.
//
// OK refuses an empty host and a port text that names no port: the dialog stays
// open and says why, and which forms of port text it understands.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "results/PortText.h"

#include "servers/view/CACEdit.h"

class QLabel;
class QLineEdit;
class QPushButton;

class AddServerDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdd = 311;
    static constexpr int kHostId = 1003;
    static constexpr int kPortId = 1013;
    static constexpr int kHostLimit = 128;
    // The dialog's size in dialog units, and the height a refusal adds below.
    static constexpr int kWidth = 293;
    static constexpr int kHeight = 46;
    static constexpr int kRefusalHeight = 30;

    // portSuggestions: the catalogue's suggestions as they stand now (it may
    // still be loading; the dialog offers what has arrived).
    explicit AddServerDlg(QStringList portSuggestions, QWidget* parent = nullptr);

    // The row's service text (or its port text when it has no service) and port text.
    void SetEditTexts(const QString& service, const QString& port);
    void SetEditMode(bool on) { m_editMode = on; }
    // How the port field's text becomes a port; without one, numbers and the
    // system's service names only.
    using PortRule = std::function<results::PortChoice(const QString& text)>;
    void SetPortRule(PortRule rule) { m_portRule = std::move(rule); }

    QLineEdit* HostEdit() const { return m_hostEdit; }
    QLineEdit* PortEdit() const { return m_portField; }
    QPushButton* OkButton() const { return m_ok; }
    // Why OK was refused; empty while nothing was refused.
    QString RefusalText() const;
    CACEdit& PortCompleter() { return m_portEdit; }

    // Fills the fields and the suggestions; runs once, when the dialog is first shown.
    void OnInitDialog();
    void accept() override;

    QString m_host;
    QString m_portText;
    std::uint16_t m_port = 0;
    QString m_editService;
    QString m_editPort;
    bool m_editMode = false;
    CACEdit m_portEdit;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QRect DialogUnits(int x, int y, int w, int h) const;
    void Refuse(QLineEdit* field, const QString& text);

    QStringList m_suggestions;
    QLineEdit* m_hostEdit = nullptr;
    QLineEdit* m_portField = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_refusal = nullptr;
    PortRule m_portRule;
    bool m_initialised = false;
};
