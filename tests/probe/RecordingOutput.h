// A sink that writes down every call with all its arguments, so that a run seen
// through the helper can be compared call for call with the same run in process.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "trace/ITraceOutput.h"

struct SinkCall {
    std::string slot;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::uint64_t a = 0, b = 0, c = 0;  // the slot's numbers, in argument order
    std::string text;
    std::string ipv6 = {};  // the address's text when it is an IPv6 one

    bool operator==(const SinkCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SinkCall& call) {
    return os << call.slot << '(' << call.address << ':' << call.port << ", " << call.a << ", " << call.b << ", "
              << call.c << ", \"" << call.text << "\"" << (call.ipv6.empty() ? "" : ", " + call.ipv6) << ")";
}

class RecordingOutput : public ITraceOutput {
public:
    // Called after each report is written down, on the reporting thread.
    std::function<void(const SinkCall&)> onCall;

    void traceStarted(const net::InetAddress& d, std::uint8_t flag, std::uint32_t hops, std::uint32_t zero) override {
        add({"traceStarted", d.getAddress(), d.getPort(), flag, hops, zero, {}}, d);
    }
    void hopStarted(std::uint32_t ttl) override { add({"hopStarted", 0, 0, ttl, 0, 0, {}}); }
    void hopReply(const net::InetAddress& r, std::uint32_t rtt, std::uint32_t k) override {
        add({"hopReply", r.getAddress(), r.getPort(), rtt, k, 0, {}}, r);
    }
    void hopMessage(const net::InetAddress& h, std::string message) override {
        add({"hopMessage", h.getAddress(), h.getPort(), 0, 0, 0, std::move(message)}, h);
    }
    void probeTimedOut(std::uint32_t k) override { add({"probeTimedOut", 0, 0, k, 0, 0, {}}); }
    void destinationReply(const net::InetAddress& f, std::uint32_t k, std::uint32_t rtt, bool open) override {
        add({"destinationReply", f.getAddress(), f.getPort(), k, rtt, open ? 1u : 0u, {}}, f);
    }
    void hopFinished(const net::InetAddress& h) override { add({"hopFinished", h.getAddress(), h.getPort(), 0, 0, 0, {}}, h); }
    void traceFinished(const net::InetAddress& d) override {
        add({"traceFinished", d.getAddress(), d.getPort(), 0, 0, 0, {}}, d);
    }
    void reserved() override { add({"reserved", 0, 0, 0, 0, 0, {}}); }
    void probeRoundTrip(std::uint32_t k, std::uint32_t rttUs) override { add({"probeRoundTrip", 0, 0, k, rttUs, 0, {}}); }
    void probeMarks(std::uint32_t k, std::uint32_t ttl, const std::string& changes) override {
        add({"probeMarks", 0, 0, k, ttl, 0, changes});
    }
    void probeFlow(std::uint32_t ttl, std::uint16_t port, std::uint32_t label) override {
        add({"probeFlow", 0, port, ttl, label, 0, {}});
    }
    bool isStopRequested() override { return stop_.load(std::memory_order_acquire); }
    void requestStop() override { stop_.store(true, std::memory_order_release); }
    void reset() override { stop_.store(false, std::memory_order_release); }

    std::vector<SinkCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void add(SinkCall call, const net::InetAddress& address) {
        if (address.isIpv6()) call.ipv6 = address.toEndpointString();
        add(std::move(call));
    }
    void add(SinkCall call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        if (onCall) onCall(call);
    }

    mutable std::mutex mutex_;
    std::vector<SinkCall> calls_;
    std::atomic<bool> stop_{false};
};
