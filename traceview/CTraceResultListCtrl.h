// The report list of both result lists: the server list of a document window
// and the hop list of every trace window. On top of an ordinary list it draws
// one column's numbers as performance bars, pops up a context menu whose
// command goes to the main frame (commands::send), and can refuse selection.
//
//   CTraceResultListCtrl list(parent);
//   list.InsertColumn(0, "Name", Qt::AlignLeft, 140);   // ... the owner creates the columns
//   list.SetBarColumn(6);                               // column 6 is drawn as bars
//   list.SetContextMenu(ids::kMenuServerList);          // 182; 119 for trace windows; 0 none
//   int r = list.InsertItem(list.GetItemCount(), "web1");
//   list.SetItemText(r, 6, "42");
//
// Rows are addressed by index as in a report list; operations on a row that
// does not exist do nothing (reads give an empty text). Every cell of a column
// takes the column's alignment.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

#include "shell/CommandTarget.h"

#include "traceview/BarPainter.h"


class CTraceResultListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CTraceResultListCtrl(QWidget* parent = nullptr);
    ~CTraceResultListCtrl() override;

    // Configuration.
    void SetBarColumn(int index);  // -1: no bar column
    int GetBarColumn() const { return m_barColumn; }
    void SetContextMenu(unsigned menuId);  // menu resource id; 0: no menu
    unsigned GetContextMenuId() const { return m_contextMenu; }
    void SetSelectable(bool selectable);  // false: rows can never be selected
    bool IsSelectable() const { return m_selectable; }
    // The row the last context-menu request was about: the row under its point,
    // or for a menu asked for from the keyboard the selected row; -1 over the
    // header, with nothing selected, and before the first request.
    int GetContextRow() const { return m_contextRow; }

    // Columns. A column is made at least as wide as its title needs.
    void InsertColumn(int index, const QString& title, Qt::Alignment alignment, int width);
    void SetColumnTitle(int index, const QString& title);
    QString GetColumnTitle(int index) const;
    // Columns the user may show or hide from the header's context menu (a
    // check item per column, by title); with none the header shows the list's
    // own menu.
    void SetOptionalColumns(std::vector<int> columns);
    const std::vector<int>& GetOptionalColumns() const { return m_optionalColumns; }

    // Rows.
    int GetItemCount() const;
    int InsertItem(int row, const QString& text);  // row >= count appends; returns the new row
    bool DeleteItem(int row);
    void DeleteAllItems();
    void SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    // Widens the column (never narrows it) so that text shows whole: an IPv6
    // address is twice as long as the widest IPv4 one.
    void FitColumnToText(int column, const QString& text);
    // The cell's tool tip ("" removes it); column -1: every cell of the row.
    void SetItemToolTip(int row, int column, const QString& text);
    QString GetItemToolTip(int row, int column) const;
    void EnsureVisible(int row);              // scrolls the row fully into view
    void SetCheckBoxes(bool on);              // a check box on every row (server list)
    bool GetCheck(int row) const;
    void SetCheck(int row, bool checked);
    int GetFirstSelectedRow() const;          // -1 when none
    void SelectRow(int row);                  // selects only that row (if selectable)
    QRect GetCellRect(int row, int column) const;  // in viewport coordinates
    // The column titles and then the selected rows (every row when selectedOnly
    // is false), one line each, cells of the shown columns separated by tabs:
    // what Copy puts on the clipboard, as spreadsheets paste it. A column the
    // list does not show may follow the shown ones: extraTitle, and extra(row)
    // in each row (none when extra is empty).
    QString RowsAsText(bool selectedOnly, const QString& extraTitle = {},
                       const std::function<QString(int row)>& extra = {}) const;

    // The bar painter the bar column is drawn with (colours read at construction).
    BarPainter& Painter() { return *m_painter; }

    // The pop-up last shown (null before the first); tests use it to choose an item.
    QMenu* GetActiveMenu() const { return m_activeMenu; }
    // Screen point at which the last pop-up was shown.
    QPoint GetLastMenuPoint() const { return m_lastMenuPoint; }

    // Where a pop-up's items get their enabled state and text before they show
    // (the main frame installs its command-state query). Without one every item
    // is enabled with its own text.
    using CommandStateQuery = std::function<CCmdUI(int id)>;
    static void SetCommandStateQuery(CommandStateQuery query);

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowContextMenu(QPoint screenPoint, bool fromKeyboard);
    void ShowColumnMenu(QPoint screenPoint);
    void ApplyAlignment(QTreeWidgetItem* item) const;
    int TitleWidth(const QString& title) const;

    std::unique_ptr<BarPainter> m_painter;
    int m_barColumn = -1;
    unsigned m_contextMenu = 0;
    bool m_selectable = true;
    int m_contextRow = -1;
    bool m_checkBoxes = false;
    QPointer<QMenu> m_activeMenu;
    QPoint m_lastMenuPoint;
    std::vector<int> m_optionalColumns;
};
