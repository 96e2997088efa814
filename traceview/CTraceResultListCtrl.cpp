#include "traceview/CTraceResultListCtrl.h"

#include <QStyle>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "results/CsvWriter.h"
#include "traceview/ContextMenus.h"

namespace {

CTraceResultListCtrl::CommandStateQuery& commandStateQuery() {
    static CTraceResultListCtrl::CommandStateQuery query;
    return query;
}

// Draws the bar column; every other cell is drawn as the list draws it.
class BarDelegate : public QStyledItemDelegate {
public:
    explicit BarDelegate(CTraceResultListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (index.column() != m_list->GetBarColumn() || text.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The row's own background (selection, focus) first, without the text.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);

        // Composed at the screen's own pixel density, so the bar stays sharp.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QRect cell = option.rect;
        const int w = qRound(cell.width() * dpr);
        const int h = qRound(cell.height() * dpr);
        QImage bar = ComposeBarCell(m_list->Painter(), text, w, h);
        if (bar.isNull()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        bar.setDevicePixelRatio(dpr);
        painter->drawImage(QPointF(cell.left(), cell.top() + 1.0 / dpr), bar);
    }

private:
    CTraceResultListCtrl* m_list;
};

}  // namespace

CTraceResultListCtrl::CTraceResultListCtrl(QWidget* parent) : QTreeWidget(parent) {
    // The system colours are read once, as the list is made.
    const QPalette pal = palette();
    m_painter = std::make_unique<BarPainter>(pal.color(QPalette::Base), pal.color(QPalette::Text));
    setItemDelegate(new BarDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setColumnCount(0);
    // The last column takes what the window gives beyond the columns' widths.
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

CTraceResultListCtrl::~CTraceResultListCtrl() = default;

void CTraceResultListCtrl::SetCommandStateQuery(CommandStateQuery query) { commandStateQuery() = std::move(query); }

void CTraceResultListCtrl::SetBarColumn(int index) {
    m_barColumn = index;
    viewport()->update();
}

void CTraceResultListCtrl::SetContextMenu(unsigned menuId) { m_contextMenu = menuId; }

void CTraceResultListCtrl::SetSelectable(bool selectable) {
    m_selectable = selectable;
    if (!selectable) clearSelection();
    setSelectionMode(selectable ? QAbstractItemView::ExtendedSelection : QAbstractItemView::NoSelection);
}

void CTraceResultListCtrl::InsertColumn(int index, const QString& title, Qt::Alignment alignment, int width) {
    QTreeWidgetItem* head = headerItem();
    const int count = columnCount();
    index = std::clamp(index, 0, count);
    // Shift the later titles and alignments right by one.
    setColumnCount(count + 1);
    for (int c = count; c > index; --c) {
        head->setText(c, head->text(c - 1));
        head->setData(c, Qt::TextAlignmentRole, head->data(c - 1, Qt::TextAlignmentRole));
        head->setData(c, Qt::UserRole, head->data(c - 1, Qt::UserRole));
        setColumnWidth(c, columnWidth(c - 1));
    }
    head->setText(index, title);
    // A column is never narrower than its title, whatever the font.
    width = std::max(width, TitleWidth(title));
    const int align = static_cast<int>((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    head->setData(index, Qt::TextAlignmentRole, align);
    head->setData(index, Qt::UserRole, align);  // the alignment its cells take
    setColumnWidth(index, width);
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = topLevelItem(r);
        for (int c = count; c > index; --c) item->setText(c, item->text(c - 1));
        item->setText(index, QString());
        ApplyAlignment(item);
    }
}

void CTraceResultListCtrl::SetColumnTitle(int index, const QString& title) {
    if (index < 0 || index >= columnCount()) return;
    headerItem()->setText(index, title);
    setColumnWidth(index, std::max(columnWidth(index), TitleWidth(title)));
}

int CTraceResultListCtrl::TitleWidth(const QString& title) const {
    // The text plus the header section's own margins on both sides.
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header());
    return header()->fontMetrics().horizontalAdvance(title) + 2 * margin + 4;
}

QString CTraceResultListCtrl::GetColumnTitle(int index) const {
    return index >= 0 && index < columnCount() ? headerItem()->text(index) : QString();
}

int CTraceResultListCtrl::GetItemCount() const { return topLevelItemCount(); }

int CTraceResultListCtrl::InsertItem(int row, const QString& text) {
    row = std::clamp(row, 0, topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_checkBoxes) flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    if (m_checkBoxes) item->setCheckState(0, Qt::Unchecked);
    ApplyAlignment(item);
    insertTopLevelItem(row, item);
    return row;
}

bool CTraceResultListCtrl::DeleteItem(int row) {
    if (row < 0 || row >= topLevelItemCount()) return false;
    delete takeTopLevelItem(row);
    return true;
}

void CTraceResultListCtrl::DeleteAllItems() { clear(); }

void CTraceResultListCtrl::SetItemText(int row, int column, const QString& text) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount()) return;
    if (item->text(column) != text) item->setText(column, text);
}

void CTraceResultListCtrl::FitColumnToText(int column, const QString& text) {
    if (column < 0 || column >= columnCount() || text.isEmpty() || isColumnHidden(column)) return;
    // The text and the cell's margins on both sides, as the item view pads them.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 8;
    const int needed = fontMetrics().horizontalAdvance(text) + margin;
    if (columnWidth(column) < needed) setColumnWidth(column, needed);
}

void CTraceResultListCtrl::SetItemToolTip(int row, int column, const QString& text) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column >= columnCount()) return;
    for (int c = column < 0 ? 0 : column; c < (column < 0 ? columnCount() : column + 1); ++c)
        if (item->toolTip(c) != text) item->setToolTip(c, text);
}

