// The result list: bars in the list itself, the selection lock, the context
// menus and the commands they send, the context row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <vector>

#include "shell/Resource.h"
#include "traceview/CTraceResultListCtrl.h"

namespace {

struct SentCommands {
    std::vector<int> ids;
    SentCommands() {
        commands::setDispatcher([this](int id) { ids.push_back(id); });
    }
    ~SentCommands() { commands::setDispatcher({}); }
};

class ResultList : public ::testing::Test {
protected:
    void SetUp() override {
        list.resize(500, 200);
        list.InsertColumn(0, "Name", Qt::AlignLeft, 100);
        list.InsertColumn(1, "Port", Qt::AlignRight, 50);
        list.InsertColumn(2, "Performance", Qt::AlignHCenter, 200);
        for (const char* name : {"web1", "mail", "ftp"}) list.InsertItem(list.GetItemCount(), name);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    QPoint rowPoint(int row) const { return list.GetCellRect(row, 0).center(); }

    CTraceResultListCtrl list;
};

// A wider window goes to the last shown column, so no empty band is left at
// the right of the rows; the other columns keep their widths.
TEST_F(ResultList, TheLastShownColumnTakesTheRestOfTheWidth) {
    struct Case {
        int width;
        bool lastHidden;
    };
    for (const Case& c : {Case{900, false}, Case{1600, false}, Case{1200, true}}) {
        SCOPED_TRACE(c.width);
        list.setColumnHidden(2, c.lastHidden);
        list.resize(c.width, 200);
        QApplication::processEvents();
        const int last = c.lastHidden ? 1 : 2;
        const QRect cell = list.GetCellRect(0, last);
        EXPECT_EQ(cell.right(), list.viewport()->width() - 1);
        EXPECT_EQ(list.columnWidth(0), 100);
    }
    list.setColumnHidden(2, false);
}

TEST_F(ResultList, BarColumnIsDrawnOneRowBelowTheCellTop) {
    list.SetBarColumn(2);
    // Rows 1 and 2: row 0 holds the focus frame some styles lay over the row.
    list.SetItemText(1, 2, "100");
    list.SetItemText(2, 2, "");  // empty: drawn as text, i.e. nothing
    QApplication::processEvents();
    const QImage shot = list.viewport()->grab().toImage();
    const QRect cell = list.GetCellRect(1, 2);
    const QColor line = list.palette().color(QPalette::Text);
    // Frame line on the first bar row, the cell's own top row untouched by it.
    EXPECT_EQ(shot.pixelColor(cell.left() + 3, cell.top() + 1), line);
    EXPECT_NE(shot.pixelColor(cell.left() + 3, cell.top()), line);
    // Yellow band in the middle of the cell.
    EXPECT_EQ(shot.pixelColor(cell.left() + 90, cell.center().y()), QColor(255, 255, 0));
    // The empty cell shows no bar at all.
    const QRect empty = list.GetCellRect(2, 2);
    for (int x = empty.left() + 1; x < empty.right(); x += 7)
        EXPECT_NE(shot.pixelColor(x, empty.center().y()), QColor(255, 255, 0));
}

TEST_F(ResultList, ColumnsAlignTheirCells) {
    EXPECT_EQ(list.GetColumnTitle(1), "Port");
    list.SetItemText(2, 1, "21");
    const auto align = list.topLevelItem(2)->data(1, Qt::TextAlignmentRole).toInt();
    EXPECT_TRUE(align & Qt::AlignRight);
    list.SetColumnTitle(1, "Port number");
    EXPECT_EQ(list.GetColumnTitle(1), "Port number");
    // A row that does not exist changes nothing and reads empty.
    list.SetItemText(7, 0, "x");
    EXPECT_EQ(list.GetItemText(7, 0), "");
    EXPECT_EQ(list.GetItemCount(), 3);
}

TEST_F(ResultList, SelectionLock) {
    struct Case {
        bool selectable;
        int expected;
    } cases[] = {{true, 1}, {false, -1}};
    for (const Case& c : cases) {
        list.clearSelection();
        list.SetSelectable(c.selectable);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowPoint(1));
        EXPECT_EQ(list.GetFirstSelectedRow(), c.expected) << c.selectable;
    }
}

TEST_F(ResultList, MenusSendTheirCommandsToTheFrame) {
    struct Case {
        unsigned menu;
        const char* item;
        int command;
    } cases[] = {{ids::kMenuTraceList, "Delete", ids::kTraceDelete},
                 {ids::kMenuTraceList, "Stop", ids::kTraceStop},
                 {ids::kMenuServerList, "Start TCP Trace Route", ids::kStartTraceRoute},
                 {ids::kMenuServerList, "&Delete", ids::kDelete},
                 {ids::kMenuServerList, "Add New Server...", ids::kAddNewServer},
                 {ids::kMenuServerList, "&Undo\tCtrl+Z", ids::kEditUndo},
                 {ids::kMenuServerList, "&Redo\tCtrl+Shift+Z", ids::kEditRedo},
                 {ids::kMenuServerList, "Keep Sorted Order", ids::kKeepSortedOrder}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        SentCommands sent;
        list.SetContextMenu(c.menu);
        QContextMenuEvent ev(QContextMenuEvent::Mouse, rowPoint(0), list.viewport()->mapToGlobal(rowPoint(0)));
        QApplication::sendEvent(list.viewport(), &ev);
        QMenu* menu = list.GetActiveMenu();
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == c.item) chosen = a;
        ASSERT_NE(chosen, nullptr);
        chosen->trigger();
        menu->close();
        EXPECT_EQ(sent.ids, std::vector<int>{c.command});
    }
}

