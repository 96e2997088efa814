// The context menus of the result lists, by menu resource id: 119 for a trace
// window's hop list ("Stop", "Delete"), 182 for the server list. Each item
// carries its command id as the action's data; choosing it sends the command
// to the main frame.
#pragma once

#include <QMenu>

namespace contextMenus {

// The menu's first pop-up, or null for an unknown id.
QMenu* create(unsigned menuId, QWidget* parent);
// The command an item sends (its data), 0 for a separator.
int commandOf(const QAction* action);

}  // namespace contextMenus
