// Where a command id goes, as a frame routes menu and ribbon commands: first
// to the focused pane's window when there is one (the trace the user works in),
// then to the active document window's view, then to the frame, then to the
// application; the first that handles it runs it. Only a command that shows
// enabled runs. The state a command shows (enabled, check mark, text) comes
// from the same chain's update handlers; a command nobody handles shows
// disabled. The main frame owns one router; a test drives it with fake targets.
#pragma once

#include <functional>

#include "shell/CommandTarget.h"

class QAction;

class CommandRouter {
public:
    // The targets as they are at the moment of each call; any may be null.
    using TargetOf = std::function<ICommandTarget*()>;

    // focusedPane: asked before the view; none by default.
    CommandRouter(TargetOf activeView, TargetOf frame, TargetOf application, TargetOf focusedPane = {});

    // Runs id when it shows enabled; false when it did not run.
    bool Route(int id);
    CCmdUI Query(int id);
    // Puts id's state on action: enabled, the check mark of a checkable one, a text set by a handler.
    void Apply(int id, QAction& action);

private:
    TargetOf m_pane;
    TargetOf m_view;
    TargetOf m_frame;
    TargetOf m_application;
};