TEST_F(ResultList, ServerMenuHasItsItemsInOrder) {
    list.SetContextMenu(ids::kMenuServerList);
    QContextMenuEvent ev(QContextMenuEvent::Keyboard, {}, {});
    QApplication::sendEvent(&list, &ev);
    QStringList texts;
    for (QAction* a : list.GetActiveMenu()->actions()) texts << (a->isSeparator() ? "-" : a->text());
    // Undo and Redo name the frame's keys beside them.
    EXPECT_EQ(texts, QStringList({"Run TCP Port Open Test", "Start TCP Trace Route", "-", "Edit...", "&Delete", "-",
                                  "Add New Server...", "-", "&Undo\tCtrl+Z", "&Redo\tCtrl+Shift+Z", "-",
                                  "Keep Sorted Order"}));
    list.GetActiveMenu()->close();
}

TEST_F(ResultList, ContextRowFollowsThePointAndTheKeyboardTheSelection) {
    list.SetContextMenu(ids::kMenuServerList);
    EXPECT_EQ(list.GetContextRow(), -1);
    // Mouse requests arrive where the mouse is: the rows' area or the header.
    auto ask = [&](QContextMenuEvent::Reason reason, QPoint global, QWidget* target) {
        QContextMenuEvent ev(reason, target->mapFromGlobal(global), global);
        QApplication::sendEvent(target, &ev);
        if (list.GetActiveMenu()) list.GetActiveMenu()->close();
        return list.GetContextRow();
    };
    const QPoint onRow2 = list.viewport()->mapToGlobal(rowPoint(2));
    const QPoint belowRows = list.viewport()->mapToGlobal(QPoint(20, list.viewport()->height() - 3));
    const QPoint onHeader = list.header()->mapToGlobal(QPoint(20, list.header()->height() / 2));
    QWidget* rows = list.viewport();
    QWidget* header = list.header()->viewport();
    EXPECT_EQ(ask(QContextMenuEvent::Mouse, onRow2, rows), 2);
    EXPECT_EQ(ask(QContextMenuEvent::Mouse, belowRows, rows), -1);
    EXPECT_EQ(ask(QContextMenuEvent::Mouse, onRow2, rows), 2);
    EXPECT_EQ(ask(QContextMenuEvent::Mouse, onHeader, header), -1);
    EXPECT_NE(list.GetActiveMenu(), nullptr);  // the header has the list's menu too
    EXPECT_EQ(ask(QContextMenuEvent::Mouse, onRow2, rows), 2);
    EXPECT_EQ(ask(QContextMenuEvent::Keyboard, onRow2, &list), -1) << "nothing selected";
    list.SelectRow(1);
    EXPECT_EQ(ask(QContextMenuEvent::Keyboard, onRow2, &list), 1) << "the keyboard's menu is about the selected row";
    const QRect cell = list.GetCellRect(1, 0);
    EXPECT_EQ(list.GetLastMenuPoint(), list.viewport()->mapToGlobal(cell.bottomLeft()) + QPoint(5, 0));
}

TEST_F(ResultList, KeyboardMenuOpensFivePixelsInsideTheTopLeftCorner) {
    list.SetContextMenu(ids::kMenuTraceList);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(list.GetActiveMenu(), nullptr);
    EXPECT_EQ(list.GetLastMenuPoint(), list.mapToGlobal(list.contentsRect().topLeft()) + QPoint(5, 5));
    list.GetActiveMenu()->close();
}

TEST_F(ResultList, NoMenuWithoutAMenuResource) {
    SentCommands sent;
    list.SetContextMenu(0);
    QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(list.GetActiveMenu(), nullptr);
    EXPECT_TRUE(sent.ids.empty());
}

TEST_F(ResultList, MenuItemsTakeTheirStateFromTheFrame) {
    CTraceResultListCtrl::SetCommandStateQuery([](int id) {
        CCmdUI ui;
        if (id == ids::kTraceStop) ui.SetText("Rerun");
        if (id == ids::kTraceDelete) ui.Enable(false);
        return ui;
    });
    list.SetContextMenu(ids::kMenuTraceList);
    QContextMenuEvent ev(QContextMenuEvent::Keyboard, {}, {});
    QApplication::sendEvent(&list, &ev);
    const auto actions = list.GetActiveMenu()->actions();
    EXPECT_EQ(actions[0]->text(), "Rerun");
    EXPECT_FALSE(actions[1]->isEnabled());
    list.GetActiveMenu()->close();
    CTraceResultListCtrl::SetCommandStateQuery({});
}

}  // namespace

namespace {

// An IPv6 address shows whole: its column grows to it, and never shrinks for a
// shorter text.
TEST_F(ResultList, AddressColumnGrowsToTheLongestAddress) {
    const QString longest = QStringLiteral("2001:db8:1234:5678:9abc:def0:1234:5678");
    list.InsertItem(0, longest);
    list.FitColumnToText(0, longest);
    const int grown = list.columnWidth(0);
    EXPECT_GE(grown, list.fontMetrics().horizontalAdvance(longest));
    list.FitColumnToText(0, QStringLiteral("::1"));
    EXPECT_EQ(list.columnWidth(0), grown);
    list.FitColumnToText(1, QStringLiteral("80"));
    EXPECT_EQ(list.columnWidth(1), 50);
}

}  // namespace
