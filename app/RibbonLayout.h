// What the ribbon holds, as data: the application button and the File
// category's buttons, the "Tolvane" category's panels and their elements with
// their key tips, the quick-access commands, and the drop-downs of the tab row.
// Element texts are the ribbon's own where they differ from the command's text
// (CommandTable). RibbonBuilder makes the widgets from it.
#pragma once

#include <vector>

namespace ribbonLayout {

// An image of the ribbon's bitmaps (ribbon_images::FromBitmap); bitmap 0: none.
struct Image {
    int bitmap = 0;
    int index = 0;
};

enum class Kind { LargeButton, SmallButton, CheckBox, Separator, LaunchButton, MenuButton };

struct Element {
    Kind kind;
    int command;
    const char* label;
    Image image;
    const char* keyTip;      // after Alt and the category's key tip; null: none
    std::vector<int> menu;   // MenuButton: the commands of its drop-down
    const char* menuKeyTip;  // MenuButton: the key tip that opens the drop-down
};

struct Panel {
    const char* caption;  // "\n" then the panel's own key tip, when it has one
    Image icon;
    std::vector<Element> elements;
};

struct Button {
    int command;
    const char* label;
    Image image;
};

// The application button and the File category behind it.
struct FileCategory {
    const char* name;
    Image buttonImage;
    const char* buttonKeyTip;  // "\n" then the key tip
    int buttonWidth;
    Image small;
    Image large;
    std::vector<Button> buttons;
    const char* recentCaption;
    int recentWidth;
    Button exit;
};

struct Category {
    const char* name;
    const char* keyTip;
    std::vector<Panel> panels;
};

const FileCategory& fileCategory();
// The categories after File, in tab order; a category's index is its key-tip category.
const std::vector<Category>& categories();
const std::vector<Button>& quickAccess();
// The tab row's drop-downs: the looks, and the About button's menu (0: a separator).
const std::vector<int>& lookMenu();
const std::vector<int>& aboutMenu();

}  // namespace ribbonLayout
