// The worker that carries out one TraceRequest: a thread::Thread whose run()
// hands its own copy of the request and the caller's sink to a TraceRunner.
// The default runner runs runTrace in this process with the real capture;
// tests pass an in-process runner with a scripted packet interface, and a
// runner that goes through a separate, privileged process can be put in
// without changing the thread.
//
//   auto* output = new GUITraceOutput(queue);
//   auto* t = new TCPTraceThread(portTestRequest("198.18.5.2", 80), *output);
//   t->start();
//   ... output->requestStop(); poll t->isRunning() until false; then delete t and output.
//
// The sink is not owned and must outlive every run. A start while running is
// ignored; a rerun starts the same object again with the request copy as the
// previous run left it. An unknown host ends the run without any report.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "base/Thread.h"
#include "net/SocketException.h"
#include "trace/ITraceOutput.h"
#include "trace/TraceRequest.h"
#include "trace/TraceRun.h"

// Why a host name could not be used, for the user: "Host not found: NAME".
std::string hostFailureText(const net::SocketException& e, const std::string& host);

// A run that could not be carried out to its end (a helper that could not be
// started or failed); the thread ends quietly and keeps the text.
class TraceRunFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a thread carries out its request. Called on the worker thread.
class TraceRunner {
public:
    virtual ~TraceRunner() = default;
    // May modify the request as runTrace does; may raise net::SocketException
    // for a name that does not resolve, or TraceRunFailure.
    virtual void run(TraceRequest& request, ITraceOutput& output) = 0;
};

// runTrace in this process, with packet interfaces from the given factory.
// With the real capture the interface is closed aside once the run has
// reported its last event: the worker ends without waiting for the kernel's
// close. Other interfaces (a test's scripted one) close in place, before the
// worker ends.
class InProcessTraceRunner : public TraceRunner {
public:
    enum class Close { InPlace, Aside };
    InProcessTraceRunner() : makeInterface_(makeCapturePacketInterface), close_(Close::Aside) {}
    explicit InProcessTraceRunner(PacketInterfaceFactory makeInterface, Close close = Close::InPlace)
        : makeInterface_(std::move(makeInterface)), close_(close) {}
    void run(TraceRequest& request, ITraceOutput& output) override {
        PacketInterfaceHandle used = runTrace(request, output, makeInterface_);
        if (close_ == Close::Aside) closeAside(std::move(used));
    }

private:
    PacketInterfaceFactory makeInterface_;
    Close close_;
};

class TCPTraceThread : public thread::Thread {
public:
    // runner null: an InProcessTraceRunner with the real capture.
    TCPTraceThread(const TraceRequest& request, ITraceOutput& output, std::unique_ptr<TraceRunner> runner = nullptr);
    ~TCPTraceThread() override = default;

    // The thread's own copy; read it only while the thread is not running.
    const TraceRequest& request() const { return request_; }
    ITraceOutput& output() const { return output_; }
    // Why the last run ended early ("Host not found: NAME", a helper's trouble); empty when it ran to its end or was stopped. Read it only
    // while the thread is not running.
    const std::string& failureText() const { return failureText_; }

protected:
    void run() override;

private:
    TraceRequest request_;
    ITraceOutput& output_;  // not owned
    std::unique_ptr<TraceRunner> runner_;
    std::string failureText_;  // worker-only while running
};
