#include "traceview/CSettingsDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <optional>


#include "settings/TraceSettings.h"
#include "traceview/DialogUnits.h"

namespace {

CSettingsDialog::MessageSink& messageSink() {
    static CSettingsDialog::MessageSink sink;
    return sink;
}

void tell(QWidget* parent, const QString& text) {
    if (const auto& sink = messageSink()) {
        sink(parent, text);
        return;
    }
    const QString title = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Tolvane")
                                                                         : QCoreApplication::applicationName();
    QMessageBox::warning(parent, title, text);
}

// A decimal integer as the dialog reads it: blanks around, an optional sign,
// digits, and nothing else; a value beyond 32 bits is not an integer here.
std::optional<int> readInteger(const QString& text) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

void CSettingsDialog::SetMessageSink(MessageSink sink) { messageSink() = std::move(sink); }

CSettingsDialog::CSettingsDialog(const TraceRequest& defaults, QWidget* parent)
    : QDialog(parent), m_defaults(defaults) {
    setWindowTitle(QStringLiteral("TCP Trace Route Settings"));
    setWindowFlags((windowFlags() | Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                    Qt::WindowCloseButtonHint) &
                   ~Qt::WindowContextHelpButtonHint);
    const auto u = dialogUnits::of(fontMetrics());
    setFixedSize(dialogUnits::toX(u, 275), dialogUnits::toY(u, 257));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(dialogUnits::toPixels(u, 160, 236, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSettingsDialog::accept);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(dialogUnits::toPixels(u, 218, 236, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &CSettingsDialog::reject);

    auto edit = [&](const char* name, int x, int y, int w = 26) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(dialogUnits::toPixels(u, x, y, w, 14));
        return e;
    };
    QList<QLabel*> labels;
    auto label = [&](const char* text, int x, int y, int w, QLineEdit* buddy) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setGeometry(dialogUnits::toPixels(u, x, y, w, 8));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setBuddy(buddy);
        labels << l;
    };
    auto check = [&](const char* text, const char* name, const char* accessibleName, int x, int y, int w = 220) {
        auto* c = new QCheckBox(QString::fromUtf8(text), this);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(dialogUnits::toPixels(u, x, y, w, 10));
        c->setAccessibleName(QString::fromUtf8(accessibleName));
        return c;
    };

    // Tab runs down the fields the user fills (messages per hop, maximum hops,
    // reference time), then OK, Cancel and Reset Defaults.
    m_probesEdit = edit("probesPerHop", 149, 7);
    m_resetButton = new QPushButton(QStringLiteral("Reset Defaults"), this);
    m_resetButton->setObjectName(QStringLiteral("resetDefaults"));
    m_resetButton->setGeometry(dialogUnits::toPixels(u, 202, 7, 66, 14));
    m_resetButton->setAutoDefault(false);
    connect(m_resetButton, &QPushButton::clicked, this, &CSettingsDialog::OnResetDefaults);
    m_hopsEdit = edit("maxHops", 149, 26);
    m_referenceEdit = edit("referenceTime", 149, 45);
    m_probesEdit->setAccessibleName(QStringLiteral("Messages per hop"));
    m_hopsEdit->setAccessibleName(QStringLiteral("Maximum hops"));
    m_referenceEdit->setAccessibleName(QStringLiteral("Reference time"));
    label("Enter number of messages per hop:", 31, 9, 116, m_probesEdit);
    label("Maximum hops:", 97, 28, 50, m_hopsEdit);
    label("Reference time for performance (in msecs):", 7, 47, 140, m_referenceEdit);

    // The advanced probe options, framed below the three settings.
    auto* advanced = new QGroupBox(QStringLiteral("Advanced"), this);
    advanced->setObjectName(QStringLiteral("advanced"));
    advanced->setGeometry(dialogUnits::toPixels(u, 7, 66, 261, 162));
    advanced->lower();
    m_firstTtlEdit = edit("firstTtl", 149, 80);
    m_waitEdit = edit("probeWait", 149, 99, 34);
    m_sourceEdit = edit("source", 149, 118, 110);
    m_sourceEdit->setPlaceholderText(QStringLiteral("the route's choice"));
    m_numericCheck =
        check("Show hop addresses only (no reverse lookups)", "numericHops", "Show hop addresses only", 40, 137);
    m_fastCheck = check("Fast trace: every hop's probes at once, no pauses", "fastTrace", "Fast trace", 40, 151);
    m_middleboxCheck = check("Look for middleboxes", "middleboxes", "Look for middleboxes", 40, 165);
    m_middleboxCheck->setToolTip(QStringLiteral("Traces send the SYN a Linux client sends and show what devices on "
                                                "the way changed in it, and who answered in the server's place"));
    m_keepOneFlowCheck = check("Keep one flow per trace", "keepOneFlow", "Keep one flow per trace", 40, 179);
    m_keepOneFlowCheck->setToolTip(QStringLiteral("Every probe of a trace leaves from one source port (over IPv6 with "
                                                  "one flow label), so routers that balance load keep it on one path"));
    m_serversEdit = edit("serversAtOnce", 149, 193);
    m_serversEdit->setAccessibleName(QStringLiteral("Servers tested at once"));
    m_quickCheck = check("Quick test", "quickTest", "Quick test", 184, 195, 76);
    m_quickCheck->setToolTip(QStringLiteral("One SYN per server, all servers at once; a silent server is tried again "
                                            "at most twice"));
    m_preferIpv6Check =
        check("Prefer IPv6 for names with IPv4 and IPv6 addresses", "preferIpv6", "Prefer IPv6", 40, 210);
    m_firstTtlEdit->setAccessibleName(QStringLiteral("First TTL"));
    m_waitEdit->setAccessibleName(QStringLiteral("Wait per probe"));
    m_sourceEdit->setAccessibleName(QStringLiteral("Source address or device"));
    label("First TTL of a trace:", 40, 82, 107, m_firstTtlEdit);
    label("Wait per probe (in msecs):", 40, 101, 107, m_waitEdit);
    label("Source address or device:", 40, 120, 107, m_sourceEdit);
    label("Servers tested at once:", 40, 195, 107, m_serversEdit);

    FitLabels(labels, dialogUnits::toX(u, 7));
    setTabOrder(m_probesEdit, m_hopsEdit);
    setTabOrder(m_hopsEdit, m_referenceEdit);
    setTabOrder(m_referenceEdit, m_firstTtlEdit);
    setTabOrder(m_firstTtlEdit, m_waitEdit);
    setTabOrder(m_waitEdit, m_sourceEdit);
    setTabOrder(m_sourceEdit, m_numericCheck);
    setTabOrder(m_numericCheck, m_fastCheck);
    setTabOrder(m_fastCheck, m_middleboxCheck);
    setTabOrder(m_middleboxCheck, m_keepOneFlowCheck);
    setTabOrder(m_keepOneFlowCheck, m_serversEdit);
    setTabOrder(m_serversEdit, m_quickCheck);
    setTabOrder(m_quickCheck, m_preferIpv6Check);
    setTabOrder(m_preferIpv6Check, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, m_resetButton);
}

void CSettingsDialog::FitLabels(const QList<QLabel*>& labels, int margin) {
    // The template was measured in a narrower font than ours may be. A label
    // keeps its right edge against its edit and grows leftward to its text;
    // should one then pass the left margin, everything moves right by that
    // much and the dialog widens with it.
    int shift = 0;
    for (QLabel* l : labels) {
        QRect g = l->geometry();
        const int needed = l->sizeHint().width();
        if (g.width() < needed) g.setLeft(g.right() + 1 - needed);
        l->setGeometry(g);
        shift = std::max(shift, margin - g.left());
    }
    if (shift <= 0) return;
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->move(w->x() + shift, w->y());
    setFixedSize(width() + shift, height());
}

bool CSettingsDialog::UpdateData(bool saveAndValidate) {
    if (!saveAndValidate) {
        m_probesEdit->setText(QString::number(m_probesPerHop));
        m_hopsEdit->setText(QString::number(m_maxHops));
        m_referenceEdit->setText(QString::number(m_referenceTimeMs));
        m_firstTtlEdit->setText(QString::number(m_firstTtl));
        m_waitEdit->setText(QString::number(m_probeWaitMs));
        m_sourceEdit->setText(m_source);
        m_numericCheck->setChecked(m_numericHops);
        m_fastCheck->setChecked(m_fastTrace);
        m_middleboxCheck->setChecked(m_middleboxes);
        m_keepOneFlowCheck->setChecked(m_keepOneFlow);
        m_preferIpv6Check->setChecked(m_preferIpv6);
        m_serversEdit->setText(QString::number(m_serversAtOnce));
        m_quickCheck->setChecked(m_quickTest);
        return true;
    }
    // A failure is told, the edit gets the focus with its text selected, and the exchange ends.
    const auto refuse = [this](QWidget* edit, const QString& problem) {
        tell(this, problem);
        edit->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
        return false;
    };
    const auto readInRange = [&](QLineEdit* edit, traceSettings::Range range, int& out) {
        const std::optional<int> v = readInteger(edit->text());
        if (!v) return refuse(edit, QStringLiteral("Enter an integer."));
        if (!range.contains(*v))
            return refuse(edit, QStringLiteral("Enter an integer between %1 and %2.").arg(range.min).arg(range.max));
        out = *v;
        return true;
    };
    // Each value is checked right after it is read; the first failure ends the
    // exchange with the members unchanged. The first TTL goes no higher than the
    // maximum hops just read.
    int probes = 0, hops = 0, reference = 0, firstTtl = 0, wait = 0;
    if (!readInRange(m_probesEdit, traceSettings::kProbesPerHop.range, probes) ||
        !readInRange(m_hopsEdit, traceSettings::kMaxHops.range, hops) ||
        !readInRange(m_referenceEdit, traceSettings::kReferenceTimeMs.range, reference) ||
        !readInRange(m_firstTtlEdit, {traceSettings::kFirstTtl.range.min, hops}, firstTtl) ||
        !readInRange(m_waitEdit, traceSettings::kProbeWaitMs.range, wait))
        return false;
    const QString source = m_sourceEdit->text().trimmed();
    if (const QString problem = SourceProblem(source); !problem.isEmpty()) return refuse(m_sourceEdit, problem);
    int servers = 0;
    if (!readInRange(m_serversEdit, traceSettings::kServersAtOnce.range, servers)) return false;
    m_probesPerHop = probes;
    m_maxHops = hops;
    m_referenceTimeMs = reference;
    m_firstTtl = firstTtl;
    m_probeWaitMs = wait;
    m_source = source;
    m_numericHops = m_numericCheck->isChecked();
    m_fastTrace = m_fastCheck->isChecked();
    m_middleboxes = m_middleboxCheck->isChecked();
    m_keepOneFlow = m_keepOneFlowCheck->isChecked();
    m_preferIpv6 = m_preferIpv6Check->isChecked();
    m_serversAtOnce = servers;
    m_quickTest = m_quickCheck->isChecked();
    return true;
}

QString CSettingsDialog::SourceProblem(const QString& text) { return traceSettings::sourceProblem(text); }

void CSettingsDialog::showEvent(QShowEvent* event) {
    if (!m_filled) {
        m_filled = true;
        UpdateData(false);
        m_probesEdit->setFocus(Qt::OtherFocusReason);
        m_probesEdit->selectAll();
    }
    QDialog::showEvent(event);
}

void CSettingsDialog::accept() {
    if (!m_filled) {  // OK before the dialog was ever shown: take the members as they are.
        m_filled = true;
        UpdateData(false);
    }
    if (UpdateData(true)) QDialog::accept();
}

void CSettingsDialog::OnResetDefaults() {
    m_probesPerHop = static_cast<int>(m_defaults.probesPerHop);
    m_maxHops = static_cast<int>(m_defaults.hopCount);
    m_referenceTimeMs = static_cast<int>(m_defaults.referenceTimeMs);
    m_firstTtl = static_cast<int>(m_defaults.firstTtl);
    m_probeWaitMs = static_cast<int>(m_defaults.timeoutMs);
    m_source = traceSettings::sourceText(m_defaults);
    m_numericHops = m_defaults.numericHops;
    m_fastTrace = m_defaults.fastTrace;
    m_middleboxes = m_defaults.middleboxes;
    m_keepOneFlow = m_defaults.keepOneFlow;
    m_preferIpv6 = m_defaults.family == net::FamilyChoice::PreferIpv6;
    m_serversAtOnce = static_cast<int>(m_defaults.serversAtOnce);
    m_quickTest = m_defaults.quickTest;
    UpdateData(false);
}
