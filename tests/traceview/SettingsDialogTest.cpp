// The settings dialog: shown values, "Reset Defaults", and validation in the
// order messages per hop, maximum hops, reference time, with the focus on the
// first edit that fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "settings/TraceSettings.h"
#include "traceview/CSettingsDialog.h"

namespace {

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        CSettingsDialog::SetMessageSink([this](QWidget*, const QString& text) { messages << text; });
        dlg = std::make_unique<CSettingsDialog>(traceSettings::defaults());
        dlg->m_probesPerHop = 5;
        dlg->m_maxHops = 12;
        dlg->m_referenceTimeMs = 400;
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void TearDown() override { CSettingsDialog::SetMessageSink({}); }
    void enter(const char* probes, const char* hops, const char* reference) {
        dlg->GetProbesPerHopEdit()->setText(probes);
        dlg->GetMaxHopsEdit()->setText(hops);
        dlg->GetReferenceTimeEdit()->setText(reference);
    }

    std::unique_ptr<CSettingsDialog> dlg;
    QStringList messages;
};

TEST_F(SettingsDialog, ShowsTheValuesItWasGiven) {
    EXPECT_EQ(dlg->windowTitle(), "TCP Trace Route Settings");
    EXPECT_EQ(dlg->GetProbesPerHopEdit()->text(), "5");
    EXPECT_EQ(dlg->GetMaxHopsEdit()->text(), "12");
    EXPECT_EQ(dlg->GetReferenceTimeEdit()->text(), "400");
}

// The layout comes from a narrower font than the one here: every label still
// shows its whole text, inside the dialog and left of the edit it names.
TEST_F(SettingsDialog, LabelsShowTheirWholeText) {
    const QList<QLabel*> labels = dlg->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 7);  // the three settings, the three advanced options, the servers at once
    for (const QLabel* label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        const QRect g = label->geometry();
        EXPECT_GE(g.width(), label->sizeHint().width());
        EXPECT_GE(g.left(), 0);
        EXPECT_LE(g.right(), dlg->width() - 1);
        ASSERT_NE(label->buddy(), nullptr);
        EXPECT_LT(g.right(), label->buddy()->geometry().left());
    }
    for (const QPushButton* button : dlg->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_LE(button->geometry().right(), dlg->width() - 1);
    }
}

// Every control keeps to a place of its own: no two overlap, none is narrower
// than its text, and each lies wholly inside the "Advanced" frame or wholly
// outside it, all within the dialog.
TEST_F(SettingsDialog, ControlsNeitherOverlapNorCutTheirText) {
    const auto* advanced = dlg->findChild<QGroupBox*>("advanced");
    ASSERT_NE(advanced, nullptr);
    QList<QWidget*> controls;
    for (QWidget* w : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != advanced && w->isVisible()) controls << w;
    const QRect inside = dlg->rect();
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QWidget* w = controls[i];
        const QString name = w->objectName().isEmpty() ? w->property("text").toString() : w->objectName();
        SCOPED_TRACE(name.toStdString());
        const QRect g = w->geometry();
        EXPECT_TRUE(inside.contains(g));
        EXPECT_TRUE(advanced->geometry().contains(g) || !advanced->geometry().intersects(g));
        if (qobject_cast<const QAbstractButton*>(w)) {
            EXPECT_GE(g.width(), w->sizeHint().width());
            EXPECT_GE(g.height(), w->fontMetrics().height());
        }
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(g.intersects(controls[j]->geometry())) << "and " << controls[j]->objectName().toStdString();
    }
}