QString CTraceResultListCtrl::GetItemToolTip(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item && column >= 0 ? item->toolTip(column) : QString();
}

QString CTraceResultListCtrl::GetItemText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item && column >= 0 ? item->text(column) : QString();
}

void CTraceResultListCtrl::EnsureVisible(int row) {
    if (QTreeWidgetItem* item = topLevelItem(row)) scrollToItem(item, QAbstractItemView::EnsureVisible);
}

void CTraceResultListCtrl::SetCheckBoxes(bool on) {
    m_checkBoxes = on;
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = topLevelItem(r);
        item->setFlags(on ? item->flags() | Qt::ItemIsUserCheckable : item->flags() & ~Qt::ItemIsUserCheckable);
        if (on)
            item->setCheckState(0, item->data(0, Qt::CheckStateRole).isValid() ? item->checkState(0) : Qt::Unchecked);
        else
            item->setData(0, Qt::CheckStateRole, QVariant());
    }
}

bool CTraceResultListCtrl::GetCheck(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item && item->checkState(0) == Qt::Checked;
}

void CTraceResultListCtrl::SetCheck(int row, bool checked) {
    if (QTreeWidgetItem* item = topLevelItem(row)) item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

QString CTraceResultListCtrl::RowsAsText(bool selectedOnly, const QString& extraTitle,
                                         const std::function<QString(int row)>& extra) const {
    std::vector<int> shown;
    for (int c = 0; c < columnCount(); ++c)
        if (!isColumnHidden(c)) shown.push_back(c);
    const auto line = [&](const std::function<QString(int)>& cell, const QString& last) {
        std::vector<std::string> fields;
        for (int c : shown) fields.push_back(cell(c).toStdString());
        if (extra) fields.push_back(last.toStdString());
        return QString::fromStdString(results::tabLine(fields));
    };
    QString text = line([&](int c) { return GetColumnTitle(c); }, extraTitle);
    for (int r = 0; r < GetItemCount(); ++r) {
        const QTreeWidgetItem* item = topLevelItem(r);
        if (selectedOnly && !item->isSelected()) continue;
        text += line([&](int c) { return item->text(c); }, extra ? extra(r) : QString());
    }
    return text;
}

int CTraceResultListCtrl::GetFirstSelectedRow() const {
    // From the selection's ranges, not a walk over the rows: the command update
    // asks several times a second, and a list may hold ten thousand servers.
    int first = -1;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        if (!range.parent().isValid() && (first < 0 || range.top() < first)) first = range.top();
    return first;
}

void CTraceResultListCtrl::SelectRow(int row) {
    if (!m_selectable) return;
    clearSelection();
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        setCurrentItem(item);
        item->setSelected(true);
    }
}

