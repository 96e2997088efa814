#include "probeclient/SessionServerTests.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "trace/ServerTestRun.h"

namespace {

// Each server's run waits on its helper's answers on a thread of its own; the
// helper, not these threads, walks the servers together.
void runThroughSession(ProbeHelperSession& helpers, std::vector<TraceRequest>& requests, ServerTestSinks& sinks,
                       std::size_t atOnce) {
    const bool allQuick = !requests.empty() && std::all_of(requests.begin(), requests.end(),
                                                           [](const TraceRequest& r) { return r.quickTest; });
    // Quick tests are held by their send budget, not by the number under way.
    std::size_t underWay = std::clamp<std::size_t>(atOnce, kFewestServersAtOnce, kMostServersAtOnce);
    if (allQuick) underWay = std::max(underWay, requests.size());
    underWay = std::min(underWay, requests.size());

    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < requests.size();) {
            // A stop begins no further server.
            if (sinks.isStopRequested()) {
                sinks.serverEnded(i, {});
                continue;
            }
            std::string failure;
            try {
                helpers.run(requests[i], sinks.server(i));
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = thread::kUnknownFailure;
            }
            sinks.serverEnded(i, failure);
        }
    };
    std::vector<std::jthread> threads;
    threads.reserve(underWay);
    for (std::size_t t = 0; t < underWay; ++t) threads.emplace_back(work);
}

}  // namespace

ServerTestSession::Runner serverTestsThroughSession(ProbeHelperSession& helpers) {
    return [&helpers](std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t atOnce) {
        runThroughSession(helpers, requests, sinks, atOnce);
    };
}
