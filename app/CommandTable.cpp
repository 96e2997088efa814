#include "app/CommandTable.h"

#include "shell/Resource.h"

namespace commandTable {
namespace {

// Texts and prompts of the commands the ribbon, menus and keys show.
const Command kCommands[] = {
    {ids::kFileNew, "&New", "Create a new server list\nNew", false},
    {ids::kFileOpen, "&Open...", "Open an existing server list\nOpen", false},
    {ids::kFileOpenHistory, "Open &History...",
     "Open the history file of tolvane-cli watch and chart each target's rounds\nOpen History", false},
    {ids::kFileClose, "&Close", "Close the active server list\nClose", false},
    {ids::kFileSave, "&Save", "Save the active server list\nSave", false},
    {ids::kFileSaveAs, "Save &As...", "Save the active server list with a new name\nSave As", false},
    {ids::kFileExport, "E&xport...", "Write the results of the active list or trace as CSV or JSON\nExport", false},
    {ids::kAppExit, "E&xit", "Quit the application; prompts to save server lists\nExit", false},
    {ids::kAppAbout, "&About Tolvane", "Display program information and version number\nAbout", false},
    {ids::kHelpFinder, "&Help topics", "List Help topics\nHelp Topics", false},
    {ids::kHelpUsing, "&Using Help", "Display instructions about how to use help\nHelp", false},
    {ids::kContextHelp, "&Help", "Display help for clicked buttons, menus and windows\nHelp", false},
    {ids::kWindowNew, "&New Window", "Open another window for the active server list\nNew Window", false},
    {ids::kWindowManager, "&Windows...", "Manage the open windows\nWindows", false},
    {ids::kViewCaptionBar, "&Caption Bar", "Show or hide the Marrowby link\nToggle Marrowby", true},
    {ids::kViewStatusBar, "Status Bar", "Show or hide the status bar\nToggle Status Bar", true},
    {ids::kViewTracePane, "Trace Route Details", "Show or hide the trace route results\nTrace Route Details", true},
    {ids::kTraceSettings, "Trace route settings", "Set TCP Trace Route settings\nTCP Trace Route Settings", false},
    {ids::kAddServer, "Add Server", "Create a new server and select a port to test\nAdd Server", false},
    {ids::kRerunAllTests, "Rerun All Tests", "Rerun Port Open tests for all servers\nRerun All Tests", false},
    {ids::kRerunPortOpen, "Rerun Port Open", "Test the selected server and port\nRerun Port Open", false},
    {ids::kEditServer, "Edit server", "Change the port being tested on this server\nEdit Server", false},
    {ids::kDeleteServer, "Delete Server", "Delete the selected server\nDelete Server", false},
    {ids::kKeepSortedOrder, "Keep Sorted Order",
     "Put the servers in the order the list is sorted in, so Save writes that order\nKeep Sorted Order", false},
    {ids::kStartTraceRoute, "Start Trace",
     "Start TCP trace route to selected server in a new output window\nTCP Trace Route", false},
    {ids::kLookWindows2000, "Windows &2000", "Activate the Windows 2000 look\nWindows 2000", true},
    {ids::kLookOfficeXP, "Office &XP", "Activate the Office XP look\nOffice XP", true},
    {ids::kLookWindowsXP, "&Windows XP", "Activate the Windows XP look\nWindows XP", true},
    {ids::kLookOffice2003, "Office 200&3", "Activate the Office 2003 look\nOffice 2003", true},
    {ids::kLookVS2005, "Visual Studio.NET 200&5", "Activate the Visual Studio 2005 look\nVisual Studio 2005", true},
    {ids::kLookBlue, "&Blue Style", "Activate the blue look\nBlue Style", true},
    {ids::kLookBlack, "B&lack Style", "Activate the black look\nBlack Style", true},
    {ids::kLookSilver, "&Silver Style", "Activate the silver look\nSilver Style", true},
    {ids::kLookAqua, "&Aqua Style", "Activate the aqua look\nAqua Style", true},
    {ids::kEditUndo, "&Undo", "Undo the last action\nUndo", false},
    {ids::kEditRedo, "&Redo", "Redo the previously undone action\nRedo", false},
    {ids::kEditCut, "Cu&t", "Cut the selection and put it on the Clipboard\nCut", false},
    {ids::kEditCopy, "&Copy", "Copy the selection and put it on the Clipboard\nCopy", false},
    {ids::kEditPaste, "&Paste", "Insert Clipboard contents\nPaste", false},
    {ids::kNextPane, "Next Pane", "Switch to the next window pane\nNext Pane", false},
    {ids::kPrevPane, "Previous Pane", "Switch back to the previous window pane\nPrevious Pane", false},
};

const Accelerator kAccelerators[] = {
    {ids::kFileNew, Qt::CTRL | Qt::Key_N},
    {ids::kFileOpen, Qt::CTRL | Qt::Key_O},
    {ids::kFileSave, Qt::CTRL | Qt::Key_S},
    {ids::kEditUndo, Qt::CTRL | Qt::Key_Z},
    {ids::kEditUndo, Qt::ALT | Qt::Key_Backspace},
    {ids::kEditRedo, Qt::CTRL | Qt::SHIFT | Qt::Key_Z},
    {ids::kEditCut, Qt::CTRL | Qt::Key_X},
    {ids::kEditCut, Qt::SHIFT | Qt::Key_Delete},
    {ids::kEditCopy, Qt::CTRL | Qt::Key_C},
    {ids::kEditCopy, Qt::CTRL | Qt::Key_Insert},
    {ids::kEditPaste, Qt::CTRL | Qt::Key_V},
    {ids::kEditPaste, Qt::SHIFT | Qt::Key_Insert},
    {ids::kNextPane, QKeyCombination(Qt::Key_F6)},
    {ids::kPrevPane, Qt::SHIFT | Qt::Key_F6},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }
std::span<const Accelerator> accelerators() { return kAccelerators; }

const Command* find(int id) {
    for (const Command& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace commandTable
