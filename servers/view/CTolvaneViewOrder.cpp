// The server list's filter field, its sorting by a column's header and the
// keeping of a sorted order as the document's, and the match between the
// list's rows and the document's entries that they need.
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "servers/CTolvaneDoc.h"
#include "servers/view/CTolvaneView.h"
#include "servers/view/ServerListEdits.h"
#include "traceview/CTraceResultListCtrl.h"

namespace {

// The columns the filter's text is looked for in.
constexpr int kFilterColumns[] = {CTolvaneView::ColName, CTolvaneView::ColAddress, CTolvaneView::ColService,
                                  CTolvaneView::ColPort, CTolvaneView::ColStatus};

// A dotted IPv4 address as its number; none for anything else.
std::optional<std::uint32_t> IPv4Number(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    std::uint32_t number = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint byte = part.toUInt(&ok);
        if (!ok || byte > 255) return std::nullopt;
        number = number << 8 | byte;
    }
    return number;
}

// Numbers as numbers (ports, times, performance), IPv4 addresses by their
// numbers (198.18.0.9 before 198.18.0.10), the rest as text regardless of case.
int CompareCells(const QString& a, const QString& b) {
    bool na = false, nb = false;
    const double x = a.toDouble(&na), y = b.toDouble(&nb);
    if (na && nb) return x < y ? -1 : x > y ? 1 : 0;
    const std::optional<std::uint32_t> p = IPv4Number(a), q = IPv4Number(b);
    if (p && q) return *p < *q ? -1 : *p > *q ? 1 : 0;
    const int text = QString::compare(a, b, Qt::CaseInsensitive);
    return text != 0 ? text : QString::compare(a, b, Qt::CaseSensitive);
}

int NearestIndexOf(const std::vector<std::uint64_t>& keys, std::uint64_t key, int hint) {
    if (key == 0) return -1;
    const int count = static_cast<int>(keys.size());
    hint = std::clamp(hint, 0, std::max(0, count - 1));
    // Rows move by a few places when others come or go, and stand where their
    // entries do until the list is sorted: look near the hint first.
    for (int d = 0; hint - d >= 0 || hint + d < count; ++d) {
        if (hint + d < count && keys[static_cast<std::size_t>(hint + d)] == key) return hint + d;
        if (d > 0 && hint - d >= 0 && keys[static_cast<std::size_t>(hint - d)] == key) return hint - d;
    }
    return -1;
}

}  // namespace

std::uint64_t CTolvaneView::KeyOf(int row) const {
    return row >= 0 && row < static_cast<int>(m_rowKeys.size()) ? m_rowKeys[static_cast<std::size_t>(row)] : 0;
}

int CTolvaneView::RowOfKey(std::uint64_t key, int hint) const { return NearestIndexOf(m_rowKeys, key, hint); }

int CTolvaneView::EntryOfRow(int row) const { return NearestIndexOf(m_entryKeys, KeyOf(row), row); }

int CTolvaneView::RowOfEntry(int index) const {
    if (index < 0 || index >= static_cast<int>(m_entryKeys.size())) return -1;
    return RowOfKey(m_entryKeys[static_cast<std::size_t>(index)], index);
}

void CTolvaneView::CreateFilter() {
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("serverFilter"));
    m_filter->setAccessibleName(tr("Filter servers"));
    m_filter->setPlaceholderText(tr("Filter: host, address, service or status  (Ctrl+F)"));
    m_filter->setClearButtonEnabled(true);
    m_filter->installEventFilter(this);
    connect(m_filter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_filter->setFocus(Qt::ShortcutFocusReason);
        m_filter->selectAll();
    });
}

bool CTolvaneView::RowMatches(int row) const {
    const QString needle = m_filter ? m_filter->text().trimmed() : QString();
    if (needle.isEmpty()) return true;
    for (int column : kFilterColumns)
        if (m_list->GetItemText(row, column).contains(needle, Qt::CaseInsensitive)) return true;
    return false;
}

void CTolvaneView::ApplyFilter(int row) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (!item) return;
    const bool hide = !RowMatches(row);
    if (item->isHidden() != hide) item->setHidden(hide);
    if (hide && item->isSelected()) item->setSelected(false);
}

void CTolvaneView::ApplyFilter() {
    for (int r = 0; r < m_list->GetItemCount(); ++r) ApplyFilter(r);
}

