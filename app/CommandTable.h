// The commands the ribbon, the menus, the accelerators and the status bar's
// prompts show, as data: each command's id, its text, its prompt (the status
// bar's line, then after a line break the tooltip), whether it carries a check
// mark, and the keys that run it. The main frame makes one action per command
// from this table; nothing here runs a command (see CommandRouter).
#pragma once

#include <QKeyCombination>
#include <span>

namespace commandTable {

struct Command {
    int id;
    const char* text;    // menu or element text
    const char* prompt;  // status-bar prompt, then after a line break the tool tip
    bool checkable;
};

// A key that runs a command in the main window; a command may have several.
struct Accelerator {
    int id;
    QKeyCombination keys;
};

std::span<const Command> commands();
std::span<const Accelerator> accelerators();
// The entry of id, or null when the table has none.
const Command* find(int id);

}  // namespace commandTable
