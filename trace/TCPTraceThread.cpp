#include "trace/TCPTraceThread.h"

#include <exception>

#include "net/SocketException.h"

std::string hostFailureText(const net::SocketException& e, const std::string& host) {
    const std::string what = net::errorText(e.code);
    return host.empty() ? what : what + ": " + host;
}

TCPTraceThread::TCPTraceThread(const TraceRequest& request, ITraceOutput& output, std::unique_ptr<TraceRunner> runner)
    : request_(request), output_(output), runner_(runner ? std::move(runner) : std::make_unique<InProcessTraceRunner>()) {}

void TCPTraceThread::run() {
    failureText_.clear();
    try {
        runner_->run(request_, output_);
    } catch (const net::SocketException& e) {
        // A host that does not resolve ends the run before its first report;
        // the starter sees the thread end, and this text says why in words
        // ("Host not found: NAME"), without the engine's operation names.
        failureText_ = hostFailureText(e, request_.host);
    } catch (const TraceRunFailure& e) {
        failureText_ = e.what();
    } catch (const std::exception& e) {
        // Whatever else ends the run early is its failure, never a run that ended.
        failureText_ = e.what();
    } catch (...) {
        failureText_ = thread::kUnknownFailure;
    }
}
