// Command routing between the windows, as a frame routes menu and ribbon
// commands: the main frame offers each command first to the active document's
// view, then handles it itself. Windows below the frame (lists, trace windows)
// send commands up through commands::send without knowing the frame.
#pragma once

#include <QString>
#include <functional>

// What an update handler may say about one command.
struct CCmdUI {
    bool enabled = true;
    bool checked = false;
    bool textSet = false;
    QString text;
    void Enable(bool on) { enabled = on; }
    void SetCheck(bool on) { checked = on; }
    void SetText(const QString& t) {
        text = t;
        textSet = true;
    }
};

class ICommandTarget {
public:
    // True when the target handled the command.
    virtual bool OnCommand(int id) = 0;
    // True when the target has an update handler for the command (and filled ui).
    virtual bool OnUpdateCommand(int id, CCmdUI& ui) = 0;
    virtual ~ICommandTarget() = default;
};

namespace commands {

using Dispatcher = std::function<void(int id)>;

inline Dispatcher& dispatcher() {
    static Dispatcher d;
    return d;
}
// The main frame installs its router; nothing is sent before that.
inline void setDispatcher(Dispatcher d) { dispatcher() = std::move(d); }
inline void send(int id) {
    if (dispatcher()) dispatcher()(id);
}

// The state a command shows now (enabled, check mark, text), from the same
// routing chain. Menus ask it before they open; the frame also applies it to
// every menu of its windows whose actions carry their command id as data.
using Updater = std::function<CCmdUI(int id)>;
inline Updater& updater() {
    static Updater u;
    return u;
}
inline void setUpdater(Updater u) { updater() = std::move(u); }
// Enabled, unchecked and without a text of its own while no frame is installed.
inline CCmdUI query(int id) {
    if (updater()) return updater()(id);
    return CCmdUI{};
}

}  // namespace commands
