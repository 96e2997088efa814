// What a row of the server list shows of its entry's last test (Status, round
// trip time, Performance, their tooltips and the export's record), set aside
// while that entry is away from the row (deleted, or replaced by another
// version of it through an edit, undo or redo) and put back when it returns.
// Keyed by the entry's key (CTolvaneDoc::KeyAt), so a row never shows the
// result of an entry it does not hold.
//
//   results.SetAside(list, row, oldKey);   // the row's result cells are empty now
//   results.PutBack(list, row, newKey);    // newKey's result, or none
#pragma once

#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <unordered_map>

class CTraceResultListCtrl;

namespace serverview {

class RowResults {
public:
    void SetAside(CTraceResultListCtrl& list, int row, std::uint64_t key);
    void PutBack(CTraceResultListCtrl& list, int row, std::uint64_t key);
    // Every result set aside is dropped (a walk over the whole list begins).
    void Clear() { m_results.clear(); }

private:
    struct Result {
        std::array<QString, 3> texts;  // Status, round trip time, Performance
        std::array<QString, 3> tips;
        QVariant record;  // what the export writes of the test
    };
    static void Show(CTraceResultListCtrl& list, int row, const Result& result);

    std::unordered_map<std::uint64_t, Result> m_results;
};

}  // namespace serverview