TEST_F(SettingsDialog, ValidationOrderAndMessages) {
    struct Case {
        const char *probes, *hops, *reference;
        const char* message;  // nullptr: accepted
        int focus;            // 0 probes, 1 hops, 2 reference
    } cases[] = {
        {"1", "1", "10", nullptr, -1},
        {"10", "255", "5000", nullptr, -1},
        {"0", "30", "250", "Enter an integer between 1 and 10.", 0},
        {"11", "30", "250", "Enter an integer between 1 and 10.", 0},
        {"3", "256", "250", "Enter an integer between 1 and 255.", 1},
        {"3", "0", "250", "Enter an integer between 1 and 255.", 1},
        {"3", "30", "9", "Enter an integer between 10 and 5000.", 2},
        {"3", "30", "5001", "Enter an integer between 10 and 5000.", 2},
        {"abc", "30", "250", "Enter an integer.", 0},
        {"", "30", "250", "Enter an integer.", 0},
        {"3", "12x", "250", "Enter an integer.", 1},
        {"3", "30", "99999999999", "Enter an integer.", 2},
        {"-1", "-1", "250", "Enter an integer between 1 and 10.", 0},  // the first failure only
        {"0", "abc", "1", "Enter an integer between 1 and 10.", 0},
        {"3", "abc", "1", "Enter an integer.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.probes) + "/" + c.hops + "/" + c.reference);
        messages.clear();
        dlg->setResult(QDialog::Rejected);
        dlg->show();
        enter(c.probes, c.hops, c.reference);
        QTest::mouseClick(dlg->findChild<QPushButton*>("ok"), Qt::LeftButton);
        QLineEdit* edits[] = {dlg->GetProbesPerHopEdit(), dlg->GetMaxHopsEdit(), dlg->GetReferenceTimeEdit()};
        if (!c.message) {
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
            EXPECT_EQ(dlg->m_probesPerHop, QString(c.probes).toInt());
            EXPECT_EQ(dlg->m_maxHops, QString(c.hops).toInt());
            EXPECT_EQ(dlg->m_referenceTimeMs, QString(c.reference).toInt());
        } else {
            EXPECT_EQ(messages, QStringList{c.message});
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(dlg->focusWidget(), edits[c.focus]);
        }
    }
}

TEST_F(SettingsDialog, ResetDefaultsFillsTheEditsAndStoresOnlyOnOk) {
    struct Case {
        bool ok;
        int probes, hops, reference;
        bool oneFlow;
    } cases[] = {{false, 5, 12, 400, true}, {true, 3, 30, 250, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ok);
        CSettingsDialog d(traceSettings::defaults());
        d.m_probesPerHop = 5;
        d.m_maxHops = 12;
        d.m_referenceTimeMs = 400;
        d.m_keepOneFlow = true;
        d.show();
        EXPECT_TRUE(d.GetKeepOneFlowCheck()->isChecked());
        int probes = 5, hops = 12, reference = 400;  // the application's current values
        bool oneFlow = true;
        QTest::mouseClick(d.GetResetDefaultsButton(), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.GetProbesPerHopEdit()->text(), "3");
        EXPECT_EQ(d.GetMaxHopsEdit()->text(), "30");
        EXPECT_EQ(d.GetReferenceTimeEdit()->text(), "250");
        EXPECT_FALSE(d.GetKeepOneFlowCheck()->isChecked()) << "a port of its own for each probe is the default";
        QTest::mouseClick(d.findChild<QPushButton*>(c.ok ? "ok" : "cancel"), Qt::LeftButton);
        if (d.result() == QDialog::Accepted) {
            probes = d.m_probesPerHop;
            hops = d.m_maxHops;
            reference = d.m_referenceTimeMs;
            oneFlow = d.m_keepOneFlow;
        }
        EXPECT_EQ(probes, c.probes);
        EXPECT_EQ(hops, c.hops);
        EXPECT_EQ(reference, c.reference);
        EXPECT_EQ(oneFlow, c.oneFlow);
    }
}

// The advanced options are checked after the three settings, in their order;
// the first TTL may go no higher than the maximum hops entered beside it.
TEST_F(SettingsDialog, AdvancedOptionsAreCheckedAfterTheSettings) {
    struct Case {
        const char *hops, *firstTtl, *wait, *source;
        const char* message;  // nullptr: accepted
        const char* focus;    // object name of the edit with the focus
    } cases[] = {
        {"30", "1", "1000", "", nullptr, ""},
        {"30", "30", "100", "127.0.0.1", nullptr, ""},
        {"30", "5", "10000", "lo", nullptr, ""},
        {"30", "0", "1000", "", "Enter an integer between 1 and 30.", "firstTtl"},
        {"12", "13", "1000", "", "Enter an integer between 1 and 12.", "firstTtl"},
        {"30", "x", "1000", "", "Enter an integer.", "firstTtl"},
        {"30", "1", "99", "", "Enter an integer between 100 and 10000.", "probeWait"},
        {"30", "1", "10001", "", "Enter an integer between 100 and 10000.", "probeWait"},
        {"30", "1", "1000", "no-such-device0",
         "There is no network device named no-such-device0. Enter an IPv4 address of this machine, the name of a "
         "network device, or nothing for the route's choice.", "source"},
        {"30", "1", "1000", "192.0.2.77",
         "192.0.2.77 is not an address of this machine. Enter one of its IPv4 addresses, the name of a network "
         "device, or nothing for the route's choice.", "source"},
        {"0", "0", "1", "nope", "Enter an integer between 1 and 255.", "maxHops"},  // the settings come first
    };
    const struct ServersCase {
        const char* servers;
        const char* message;
    } serversCases[] = {
        {"1", nullptr},
        {"64", nullptr},
        {"0", "Enter an integer between 1 and 64."},
        {"65", "Enter an integer between 1 and 64."},
        {"many", "Enter an integer."},
    };
    // The servers tested at once come last, after a source that is refused.
    for (const ServersCase& c : serversCases) {
        SCOPED_TRACE(c.servers);
        messages.clear();
        dlg->setResult(QDialog::Rejected);
        dlg->show();
        enter("3", "30", "250");
        dlg->GetFirstTtlEdit()->setText("1");
        dlg->GetProbeWaitEdit()->setText("1000");
        dlg->GetSourceEdit()->setText("");
        dlg->GetServersAtOnceEdit()->setText(c.servers);
        QTest::mouseClick(dlg->findChild<QPushButton*>("ok"), Qt::LeftButton);
        if (!c.message) {
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
            EXPECT_EQ(dlg->m_serversAtOnce, QString(c.servers).toInt());
        } else {
            EXPECT_EQ(messages, QStringList{c.message});
            ASSERT_NE(dlg->focusWidget(), nullptr);
            EXPECT_EQ(dlg->focusWidget()->objectName(), QString("serversAtOnce"));
        }
    }
    dlg->GetServersAtOnceEdit()->setText("1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hops) + "/" + c.firstTtl + "/" + c.wait + "/" + c.source);
        messages.clear();
        dlg->setResult(QDialog::Rejected);
        dlg->show();
        enter("3", c.hops, "250");
        dlg->GetFirstTtlEdit()->setText(c.firstTtl);
        dlg->GetProbeWaitEdit()->setText(c.wait);
        dlg->GetSourceEdit()->setText(c.source);
        dlg->GetNumericHopsCheck()->setChecked(true);
        dlg->GetPreferIpv6Check()->setChecked(true);
        dlg->GetQuickTestCheck()->setChecked(true);
        dlg->GetMiddleboxCheck()->setChecked(true);
        dlg->GetKeepOneFlowCheck()->setChecked(true);
        QTest::mouseClick(dlg->findChild<QPushButton*>("ok"), Qt::LeftButton);
        if (!c.message) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
            EXPECT_EQ(dlg->m_firstTtl, QString(c.firstTtl).toInt());
            EXPECT_EQ(dlg->m_probeWaitMs, QString(c.wait).toInt());
            EXPECT_EQ(dlg->m_source, QString(c.source));
            EXPECT_TRUE(dlg->m_numericHops);
            EXPECT_TRUE(dlg->m_preferIpv6);
            EXPECT_TRUE(dlg->m_quickTest);
            EXPECT_TRUE(dlg->m_middleboxes);
            EXPECT_TRUE(dlg->m_keepOneFlow);
        } else {
            EXPECT_EQ(messages, QStringList{c.message});
            EXPECT_TRUE(dlg->isVisible());
            ASSERT_NE(dlg->focusWidget(), nullptr);
            EXPECT_EQ(dlg->focusWidget()->objectName(), QString(c.focus));
        }
    }
}

