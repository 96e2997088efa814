#include "traceview/SessionWake.h"

#include <QSocketNotifier>

SessionWake::SessionWake(std::function<void()> onActivity, QObject* parent)
    : QObject(parent), m_onActivity(std::move(onActivity)) {}

SessionWake::~SessionWake() = default;

void SessionWake::Watch(std::shared_ptr<thread::WakeDescriptor> wake) {
    if (wake && wake->fd() < 0) wake.reset();  // no descriptor to watch
    if (wake == m_wake) return;
    m_notifier.reset();  // before the descriptor it watches can go
    m_wake = std::move(wake);
    if (!m_wake) return;
    m_notifier = std::make_unique<QSocketNotifier>(m_wake->fd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { Fire(); });
}

void SessionWake::Fire() {
    // The callback may watch another session or stop; keep this one alive until it returns.
    const std::shared_ptr<thread::WakeDescriptor> wake = m_wake;
    if (!wake) return;
    wake->clear();
    if (m_onActivity) m_onActivity();
}