bool CTolvaneView::OnHeaderClicked(int column) {
    if (IsTestBusy()) {
        m_list->header()->setSortIndicator(m_sortColumn, m_sortOrder);
        return false;
    }
    if (column != m_sortColumn) {
        m_sortColumn = column;
        m_sortOrder = Qt::AscendingOrder;
    } else if (m_sortOrder == Qt::AscendingOrder) {
        m_sortOrder = Qt::DescendingOrder;
    } else {
        m_sortColumn = -1;
        m_sortOrder = Qt::AscendingOrder;
    }
    QHeaderView* header = m_list->header();
    header->setSortIndicator(m_sortColumn, m_sortOrder);
    // The indicator takes room from the title: the column widens so the title stays whole.
    if (m_sortColumn >= 0) {
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int need = header->fontMetrics().horizontalAdvance(m_list->GetColumnTitle(m_sortColumn)) +
                         style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + 4 * margin;
        if (m_list->columnWidth(m_sortColumn) < need) m_list->setColumnWidth(m_sortColumn, need);
    }
    m_orderPending = false;
    SortRows();
    return true;
}

bool CTolvaneView::RowLess(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const {
    const QString x = a->text(m_sortColumn), y = b->text(m_sortColumn);
    // Empty cells (a server not tested yet) go last whichever the direction.
    if (x.isEmpty() || y.isEmpty()) return !x.isEmpty() && y.isEmpty();
    const int c = CompareCells(x, y);
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void CTolvaneView::SortRows() {
    const int count = m_list->GetItemCount();
    if (count < 2) return;
    std::unordered_map<std::uint64_t, int> fileOrder;
    for (std::size_t i = 0; i < m_entryKeys.size(); ++i) fileOrder[m_entryKeys[i]] = static_cast<int>(i);
    struct Row {
        QTreeWidgetItem* item;
        std::uint64_t key;
    };
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) rows.push_back({m_list->topLevelItem(r), KeyOf(r)});
    // Ties keep the file's order, so sorting twice gives the same list.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        if (m_sortColumn < 0 || !(RowLess(a.item, b.item) || RowLess(b.item, a.item))) return fileOrder[a.key] < fileOrder[b.key];
        return RowLess(a.item, b.item);
    });
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    QTreeWidgetItem* current = m_list->currentItem();
    const bool following = std::exchange(m_followingDocument, true);
    m_list->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        items << rows[i].item;
        m_rowKeys[i] = rows[i].key;
    }
    m_list->addTopLevelItems(items);
    if (current) m_list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected) item->setSelected(true);
    m_followingDocument = following;
    ApplyFilter();  // a hidden item shown again in a new place is hidden anew
    if (current && !current->isHidden()) m_list->scrollToItem(current);
}

void CTolvaneView::OnKeepSortedOrder() {
    if (m_sortColumn < 0 || IsTestBusy()) return;
    // The order shown becomes the file's, so no column sorts it any more.
    m_sortColumn = -1;
    m_sortOrder = Qt::AscendingOrder;
    m_list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Already the file's order: nothing to keep, no edit.
    serverEdits::Reorder(m_doc, m_rowKeys);
}

void CTolvaneView::OnServicesReordered() {
    m_entryKeys = m_doc.Keys();
    // Unsorted, the rows take the new order; sorted, ties do. A view under test
    // leaves its rows where they stand for the walk going down them, and
    // follows once the test is over (SyncWake).
    m_orderPending = IsTestBusy();
    if (!m_orderPending) SortRows();
}

void CTolvaneView::PlaceRow(int& row) {
    if (m_sortColumn < 0 || row < 0 || row >= m_list->GetItemCount()) return;
    const bool following = std::exchange(m_followingDocument, true);
    QTreeWidgetItem* item = m_list->takeTopLevelItem(row);
    const std::uint64_t key = m_rowKeys[static_cast<std::size_t>(row)];
    m_rowKeys.erase(m_rowKeys.begin() + row);
    // After every row it does not come before: the sorted order, ties after.
    int low = 0, high = m_list->GetItemCount();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (RowLess(item, m_list->topLevelItem(mid))) high = mid;
        else low = mid + 1;
    }
    row = low;
    m_list->insertTopLevelItem(row, item);
    m_rowKeys.insert(m_rowKeys.begin() + row, key);
    m_followingDocument = following;
}

void CTolvaneView::OnServiceRemoved(int index) {
    const int row = RowOfEntry(index);
    if (row < 0) return;
    const bool selected = SelectedRow() == row;
    m_results.SetAside(*m_list, row, m_rowKeys[static_cast<std::size_t>(row)]);
    m_rowKeys.erase(m_rowKeys.begin() + row);
    m_entryKeys.erase(m_entryKeys.begin() + index);
    m_list->DeleteItem(row);
    m_runner.OnRowRemoved(row);
    // The next shown row takes the place of a deleted selected one, so Delete can go on.
    if (!selected) return;
    for (int r = row; r < m_list->GetItemCount(); ++r)
        if (!m_list->topLevelItem(r)->isHidden()) return m_list->SelectRow(r);
    for (int r = std::min(row, m_list->GetItemCount()) - 1; r >= 0; --r)
        if (!m_list->topLevelItem(r)->isHidden()) return m_list->SelectRow(r);
}
