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

}  // namespace commands
