#include "traceview/HistoryWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>

#include "traceview/CTraceResultListCtrl.h"
#include "traceview/HistoryChart.h"
#include "traceview/TraceOutput.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString CouldNotRead(std::size_t lines) {
    return lines == 1 ? QObject::tr("1 line could not be read")
                      : QObject::tr("%1 lines could not be read").arg(static_cast<qulonglong>(lines));
}

QString Figure(float value, const char* unit) {
    // Small figures keep two decimals (0.25 ms on a LAN), whole ones none.
    if (value < 0) return QStringLiteral("*");
    const bool whole = value >= 10 || value == std::floor(value);
    return QString::number(value, 'f', whole ? 0 : 2) + QLatin1String(unit);
}

}  // namespace

HistoryWindow::HistoryWindow(results::WatchHistory history, QWidget* parent)
    : QWidget(parent, Qt::Window), m_history(std::move(history)) {
    setWindowTitle(tr("History - %1").arg(QFileInfo(q(m_history.path())).fileName()));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* targetLabel = new QLabel(tr("&Target:"), this);
    m_targets = new QComboBox(this);
    m_targets->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const results::HistoryTarget& t : m_history.targets()) m_targets->addItem(q(t.label()));
    targetLabel->setBuddy(m_targets);
    m_notice = new QLabel(this);
    top->addWidget(targetLabel);
    top->addWidget(m_targets);
    top->addStretch(1);
    top->addWidget(m_notice);
    layout->addLayout(top);

    m_chart = new HistoryChart(this);
    layout->addWidget(m_chart, 3);

    auto* roundRow = new QHBoxLayout;
    auto* roundLabel = new QLabel(tr("&Round:"), this);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setAccessibleName(tr("Round"));
    m_slider->setPageStep(10);
    roundLabel->setBuddy(m_slider);
    m_roundText = new QLabel(this);
    m_roundText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    roundRow->addWidget(roundLabel);
    roundRow->addWidget(m_slider, 1);
    layout->addLayout(roundRow);
    layout->addWidget(m_roundText);

    // The trace window's hop columns, read-only: this is a record, not a run.
    m_rows = new CTraceResultListCtrl(this);
    m_rows->SetBarColumn(TraceOutput::ColPerformance);
    m_rows->InsertColumn(TraceOutput::ColHop, tr("Hop"), Qt::AlignRight, 32);
    m_rows->InsertColumn(TraceOutput::ColAddress, tr("IP Address"), Qt::AlignLeft, 150);
    m_rows->InsertColumn(TraceOutput::ColServer, tr("Server"), Qt::AlignLeft, 200);
    m_rows->InsertColumn(TraceOutput::ColRtt, tr("RTT"), Qt::AlignRight, 120);
    m_rows->InsertColumn(TraceOutput::ColPerformance, tr("Performance"), Qt::AlignHCenter, 170);
    layout->addWidget(m_rows, 2);

    setTabOrder(m_targets, m_slider);
    setTabOrder(m_slider, m_rows);
    connect(m_targets, &QComboBox::currentIndexChanged, this, &HistoryWindow::ShowTarget);
    connect(m_slider, &QSlider::valueChanged, this, &HistoryWindow::ShowRound);
    connect(m_chart, &HistoryChart::RoundClicked, m_slider, &QSlider::setValue);
    resize(860, 620);
    ShowTarget(m_targets->currentIndex());
}

const results::HistoryTarget* HistoryWindow::Target() const {
    const int i = m_targets->currentIndex();
    return i >= 0 && i < static_cast<int>(m_history.targets().size()) ? &m_history.targets()[static_cast<std::size_t>(i)]
                                                                       : nullptr;
}

