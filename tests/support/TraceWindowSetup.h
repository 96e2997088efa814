// Sets up trace windows the way the server list view does for "Start TCP Trace
// Route", for the widget tests and the picture programs that show a trace:
//
//   auto [queue, sink] = tracewindow::MakeRunParts();
//   TraceOutput* w = pane.AddTrace(name, address, service, port, std::move(sink), std::move(worker));
//   tracewindow::Connect(*w, std::move(queue), 250, portTestRttText);
//   tracewindow::Feed(*w, events);   // the window's own drain turns them into rows
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "base/Queue.h"
#include "trace/GUITraceEvent.h"
#include "trace/GUITraceOutput.h"
#include "trace/TraceRequest.h"
#include "traceview/TraceOutput.h"

namespace tracewindow {

// The view's drain timer for trace windows.
constexpr int kTimer = 101;

// The queue a run reports into and the sink bound to it; the window owns both.
struct RunParts {
    std::unique_ptr<quarn::Queue<GUITraceEvent>> queue;
    std::unique_ptr<GUITraceOutput> sink;  // bound to *queue
};

inline RunParts MakeRunParts() {
    RunParts parts;
    parts.queue = std::make_unique<quarn::Queue<GUITraceEvent>>();
    parts.sink = std::make_unique<GUITraceOutput>(*parts.queue);
    return parts;
}

// What the view does to a new window before its worker starts: the queue, the
// request's reference time, the baseline (the server's port-test time text) and
// the drain timer.
inline void Connect(TraceOutput& window, std::unique_ptr<quarn::Queue<GUITraceEvent>> queue,
                    std::uint32_t referenceTimeMs, const QString& baseline) {
    window.SetQueue(std::move(queue));
    TraceRequest request;
    request.referenceTimeMs = referenceTimeMs;
    window.SetRequest(request);
    window.SetBaselineRtt(baseline);
    window.StartTimer(kTimer);
}

// Puts a run's events in the window's queue and drains them as its timer would.
inline void Feed(TraceOutput& window, const std::vector<GUITraceEvent>& events) {
    for (const auto& e : events) window.GetQueue()->push(e);
    window.DrainEvents(kTimer);
}

}  // namespace tracewindow
