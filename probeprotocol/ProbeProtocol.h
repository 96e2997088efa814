// The line protocol between a front end and tolvane-probe, the helper that holds
// the capture capability. Every message is one line ending in '\n'; its first word
// names it, the rest are blank-separated fields. Text fields are escaped so that
// blanks, newlines and any other byte survive: bytes 0x21..0x7E other than '%'
// stand for themselves, every other byte is %XX (two hex digits), and the empty
// text is the lone token "%".
//
// Front end -> helper: one request line, then any number of "stop" and "ack" lines.
// Helper -> front end: one line per sink call, named after the slot
// ("probeMarks 0 62 MSS%201460%E2%86%921200": probe index, reply TTL, changes)
// ("hopReply 198.18.1.1:0 3 0"; hopProblem carries the ICMP type and code, "-"
// for none, and the reason: "hopProblem 198.18.4.1:0 NO%20ROUTE 3 1 TEXT"), plus "notify TEXT" (the capture-driver message;
// the helper waits for "ack"), "failed TEXT" (the run ended by an error, as an
// in-process run ends quietly), "refused TEXT" (the request was not accepted) and
// "runEnded" (the run is over and nothing follows: the helper closes its output
// next and only then its capture, whose close waits on the kernel, so the front
// end need not wait for the helper's exit).
//
//   LineEncodingOutput out([&](const std::string& line) { write(fd, line); });
//   runTrace(request, out, ...);                 // helper side
//   HelperLine l = dispatchLine(line, sink);     // front-end side: calls sink's slot
//
// Addresses travel as dotted text with a port ("198.18.0.1:80") and are read
// without any resolver, so no helper output can make the front end look up a name.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "net/InetAddress.h"
#include "trace/ITraceOutput.h"
#include "trace/TraceRequest.h"

