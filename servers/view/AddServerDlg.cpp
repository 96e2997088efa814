#include "servers/view/AddServerDlg.h"

#include <QLabel>
#include <QShowEvent>
#include <QLineEdit>
#include <QPushButton>

#include "results/HostText.h"

AddServerDlg::AddServerDlg(QStringList portSuggestions, QWidget* parent)
    : QDialog(parent), m_suggestions(std::move(portSuggestions)) {
    setWindowTitle(tr("Add new server"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setObjectName(QStringLiteral("AddServerDlg"));

    auto* hostLabel = new QLabel(tr("Enter a server name or IP address:"), this);
    auto* portLabel = new QLabel(tr("Enter port as number or service:"), this);
    m_hostEdit = new QLineEdit(this);
    m_hostEdit->setObjectName(QStringLiteral("host"));
    m_hostEdit->setMaxLength(kHostLimit);
    m_portField = new QLineEdit(this);
    m_portField->setObjectName(QStringLiteral("port"));
    m_hostEdit->setAccessibleName(tr("Server name or IP address"));
    m_portField->setAccessibleName(tr("Port"));
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("refusal"));
    m_refusal->setWordWrap(true);
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->hide();
    hostLabel->setBuddy(m_hostEdit);
    portLabel->setBuddy(m_portField);

    // The controls stand where the dialog template puts them, in dialog units;
    // labels sit right-aligned against their fields.
    m_hostEdit->setGeometry(DialogUnits(124, 5, 104, 14));
    hostLabel->setGeometry(DialogUnits(3, 5, 118, 14));
    portLabel->setGeometry(DialogUnits(3, 25, 118, 14));
    hostLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_portField->setGeometry(DialogUnits(123, 25, 105, 14));
    // OK and Cancel stand to the right of the fields, so the port field's
    // drop-down, which opens below the field, never covers them.
    m_ok->setGeometry(DialogUnits(236, 5, 50, 14));
    m_cancel->setGeometry(DialogUnits(236, 23, 50, 14));
    setFixedSize(DialogUnits(0, 0, kWidth, kHeight).size());
    setTabOrder(m_hostEdit, m_portField);
    setTabOrder(m_portField, m_ok);
    setTabOrder(m_ok, m_cancel);

    connect(m_ok, &QPushButton::clicked, this, &AddServerDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &AddServerDlg::reject);
}

QRect AddServerDlg::DialogUnits(int x, int y, int w, int h) const {
    // A dialog unit is a quarter of the font's average character width across
    // and an eighth of its height down.
    const QFontMetrics fm(font());
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double baseX = (fm.horizontalAdvance(alphabet) / 26.0 + 1) / 2.0;
    const double baseY = fm.height();
    auto sx = [&](int v) { return static_cast<int>(v * baseX / 4.0 + 0.5); };
    auto sy = [&](int v) { return static_cast<int>(v * baseY / 8.0 + 0.5); };
    return QRect(sx(x), sy(y), sx(w), sy(h));
}

void AddServerDlg::SetEditTexts(const QString& service, const QString& port) {
    m_editService = service;
    m_editPort = port;
}

void AddServerDlg::showEvent(QShowEvent* event) {
    if (!m_initialised) OnInitDialog();
    QDialog::showEvent(event);
}

void AddServerDlg::OnInitDialog() {
    if (m_initialised) return;
    m_initialised = true;
    m_hostEdit->setText(m_host);
    m_portField->setText(m_portText);
    m_portEdit.Init(m_portField);

    bool extra = !m_editService.isEmpty() || !m_editPort.isEmpty();
    for (const QString& s : m_suggestions) {
        m_portEdit.AddSuggestion(s);
        if (extra && !m_editService.isEmpty() && s.startsWith(m_editService, Qt::CaseSensitive)) extra = false;
    }
    // A row whose service no suggestion begins with is offered in its own form.
    if (extra) {
        m_portEdit.AddSuggestion(m_editService.isEmpty()
                                     ? m_editPort
                                     : m_editService + QStringLiteral("   [ ") + m_editPort + QStringLiteral(" ]"));
    }
    if (m_editMode) setWindowTitle(tr("Edit server"));
}

QString AddServerDlg::RefusalText() const { return m_refusal->isHidden() ? QString() : m_refusal->text(); }

void AddServerDlg::Refuse(QLineEdit* field, const QString& text) {
    // The message goes below the fields and the buttons, across the dialog's
    // whole width; the dialog grows downward once to make room and keeps every
    // control where it was.
    m_refusal->setText(text);
    if (m_refusal->isHidden()) {
        m_refusal->setGeometry(DialogUnits(5, kHeight, kWidth - 10, kRefusalHeight));
        setFixedSize(DialogUnits(0, 0, kWidth, kHeight + kRefusalHeight + 4).size());
        m_refusal->show();
    }
    field->setFocus();
    field->selectAll();
}

void AddServerDlg::accept() {
    QString portText = m_portField->text();
    // The host may bring its port along, as on the command line: srv.lab:443,
    // srv.lab:https, [2001:db8::1]:443 (an IPv6 literal without brackets keeps
    // its colons). It takes the port field's place when that is empty or still
    // holds what the dialog opened with.
    const results::HostText split = results::splitHostText(m_hostEdit->text().left(kHostLimit).toStdString());
    const QString host = QString::fromStdString(split.host);
    if (split.hasPort && (portText.trimmed().isEmpty() || portText == m_portText))
        portText = QString::fromStdString(split.portText);
    if (host.isEmpty()) {
        Refuse(m_hostEdit, tr("Enter a server name or IP address."));
        return;
    }
    const results::PortChoice choice =
        m_portRule ? m_portRule(portText) : results::portFromEntry(portText.toStdString(), {});
    if (!choice) {
        Refuse(m_portField, QString::fromStdString(choice.problem) + QLatin1Char(' ') + QString::fromUtf8(results::kPortForms));
        return;
    }
    m_host = host;
    m_portText = portText;
    m_port = *choice.port;
    QDialog::accept();
}