QRect CTraceResultListCtrl::GetCellRect(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? visualRect(indexFromItem(item, column)) : QRect();
}

void CTraceResultListCtrl::ApplyAlignment(QTreeWidgetItem* item) const {
    const QTreeWidgetItem* head = headerItem();
    for (int c = 0; c < columnCount(); ++c) {
        const QVariant align = head->data(c, Qt::UserRole);
        if (align.isValid()) item->setData(c, Qt::TextAlignmentRole, align);
    }
}

bool CTraceResultListCtrl::event(QEvent* event) {
    // A right click on the header comes up from the header; the scroll area
    // would drop it, but the list's menu belongs there too (with no context row).
    if (event->type() == QEvent::ContextMenu) {
        contextMenuEvent(static_cast<QContextMenuEvent*>(event));
        return true;
    }
    return QTreeWidget::event(event);
}

void CTraceResultListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    ShowContextMenu(event->globalPos(), event->reason() == QContextMenuEvent::Keyboard);
}

void CTraceResultListCtrl::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 asks for the menu from the keyboard, as the menu key does.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        event->accept();
        ShowContextMenu({}, true);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CTraceResultListCtrl::SetOptionalColumns(std::vector<int> columns) { m_optionalColumns = std::move(columns); }

void CTraceResultListCtrl::ShowColumnMenu(QPoint screenPoint) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int column : m_optionalColumns) {
        QAction* action = menu->addAction(GetColumnTitle(column));
        action->setCheckable(true);
        action->setChecked(!isColumnHidden(column));
        connect(action, &QAction::toggled, this, [this, column](bool shown) { setColumnHidden(column, !shown); });
    }
    if (m_activeMenu) m_activeMenu->close();
    m_activeMenu = menu;
    m_lastMenuPoint = screenPoint;
    menu->popup(screenPoint);
}

void CTraceResultListCtrl::ShowContextMenu(QPoint screenPoint, bool fromKeyboard) {
    // The header's own menu chooses the optional columns.
    if (!fromKeyboard && !m_optionalColumns.empty() && header()->isVisible() &&
        header()->rect().contains(header()->mapFromGlobal(screenPoint))) {
        m_contextRow = -1;
        ShowColumnMenu(screenPoint);
        return;
    }
    if (m_contextMenu == 0) return;
    // Only a point among the rows names a row, and the header none. From the
    // keyboard (the menu key, Shift+F10) the menu is about the selected row and
    // opens on it; with none selected it opens inside the list's corner.
    m_contextRow = -1;
    if (fromKeyboard) {
        m_contextRow = GetFirstSelectedRow();
        const QRect cell = GetCellRect(m_contextRow, 0);
        if (m_contextRow >= 0 && viewport()->rect().intersects(cell))
            screenPoint = viewport()->mapToGlobal(cell.bottomLeft()) + QPoint(5, 0);
        else
            screenPoint = mapToGlobal(contentsRect().topLeft()) + QPoint(5, 5);
    } else {
        const QPoint local = viewport()->mapFromGlobal(screenPoint);
        if (viewport()->rect().contains(local)) {
            if (QTreeWidgetItem* item = itemAt(local)) m_contextRow = indexOfTopLevelItem(item);
        }
    }

    QMenu* menu = contextMenus::create(m_contextMenu, this);
    if (!menu) return;
    if (m_activeMenu) m_activeMenu->close();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (const CommandStateQuery& query = commandStateQuery()) {
        for (QAction* action : menu->actions()) {
            const int id = contextMenus::commandOf(action);
            if (id == 0) continue;
            const CCmdUI ui = query(id);
            action->setEnabled(ui.enabled);
            if (ui.textSet) action->setText(ui.text);
        }
    }
    m_activeMenu = menu;
    m_lastMenuPoint = screenPoint;
    menu->popup(screenPoint);
}
