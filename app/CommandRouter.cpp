#include "app/CommandRouter.h"

#include <QAction>

CommandRouter::CommandRouter(TargetOf activeView, TargetOf frame, TargetOf application, TargetOf focusedPane)
    : m_pane(std::move(focusedPane)),
      m_view(std::move(activeView)),
      m_frame(std::move(frame)),
      m_application(std::move(application)) {}

bool CommandRouter::Route(int id) {
    // Only what shows enabled runs, as with any frame's command routing.
    if (!Query(id).enabled) return false;
    for (const TargetOf* target : {&m_pane, &m_view, &m_frame, &m_application})
        if (ICommandTarget* t = *target ? (*target)() : nullptr; t && t->OnCommand(id)) return true;
    return false;
}

CCmdUI CommandRouter::Query(int id) {
    for (const TargetOf* target : {&m_pane, &m_view, &m_frame, &m_application}) {
        CCmdUI ui;
        if (ICommandTarget* t = *target ? (*target)() : nullptr; t && t->OnUpdateCommand(id, ui)) return ui;
    }
    // Nobody handles it: shown disabled.
    CCmdUI ui;
    ui.enabled = false;
    return ui;
}

void CommandRouter::Apply(int id, QAction& action) {
    const CCmdUI ui = Query(id);
    action.setEnabled(ui.enabled);
    if (action.isCheckable()) action.setChecked(ui.checked);
    if (ui.textSet) action.setText(ui.text);
}