namespace probe {

// Longer lines are refused by both sides: the longest real line is a request
// whose host text is 255 bytes, all escaped (765 bytes), or a short message.
constexpr std::size_t kMaxLineLength = 4096;

// The multi-request form, for a list of port tests through one helper and one
// capture per adapter: "batch N P" (N requests, P of them at once), then N
// request lines, each checked as a lone request is. Every sink line of request
// I comes back as "server I LINE"; "ended I" follows its walk's last line;
// "deferred I" hands back untested a server whose adapter needs a capture of
// its own (the helper's capabilities went with its first capture), and
// "done" the end of the whole run, after which the helper closes its output and
// only then its captures.
constexpr std::uint32_t kMaxBatchRequests = 4096;
inline constexpr std::string_view kDoneLine = "done";

struct BatchHeader {
    std::uint32_t count = 0;   // 1..kMaxBatchRequests
    std::uint32_t atOnce = 1;  // 1..64
};
std::string encodeBatchHeader(const BatchHeader& header);
bool isBatchHeader(std::string_view line);
BatchHeader decodeBatchHeader(std::string_view line);  // throws ProtocolError

// "server I LINE", "ended I" and "deferred I".
std::string serverLine(std::uint32_t index, std::string_view line);
std::string endedLine(std::uint32_t index);
std::string deferredLine(std::uint32_t index);
struct BatchLine {
    enum class Kind { Server, Ended, Deferred, Done, Other } kind = Kind::Other;
    std::uint32_t index = 0;
    std::string_view rest;  // Server: the sink line; Other: the whole line
};
// Splits one line of a batch's output; the server index is below count, or ProtocolError.
BatchLine splitBatchLine(std::string_view line, std::uint32_t count);

// The session form, for one helper that serves a front end's whole session:
// "session" first, then any number of tagged lines in either direction, "TAG
// LINE". The front end picks each request's tag (a decimal number, 1 and up, no
// leading zero) and sends "TAG request ...", later "TAG stop" and "TAG ack";
// every answer line of that request carries the same tag ("TAG hopStarted 1",
// "TAG refused TEXT", "TAG failed TEXT", "TAG deferred": its destination needs a
// capture this helper does not hold), and "TAG ended" is its last. Lines of
// several tags may interleave in any order; a tag is free again after its
// "ended". A line without a tag ("failed TEXT", "refused TEXT") speaks for the
// whole helper, which then ends.
inline constexpr std::string_view kSessionLine = "session";
inline constexpr std::string_view kEndedWord = "ended";
inline constexpr std::string_view kDeferredWord = "deferred";
using Tag = std::uint32_t;
std::string taggedLine(Tag tag, std::string_view line);
struct TaggedLine {
    bool tagged = false;  // false: a line of the whole helper, rest is the line
    Tag tag = 0;
    std::string_view rest;  // the line after "TAG "
};
// Splits off the tag of a line that begins with a digit; throws ProtocolError
// for a tag that is 0, has a leading zero or a sign, is too large, or has no
// line after it.
TaggedLine splitTaggedLine(std::string_view line);

inline constexpr std::string_view kStopLine = "stop";
inline constexpr std::string_view kAckLine = "ack";
inline constexpr std::string_view kRunEndedLine = "runEnded";

// A line that does not follow the protocol.
class ProtocolError : public std::exception {
public:
    explicit ProtocolError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

std::string escapeText(std::string_view text);
std::string unescapeText(std::string_view token);  // throws ProtocolError

std::string encodeAddress(const net::InetAddress& address);
net::InetAddress decodeAddress(std::string_view token);  // throws ProtocolError

// The fields a run reads: host (dotted IPv4: the front end has resolved it; the
// helper refuses anything else), hop count, time-out, first TTL, port range flag,
// first and last port, probes per hop, start flag, next-hop override, source
// address, device, fast-trace flag; then, for a quick test only, its flag (1)
// and send rate, so that any other request's line is as before; last the word
// "middleboxes" when the SYN carries a client's options (TraceRequest::middleboxes). The others (pause and spare flags, spare text
// and value, reference time, numeric hops: the front end's sink names the hops)
// stay with the front end. The line has no trailing newline.
inline constexpr std::string_view kMiddleboxesWord = "middleboxes";
std::string encodeRequest(const TraceRequest& request);
TraceRequest decodeRequest(std::string_view line);  // throws ProtocolError

std::string notifyLine(std::string_view text);
std::string failedLine(std::string_view text);
std::string refusedLine(std::string_view text);

// What one helper line was; the sink slots come in slot order.
enum class HelperLineKind {
    TraceStarted,
    HopStarted,
    HopReply,
    HopMessage,
    ProbeTimedOut,
    DestinationReply,
    HopFinished,
    TraceFinished,
    Reserved,
    ProbeRoundTrip,
    ProbeMarks,
    ProbeFlow,
    HopIcmpBudget,
    HopProblem,
    Notify,
    Failed,
    Refused,
    RunEnded,
};

struct HelperLine {
    HelperLineKind kind;
    std::string text;  // Notify, Failed, Refused: the decoded text
};

// Decodes one helper line (without its newline) and, for a sink call, makes that
// call on sink. The line is checked whole before any call is made, so garbage
// never reaches the sink half-read. Throws ProtocolError.
HelperLine dispatchLine(std::string_view line, ITraceOutput& sink);

// The helper's sink: each report slot becomes one line handed to the writer.
// isStopRequested, requestStop and reset keep a plain flag; the helper adds the
// reading of its control channel on top.
class LineEncodingOutput : public ITraceOutput {
public:
    using Writer = std::function<void(const std::string& line)>;  // line without newline
    explicit LineEncodingOutput(Writer writer) : writer_(std::move(writer)) {}

    void traceStarted(const net::InetAddress& destination, std::uint8_t startFlag, std::uint32_t hopCount,
                      std::uint32_t zero) override;
    void hopStarted(std::uint32_t ttl) override;
    void hopReply(const net::InetAddress& router, std::uint32_t rttMs, std::uint32_t probeIndex) override;
    void hopMessage(const net::InetAddress& hop, std::string message) override;
    void hopProblem(const net::InetAddress& sender, std::string message, const ProbeProblem& problem) override;
    void probeTimedOut(std::uint32_t probeIndex) override;
    void destinationReply(const net::InetAddress& from, std::uint32_t probeIndex, std::uint32_t rttMs,
                          bool portOpen) override;
    void hopFinished(const net::InetAddress& hop) override;
    void traceFinished(const net::InetAddress& destination) override;
    void reserved() override;
    void probeRoundTrip(std::uint32_t probeIndex, std::uint32_t rttUs) override;
    void probeMarks(std::uint32_t probeIndex, std::uint32_t replyTtl, const std::string& changes) override;
    void probeFlow(std::uint32_t ttl, std::uint16_t sourcePort, std::uint32_t flowLabel) override;
    void hopIcmpBudget(std::uint32_t ttl, const net::InetAddress& router, const IcmpBudget& budget) override;
    bool isStopRequested() override { return stopRequested_.load(std::memory_order_acquire); }
    void requestStop() override { stopRequested_.store(true, std::memory_order_release); }
    void reset() override { stopRequested_.store(false, std::memory_order_release); }

private:
    Writer writer_;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace probe
