// The optional statistics columns of a trace window's hop list (Loss %, Best,
// Worst, StDev, Jitter), hidden until Repeat is turned on or the user picks
// them from the header's context menu, and the row tooltips that read each hop's statistics. The
// texts come from results::statisticsCells; this only puts them into cells.
#pragma once

#include <vector>

#include "results/LossReading.h"
#include "results/PathStatistics.h"
#include "results/PreciseRoundTrips.h"

class CTraceResultListCtrl;

namespace traceStatisticsColumns {

// After the five default columns.
enum Column { ColLoss = 5, ColBest = 6, ColWorst = 7, ColStdDev = 8, ColJitter = 9 };

// Appends the columns, hidden, and offers them in the header's menu.
void Insert(CTraceResultListCtrl& list);
// Shows the columns (Repeat was turned on: they are what it adds up).
void Show(CTraceResultListCtrl& list);
// Every hop row's statistics cells and tooltip; rows beyond the measured hops
// are left alone. The tooltip ends with the row's precise round trips (this
// round's probes) when it has any; readings (a run that measured the ICMP
// limits) add each hop's reading to its Loss % cell and tooltip.
void Fill(CTraceResultListCtrl& list, const results::PathStatistics& path,
          const std::vector<results::PreciseRoundTrips>& precise = {},
          const std::vector<results::LossReading>* readings = nullptr);

}  // namespace traceStatisticsColumns
