#include "app/RibbonLayout.h"

#include "shell/Resource.h"

namespace ribbonLayout {
namespace {

Element Large(int id, const char* label, Image image, const char* keyTip) {
    return {Kind::LargeButton, id, label, image, keyTip, {}, nullptr};
}
Element Small(int id, const char* label, Image image, const char* keyTip) {
    return {Kind::SmallButton, id, label, image, keyTip, {}, nullptr};
}
Element Check(int id, const char* label, const char* keyTip) {
    return {Kind::CheckBox, id, label, {}, keyTip, {}, nullptr};
}
Element Launch(int id, const char* keyTip) { return {Kind::LaunchButton, id, "", {}, keyTip, {}, nullptr}; }
Element Separator() { return {Kind::Separator, 0, "", {}, nullptr, {}, nullptr}; }
Element WithMenu(int id, const char* label, Image image, const char* keyTip, std::vector<int> menu,
                 const char* menuKeyTip) {
    return {Kind::MenuButton, id, label, image, keyTip, std::move(menu), menuKeyTip};
}

}  // namespace

const FileCategory& fileCategory() {
    static const FileCategory file{
        "File", {315, 0}, "\nf", 45, {316, 0}, {317, 0},
        {
            {ids::kFileNew, "&New", {317, 0}},
            {ids::kFileOpen, "&Open...", {317, 1}},
            {ids::kFileOpenHistory, "Open &History...", {317, 1}},
            {ids::kFileSave, "&Save", {317, 2}},
            {ids::kFileSaveAs, "Save &As...", {317, 3}},
            {ids::kFileExport, "E&xport...", {317, 3}},
            {ids::kFileClose, "&Close", {317, 9}},
        },
        "Recent Documents", 300,
        {ids::kAppExit, "E&xit", {316, 15}},
    };
    return file;
}

const std::vector<Category>& categories() {
    static const std::vector<Category> all{
        {"&Tolvane", "t",
         {
             {"Port Open\nd", {314, 27},
              {
                  Large(ids::kAddServer, "Add Server", {318, 0}, "a"),
                  Large(ids::kRerunAllTests, "Rerun All Tests", {318, 1}, "r"),
                  Separator(),
                  Small(ids::kRerunPortOpen, "Rerun Port Open", {319, 0}, "p"),
                  Small(ids::kEditServer, "Edit server", {319, 5}, "e"),
                  Small(ids::kDeleteServer, "Delete Server", {319, 8}, "x"),
                  Large(ids::kKeepSortedOrder, "Keep Sorted Order", {318, 5}, "k"),
              }},
             {"TCP Trace Route", {314, 7},
              {
                  Launch(ids::kTraceSettings, "s"),
                  Large(ids::kStartTraceRoute, "Start Trace", {318, 3}, "t"),
              }},
             {"View", {314, 7},
              {
                  Check(ids::kViewTracePane, "Trace Route Details", "v"),
                  Check(ids::kViewStatusBar, "Status Bar", "b"),
                  // The banner can be hidden from here too; the choice is remembered.
                  Check(ids::kViewCaptionBar, "Marrowby Banner", "m"),
              }},
             {"Window\nw", {314, 7},
              {
                  WithMenu(ids::kWindowManager, "Windows\ni", {318, 4}, "i", {ids::kWindowNew}, "w"),
              }},
         }},
    };
    return all;
}

const std::vector<Button>& quickAccess() {
    static const std::vector<Button> buttons{
        {ids::kFileNew, "", {316, 0}},
        {ids::kFileOpen, "", {316, 1}},
        {ids::kFileSave, "", {316, 2}},
        {ids::kEditUndo, "", {316, 4}},
        {ids::kEditRedo, "", {316, 5}},
    };
    return buttons;
}

const std::vector<int>& lookMenu() {
    static const std::vector<int> looks{ids::kLookWindows2000, ids::kLookOfficeXP, ids::kLookWindowsXP,
                                        ids::kLookOffice2003,  ids::kLookVS2005,   ids::kLookBlue,
                                        ids::kLookBlack,       ids::kLookSilver,   ids::kLookAqua};
    return looks;
}

const std::vector<int>& aboutMenu() {
    static const std::vector<int> menu{ids::kHelpFinder, 0, ids::kAppAbout};
    return menu;
}

}  // namespace ribbonLayout
