// The window thread's ear on a run: a socket notifier on the run's activity
// descriptor (RunSession::activity, ServerTestSession::activity), so a window
// drains its run when the worker reports or ends instead of on a timer, and
// an idle window costs no wake-ups at all.
//
//   SessionWake wake([this] { drain the session, look at its end });
//   wake.Watch(session->activity());     // again whenever the session changes
//   wake.Stop();                         // nothing more to drain
//
// The descriptor is cleared before the callback runs, so the callback's drain
// sees every event queued before the wake and anything pushed later wakes again.
// The wake holds its share of the descriptor: a session freed while watched
// leaves no notifier on a closed descriptor.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "base/WakeDescriptor.h"

class QSocketNotifier;

class SessionWake : public QObject {
    Q_OBJECT
public:
    explicit SessionWake(std::function<void()> onActivity, QObject* parent = nullptr);
    ~SessionWake() override;

    // Watches wake (null: stops watching); a descriptor already readable fires at once.
    void Watch(std::shared_ptr<thread::WakeDescriptor> wake);
    void Stop() { Watch(nullptr); }
    bool IsWatching() const { return m_notifier != nullptr; }
    const thread::WakeDescriptor* Watched() const { return m_wake.get(); }

private:
    void Fire();

    std::function<void()> m_onActivity;
    std::shared_ptr<thread::WakeDescriptor> m_wake;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