// A trace's TTLs run from the first TTL up to the maximum hops; a port test
// takes only the wait and the source.
TEST(TraceSettingsProbeOptions, ApplyToTracesAndPortTests) {
    TraceRequest settings = traceSettings::defaults();
    settings.hopCount = 30;
    settings.firstTtl = 5;
    settings.timeoutMs = 300;
    settings.numericHops = true;
    settings.fastTrace = true;
    settings.quickTest = true;
    settings.middleboxes = true;
    settings.family = net::FamilyChoice::PreferIpv6;
    traceSettings::setSource(settings, " 198.18.1.10 ");
    EXPECT_EQ(settings.sourceAddress, "198.18.1.10");
    EXPECT_TRUE(settings.interfaceName.empty());

    TraceRequest trace;
    traceSettings::applyTo(settings, trace);
    traceSettings::applyProbeOptions(settings, trace, true);
    EXPECT_EQ(trace.firstTtl, 5u);
    EXPECT_EQ(trace.hopCount, 26u);
    EXPECT_EQ(trace.timeoutMs, 300u);
    EXPECT_TRUE(trace.numericHops);
    EXPECT_TRUE(trace.fastTrace);
    EXPECT_FALSE(trace.quickTest) << "a trace is never a quick test";
    EXPECT_TRUE(trace.middleboxes);
    EXPECT_EQ(trace.family, net::FamilyChoice::PreferIpv6);
    EXPECT_EQ(trace.sourceAddress, "198.18.1.10");

    TraceRequest portTest = portTestRequest("server", 80);
    traceSettings::setSource(settings, "c0");
    traceSettings::applyProbeOptions(settings, portTest, false);
    EXPECT_EQ(portTest.firstTtl, 128u);
    EXPECT_EQ(portTest.hopCount, 1u);
    EXPECT_EQ(portTest.timeoutMs, 300u);
    EXPECT_FALSE(portTest.numericHops);
    EXPECT_FALSE(portTest.fastTrace);
    EXPECT_TRUE(portTest.quickTest);
    EXPECT_FALSE(portTest.middleboxes) << "a port test sends the bare SYN";
    EXPECT_EQ(portTest.family, net::FamilyChoice::PreferIpv6);  // a port test resolves the same way
    EXPECT_EQ(portTest.interfaceName, "c0");
    EXPECT_TRUE(portTest.sourceAddress.empty());
}

TEST_F(SettingsDialog, FillingNeverFailsWhateverTheValues) {
    CSettingsDialog d(traceSettings::defaults());
    d.m_probesPerHop = 0;
    d.m_maxHops = 9999;
    d.m_referenceTimeMs = -3;
    EXPECT_TRUE(d.UpdateData(false));
    EXPECT_EQ(d.GetMaxHopsEdit()->text(), "9999");
    EXPECT_FALSE(d.UpdateData(true));
    EXPECT_EQ(d.m_maxHops, 9999);
}

}  // namespace