void HistoryWindow::ShowTarget(int index) {
    QString notice = m_history.badLines() > 0 ? CouldNotRead(m_history.badLines()) : QString();
    if (index >= 0 && index < static_cast<int>(m_history.targets().size())) {
        try {
            m_history.loadHops(static_cast<std::size_t>(index));
        } catch (const results::HistoryError& e) {
            notice = q(e.what());
        }
        const std::size_t unread = m_history.targets()[static_cast<std::size_t>(index)].unreadRounds;
        if (unread > 0) {
            if (!notice.isEmpty()) notice += QStringLiteral("; ");
            notice += unread == 1 ? tr("1 round of this target could not be read")
                                  : tr("%1 rounds of this target could not be read").arg(static_cast<qulonglong>(unread));
        }
    }
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    const results::HistoryTarget* target = Target();
    m_chart->SetTarget(target, &m_history.rounds());
    const int last = target ? static_cast<int>(target->rounds.size()) - 1 : 0;
    const QSignalBlocker quiet(m_slider);
    m_slider->setRange(0, std::max(0, last));
    m_slider->setValue(std::max(0, last));  // the latest round first
    ShowRound(m_slider->value());
}

void HistoryWindow::ShowRound(int index) {
    m_rows->DeleteAllItems();
    const results::HistoryTarget* target = Target();
    if (!target || index < 0 || index >= static_cast<int>(target->rounds.size())) {
        m_roundText->clear();
        return;
    }
    m_chart->SetMarked(index);
    const results::TargetRound& r = target->rounds[static_cast<std::size_t>(index)];
    const results::HistoryRound& round = m_history.rounds()[r.round];
    QStringList parts;
    parts << tr("Round %1 (%2 of %3)").arg(round.number).arg(index + 1).arg(target->rounds.size());
    parts << QDateTime::fromMSecsSinceEpoch(round.startedMs, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
    if (!r.verdict.empty()) parts << q(r.verdict) + (r.reason.empty() ? QString() : QStringLiteral(" (%1)").arg(q(r.reason)));
    parts << tr("RTT %1").arg(Figure(r.rttMs, " ms")) << tr("loss %1").arg(Figure(r.lossPercent, " %"));
    if (!r.traced) parts << tr("no trace in this round");
    else if (!r.reached) parts << tr("destination not reached");
    if (round.stopped) parts << tr("round stopped");
    m_roundText->setText(parts.join(QStringLiteral("  ·  ")));

    std::vector<results::HopCells> rows;
    try {
        rows = m_history.pathOf(*target, static_cast<std::size_t>(index));
    } catch (const results::HistoryError& e) {
        const int row = m_rows->InsertItem(0, QString());
        m_rows->SetItemText(row, TraceOutput::ColServer, q(e.what()));
        m_rows->SetItemToolTip(row, TraceOutput::ColServer, q(e.what()));
        return;
    }
    for (const results::HopCells& cells : rows) {
        const int row = m_rows->InsertItem(m_rows->GetItemCount(), q(cells.hop));
        m_rows->SetItemText(row, TraceOutput::ColAddress, q(cells.address));
        m_rows->FitColumnToText(TraceOutput::ColAddress, q(cells.address));
        m_rows->SetItemText(row, TraceOutput::ColServer, q(cells.server));
        m_rows->SetItemText(row, TraceOutput::ColRtt, q(cells.rtt));
        m_rows->SetItemText(row, TraceOutput::ColPerformance, q(cells.performance));
    }
}

std::unique_ptr<HistoryWindow> HistoryWindow::Open(const QString& path, QString* error) {
    try {
        return std::make_unique<HistoryWindow>(results::WatchHistory::open(QFile::encodeName(path).toStdString()));
    } catch (const results::HistoryError& e) {
        if (error) *error = q(e.what());
    } catch (const std::bad_alloc&) {
        if (error) *error = tr("%1 is too large to open: not enough memory").arg(path);
    }
    return nullptr;
}

QString HistoryWindow::FileFilter() { return tr("Watch history (*.jsonl);;All files (*)"); }

HistoryWindow* HistoryWindow::AskAndOpen(QWidget* parent) {
    const QString path = QFileDialog::getOpenFileName(parent, tr("Open history"), QString(), FileFilter(), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) return nullptr;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::unique_ptr<HistoryWindow> window = Open(path, &error);
    QApplication::restoreOverrideCursor();
    if (!window) {
        QMessageBox::warning(parent, tr("Open history"), error);
        return nullptr;
    }
    HistoryWindow* shown = window.release();
    shown->setParent(parent, Qt::Window);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->show();
    return shown;
}
