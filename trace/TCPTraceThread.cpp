#include "trace/TCPTraceThread.h"

#include "net/SocketException.h"

TCPTraceThread::TCPTraceThread(const TraceRequest& request, ITraceOutput& output, std::unique_ptr<TraceRunner> runner)
    : request_(request), output_(output), runner_(runner ? std::move(runner) : std::make_unique<InProcessTraceRunner>()) {}

void TCPTraceThread::run() {
    failureText_.clear();
    try {
        runner_->run(request_, output_);
    } catch (const net::SocketException& e) {
        // A host that does not resolve ends the run before its first report;
        // the starter sees only the thread end.
        failureText_ = e.what();
    } catch (const TraceRunFailure& e) {
        failureText_ = e.what();
    }
}
