// Makes the ribbon's widgets from RibbonLayout: categories, panels, elements
// and their key tips, the quick-access bar, the looks' drop-down and the About
// button on the tab row, and the Alt shortcuts of the key tips that act at once.
#pragma once

#include <functional>

class CRibbonBar;
class QAction;
class QWidget;

class RibbonBuilder {
public:
    // The one action of a command id, and how a command is run.
    using ActionOf = std::function<QAction*(int id)>;
    using Run = std::function<void(int id)>;

    // owner (the main frame) parents the menus and shortcuts made here.
    static void Build(CRibbonBar& ribbon, QWidget& owner, const ActionOf& action, const Run& run);
};
