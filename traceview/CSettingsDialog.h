// The modal "TCP Trace Route Settings" dialog: messages per hop, maximum hops
// and the reference time for the performance rating.
//
//   CSettingsDialog dlg(traceSettings::defaults());      // no parent window
//   dlg.m_probesPerHop = current.probesPerHop;          // copy the current values in
//   dlg.m_maxHops = current.hopCount;
//   dlg.m_referenceTimeMs = current.referenceTimeMs;
//   if (dlg.exec() == QDialog::Accepted) { ...copy the three members back... }
//
// OK reads and checks the edits in the order messages per hop, maximum hops,
// reference time; the first failure shows "Enter an integer." or "Enter an
// integer between MIN and MAX.", puts the focus on that edit and keeps the
// dialog open, with the members unchanged. Cancel changes nothing.
//
// Below the three settings an "Advanced" part holds the probe options: the
// first TTL of a trace (1 up to the maximum hops), the wait per probe
// (100–10,000 ms), the source address or device probes leave from (empty: the
// route's choice; an IPv4 address of this machine or a device name) and
// numeric hops, the fast trace (every TTL's probes at once, no pauses), looking
// for middleboxes and keeping one flow per trace.
// Below them "Servers tested at once" (1–64) says how many servers a "Rerun
// All Tests" walk tests together. They are checked after the three, in that order.
#pragma once

#include <QDialog>
#include <functional>

#include "trace/TraceRequest.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Control ids of dialog 331.
    static constexpr int kProbesPerHopEdit = 1015;
    static constexpr int kReferenceTimeEdit = 1016;
    static constexpr int kResetDefaultsButton = 1017;
    static constexpr int kMaxHopsEdit = 1018;

    // defaults: the values "Reset Defaults" puts back (only the three settings are read).
    explicit CSettingsDialog(const TraceRequest& defaults, QWidget* parent = nullptr);

    // The dialog's values, in its own order; copied into the edits when shown.
    int m_referenceTimeMs = 0;
    int m_probesPerHop = 0;
    int m_maxHops = 0;
    int m_firstTtl = 1;
    int m_probeWaitMs = 1000;
    QString m_source;
    bool m_numericHops = false;
    bool m_fastTrace = false;
    bool m_middleboxes = false;  // traces: a client's SYN, what changed on the way, who answered
    bool m_keepOneFlow = false;  // traces: every probe from one source port (and IPv6 flow label)
    bool m_preferIpv6 = false;  // names with both kinds of address take their first IPv6 one
    int m_serversAtOnce = 1;
    bool m_quickTest = false;  // port tests: one SYN per server, all at once

    // Moves the values between the members and the edits. Saving (true) checks
    // each value right after reading it and stops at the first failure, which
    // it reports; it returns false then. Filling the edits never fails.
    bool UpdateData(bool saveAndValidate);

    QLineEdit* GetProbesPerHopEdit() const { return m_probesEdit; }
    QLineEdit* GetMaxHopsEdit() const { return m_hopsEdit; }
    QLineEdit* GetReferenceTimeEdit() const { return m_referenceEdit; }
    QPushButton* GetResetDefaultsButton() const { return m_resetButton; }
    QLineEdit* GetFirstTtlEdit() const { return m_firstTtlEdit; }
    QLineEdit* GetProbeWaitEdit() const { return m_waitEdit; }
    QLineEdit* GetSourceEdit() const { return m_sourceEdit; }
    QCheckBox* GetNumericHopsCheck() const { return m_numericCheck; }
    QCheckBox* GetFastTraceCheck() const { return m_fastCheck; }
    QCheckBox* GetMiddleboxCheck() const { return m_middleboxCheck; }
    QCheckBox* GetKeepOneFlowCheck() const { return m_keepOneFlowCheck; }
    QCheckBox* GetPreferIpv6Check() const { return m_preferIpv6Check; }
    QLineEdit* GetServersAtOnceEdit() const { return m_serversEdit; }
    QCheckBox* GetQuickTestCheck() const { return m_quickCheck; }

    // Empty when text is empty, an IPv4 address of this machine or the name of
    // one of its network devices; otherwise what to tell the user.
    static QString SourceProblem(const QString& text);

    // How a validation failure is told. The default is a warning message box
    // over the dialog; tests install their own to read the text.
    using MessageSink = std::function<void(QWidget* parent, const QString& text)>;
    static void SetMessageSink(MessageSink sink);

public slots:
    void accept() override;
    void OnResetDefaults();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FitLabels(const QList<QLabel*>& labels, int margin);

    TraceRequest m_defaults;
    QLineEdit* m_probesEdit = nullptr;
    QLineEdit* m_referenceEdit = nullptr;
    QLineEdit* m_hopsEdit = nullptr;
    QPushButton* m_resetButton = nullptr;
    QLineEdit* m_firstTtlEdit = nullptr;
    QLineEdit* m_waitEdit = nullptr;
    QLineEdit* m_sourceEdit = nullptr;
    QCheckBox* m_numericCheck = nullptr;
    QCheckBox* m_fastCheck = nullptr;
    QCheckBox* m_middleboxCheck = nullptr;
    QCheckBox* m_keepOneFlowCheck = nullptr;
    QCheckBox* m_preferIpv6Check = nullptr;
    QLineEdit* m_serversEdit = nullptr;
    QCheckBox* m_quickCheck = nullptr;
    bool m_filled = false;
};
