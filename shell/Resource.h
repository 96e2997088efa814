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
constexpr int kKeepSortedOrder = 32794;   // "Keep Sorted Order"
// Trace window list, context menu 119.
constexpr int kTraceDelete = 32773;       // "Delete"
constexpr int kTraceStop = 32792;         // "Stop"
constexpr int kTraceMeasureIcmpLimits = 32795;  // "Measure ICMP limits": rerun, each router's budget measured first
// File menu: the active result window's rows as CSV or JSON.
constexpr int kFileExport = 32793;        // "E&xport..."
// File menu: a watcher's history file in a chart window.
constexpr int kFileOpenHistory = 32810;   // "Open &History..."
// Menus.
constexpr int kMenuTraceList = 119;
constexpr int kMenuServerList = 182;
// Controls.
constexpr int kServerList = 1000;
constexpr int kRerunButton = 1014;
}  // namespace ids

// Framework commands (file, edit, window, help, view); the numbers are the framework's.
namespace ids {
constexpr int kFileNew = 57600;           // "&New"
constexpr int kFileOpen = 57601;          // "&Open..."
constexpr int kFileClose = 57602;         // "&Close"
constexpr int kFileSave = 57603;          // "&Save"
constexpr int kFileSaveAs = 57604;        // "Save &As..."
constexpr int kFilePrint = 57607;
constexpr int kFileMru1 = 57616;          // recent documents: kFileMru1 .. kFileMru1 + 3
constexpr int kRecentFileCount = 4;
constexpr int kEditCopy = 57634;
constexpr int kEditCut = 57635;
constexpr int kEditPaste = 57637;
constexpr int kEditUndo = 57643;
constexpr int kEditRedo = 57644;
constexpr int kWindowNew = 57648;         // "&New Window"
constexpr int kAppAbout = 57664;          // "&About Tolvane"
constexpr int kAppExit = 57665;           // "E&xit"
constexpr int kHelpFinder = 57667;        // "&Help topics"
constexpr int kContextHelp = 57669;
constexpr int kHelpUsing = 57671;
constexpr int kNextPane = 57680;
constexpr int kPrevPane = 57681;
constexpr int kViewToolbar = 59392;
constexpr int kViewStatusBar = 59393;     // "Status Bar"
// Frame commands.
constexpr int kViewCustomize = 126;       // "Customize..."
constexpr int kWindowManager = 131;       // "Windows\ni" / "&Windows..."
constexpr int kViewCaptionBar = 221;      // "&Caption Bar"
constexpr int kTraceSettings = 32782;     // launch button of "TCP Trace Route"
constexpr int kViewTracePane = 32787;     // "Trace Route Details"
// Application looks 210..218.
constexpr int kLookWindows2000 = 210;
constexpr int kLookOfficeXP = 211;
constexpr int kLookWindowsXP = 212;
constexpr int kLookOffice2003 = 213;
constexpr int kLookVS2005 = 214;
constexpr int kLookBlue = 215;
constexpr int kLookBlack = 216;           // the default
constexpr int kLookSilver = 217;
constexpr int kLookAqua = 218;
// Status bar panes.
constexpr int kIndicatorProgress = 103;   // pane 1, 80 pixels
}  // namespace ids
