#include "servers/view/RowResults.h"

#include "servers/view/CTolvaneView.h"
#include "servers/view/ServerListExport.h"
#include "traceview/CTraceResultListCtrl.h"

namespace serverview {

namespace {
constexpr int kResultColumns[] = {CTolvaneView::ColStatus, CTolvaneView::ColRtt, CTolvaneView::ColPerformance};
}  // namespace

void RowResults::SetAside(CTraceResultListCtrl& list, int row, std::uint64_t key) {
    if (row < 0 || row >= list.GetItemCount()) return;
    Result result;
    bool any = false;
    for (std::size_t i = 0; i < std::size(kResultColumns); ++i) {
        result.texts[i] = list.GetItemText(row, kResultColumns[i]);
        result.tips[i] = list.GetItemToolTip(row, kResultColumns[i]);
        any = any || !result.texts[i].isEmpty() || !result.tips[i].isEmpty();
    }
    result.record = serverListExport::RecordOf(list, row);
    any = any || result.record.isValid();
    if (any && key != 0) m_results[key] = std::move(result);
    Show(list, row, Result{});
}

void RowResults::PutBack(CTraceResultListCtrl& list, int row, std::uint64_t key) {
    if (row < 0 || row >= list.GetItemCount()) return;
    const auto found = m_results.find(key);
    if (found == m_results.end()) {
        Show(list, row, Result{});
        return;
    }
    Show(list, row, found->second);
    m_results.erase(found);
}

void RowResults::Show(CTraceResultListCtrl& list, int row, const Result& result) {
    for (std::size_t i = 0; i < std::size(kResultColumns); ++i) {
        list.SetItemText(row, kResultColumns[i], result.texts[i]);
        list.SetItemToolTip(row, kResultColumns[i], result.tips[i]);
    }
    serverListExport::SetRecord(list, row, result.record);
}

}  // namespace serverview
