// Resource, command and control ids. The numbers are fixed: menus, the ribbon and
// the context menus all speak them.
#pragma once

namespace ids {
// Server commands (context menu 182, ribbon, menu 128).
constexpr int kDelete = 32772;            // "&Delete"
constexpr int kEdit = 32774;              // "Edit..."
constexpr int kRunPortTest = 32775;       // "Run TCP Port Open Test"
constexpr int kAddNewServer = 32777;      // "Add New Server..."
constexpr int kRerunAllTests = 32779;     // "Rerun All Tests"
constexpr int kDeleteServer = 32780;      // "Delete Server"
constexpr int kStartTraceRoute = 32781;   // "Start TCP Trace Route"
constexpr int kAddServer = 61194;         // "Add Server"
constexpr int kEditServer = 61195;        // "Edit Server"
constexpr int kRerunPortOpen = 61196;     // "Rerun Port Open"
// Trace window list, context menu 119.
constexpr int kTraceDelete = 32773;       // "Delete"
constexpr int kTraceStop = 32792;         // "Stop"
// Menus.
constexpr int kMenuTraceList = 119;
constexpr int kMenuServerList = 182;
// Controls.
constexpr int kServerList = 1000;
constexpr int kRerunButton = 1014;
}  // namespace ids
