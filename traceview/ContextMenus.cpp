#include "traceview/ContextMenus.h"

#include <QKeySequence>

#include "shell/CommandTarget.h"
#include "shell/Resource.h"

namespace contextMenus {
namespace {

struct Item {
    int command;  // 0: separator
    const char* text;
    const char* keys = nullptr;  // the frame's keys for the command, shown beside it
};

void add(QMenu* menu, std::initializer_list<Item> items) {
    for (const Item& item : items) {
        if (item.command == 0) {
            menu->addSeparator();
            continue;
        }
        QString text = QString::fromUtf8(item.text);
        // The keys are the frame's: the menu only names them (a shortcut of its
        // own would answer twice).
        if (item.keys) text += QLatin1Char('\t') + QKeySequence(QString::fromLatin1(item.keys)).toString(QKeySequence::NativeText);
        QAction* action = menu->addAction(text);
        action->setData(item.command);
        const int id = item.command;
        QObject::connect(action, &QAction::triggered, menu, [id] { commands::send(id); });
    }
}

}  // namespace

QMenu* create(unsigned menuId, QWidget* parent) {
    switch (menuId) {
        case ids::kMenuTraceList: {
            auto* menu = new QMenu(QStringLiteral("Edit"), parent);
            add(menu, {{ids::kTraceStop, "Stop"}, {ids::kTraceDelete, "Delete"},
                       {ids::kTraceMeasureIcmpLimits, "Measure ICMP limits"}});
            return menu;
        }
        case ids::kMenuServerList: {
            auto* menu = new QMenu(QStringLiteral("Popup"), parent);
            add(menu, {{ids::kRunPortTest, "Run TCP Port Open Test"},
                       {ids::kStartTraceRoute, "Start TCP Trace Route"},
                       {0, nullptr},
                       {ids::kEdit, "Edit..."},
                       {ids::kDelete, "&Delete"},
                       {0, nullptr},
                       {ids::kAddNewServer, "Add New Server..."},
                       {0, nullptr},
                       {ids::kEditUndo, "&Undo", "Ctrl+Z"},
                       {ids::kEditRedo, "&Redo", "Ctrl+Shift+Z"},
                       {0, nullptr},
                       {ids::kKeepSortedOrder, "Keep Sorted Order"}});
            return menu;
        }
        default:
            return nullptr;
    }
}

int commandOf(const QAction* action) { return action && !action->isSeparator() ? action->data().toInt() : 0; }

}  // namespace contextMenus
