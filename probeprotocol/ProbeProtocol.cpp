#include "probeprotocol/ProbeProtocol.h"

#include <array>
#include <charconv>
#include <vector>

#include "net/TextHelpers.h"
#include "probeprotocol/LineFields.h"

namespace probe {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}


// An ICMP type or code: 0 to 255, or "-" for none (-1).
std::int32_t decodeIcmpField(std::string_view token) {
    if (token == "-") return -1;
    return static_cast<std::int32_t>(decodeNumber(token, 255));
}
std::string icmpField(std::int32_t value) {
    return value < 0 || value > 255 ? std::string("-") : number(static_cast<std::uint32_t>(value));
}

}  // namespace

// Exactly one blank between fields, none at either end: a line that needs any
// leniency to be read was not written by this protocol.
std::vector<std::string_view> splitFields(std::string_view line) {
    if (line.size() > kMaxLineLength) throw ProtocolError("line too long");
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', start);
        const std::string_view field = line.substr(start, blank == std::string_view::npos ? line.npos : blank - start);
        if (field.empty()) throw ProtocolError("empty field");
        for (const char c : field) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x21 || byte > 0x7E) throw ProtocolError("unescaped byte in a field");
        }
        fields.push_back(field);
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return fields;
}


std::string escapeText(std::string_view text) {
    if (text.empty()) return "%";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x21 && byte <= 0x7E && c != '%') {
            out += c;
        } else {
            out += '%';
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0F];
        }
    }
    return out;
}

std::string unescapeText(std::string_view token) {
    if (token == "%") return {};
    if (token.empty()) throw ProtocolError("empty text field");
    std::string out;
    out.reserve(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        const auto byte = static_cast<unsigned char>(token[i]);
        if (byte < 0x21 || byte > 0x7E) throw ProtocolError("unescaped byte in a text field");
        if (token[i] != '%') {
            out += token[i];
            continue;
        }
        if (i + 2 >= token.size()) throw ProtocolError("cut escape in a text field");
        const int high = hexValue(token[i + 1]);
        const int low = hexValue(token[i + 2]);
        if (high < 0 || low < 0) throw ProtocolError("bad escape in a text field");
        out += static_cast<char>((high << 4) | low);
        i += 2;
    }
    return out;
}

std::string encodeAddress(const net::InetAddress& address) {
    if (address.isIpv6()) return address.toEndpointString();
    const std::uint32_t a = address.getAddress();
    return formatString("%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF,
                        static_cast<unsigned>(address.getPort()));
}

net::InetAddress decodeAddress(std::string_view token) {
    const std::size_t colon = token.rfind(':');
    if (colon == std::string_view::npos) throw ProtocolError("address without a port");
    const auto port = static_cast<std::uint16_t>(decodeNumber(token.substr(colon + 1), 65535));
    if (!token.empty() && token.front() == '[') {
        // "[v6]:port", the numeric form only.
        if (colon < 2 || token[colon - 1] != ']') throw ProtocolError("bad IPv6 address");
        const std::string text(token.substr(1, colon - 2));
        net::InetAddress address;
        if (text.find(':') == std::string::npos || !net::InetAddress::parseNumeric(text, address))
            throw ProtocolError("bad IPv6 address");
        address.setPort(port);
        return address;
    }
    std::string_view dotted = token.substr(0, colon);
    std::uint32_t address = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t dot = dotted.find('.');
        if ((octet < 3) == (dot == std::string_view::npos)) throw ProtocolError("address needs four octets");
        const std::string_view part = dotted.substr(0, dot);
        if (part.size() > 3) throw ProtocolError("bad address octet");
        address = (address << 8) | decodeNumber(part, 255);
        dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    }
    return net::InetAddress(address, port);
}

std::string encodeBatchHeader(const BatchHeader& h) { return "batch " + number(h.count) + ' ' + number(h.atOnce); }

bool isBatchHeader(std::string_view line) { return line.substr(0, 6) == "batch "; }

BatchHeader decodeBatchHeader(std::string_view line) {
    const auto f = splitFields(line);
    if (f[0] != "batch") throw ProtocolError("not a batch line");
    expectFieldCount(f, 3);
    BatchHeader h;
    h.count = decodeNumber(f[1], kMaxBatchRequests);
    h.atOnce = decodeNumber(f[2], 64);
    if (h.count < 1) throw ProtocolError("a batch of no requests");
    if (h.atOnce < 1) throw ProtocolError("a batch of no servers at once");
    return h;
}

std::string serverLine(std::uint32_t index, std::string_view line) {
    return "server " + number(index) + ' ' + std::string(line);
}

std::string endedLine(std::uint32_t index) { return "ended " + number(index); }
std::string deferredLine(std::uint32_t index) { return "deferred " + number(index); }

BatchLine splitBatchLine(std::string_view line, std::uint32_t count) {
    BatchLine out;
    if (line == kDoneLine) {
        out.kind = BatchLine::Kind::Done;
        return out;
    }
    const bool server = line.substr(0, 7) == "server ";
    const bool ended = line.substr(0, 6) == "ended ";
    const bool deferred = line.substr(0, 9) == "deferred ";
    if (!server && !ended && !deferred) {
        out.rest = line;
        return out;
    }
    const std::string_view afterName = line.substr(server ? 7 : ended ? 6 : 9);
    const std::size_t blank = afterName.find(' ');
    if (server == (blank == std::string_view::npos)) throw ProtocolError("bad server line");
    out.index = decodeNumber(afterName.substr(0, blank), count == 0 ? 0 : count - 1);
    out.kind = server ? BatchLine::Kind::Server : ended ? BatchLine::Kind::Ended : BatchLine::Kind::Deferred;
    if (server) out.rest = afterName.substr(blank + 1);
    return out;
}

std::string taggedLine(Tag tag, std::string_view line) { return number(tag) + ' ' + std::string(line); }

TaggedLine splitTaggedLine(std::string_view line) {
    TaggedLine out;
    if (line.size() > kMaxLineLength) throw ProtocolError("line too long");
    if (line.empty() || line[0] < '0' || line[0] > '9') {
        out.rest = line;
        return out;
    }
    const std::size_t blank = line.find(' ');
    const std::string_view tag = line.substr(0, blank);
    if (blank == std::string_view::npos || blank + 1 == line.size()) throw ProtocolError("a tag with no line");
    if (tag[0] == '0') throw ProtocolError("a tag of 0 or with a leading zero");
    out.tag = decodeNumber(tag, 0xFFFFFFFFu);
    out.tagged = true;
    out.rest = line.substr(blank + 1);
    return out;
}

std::string notifyLine(std::string_view text) { return "notify " + escapeText(text); }
std::string failedLine(std::string_view text) { return "failed " + escapeText(text); }
std::string refusedLine(std::string_view text) { return "refused " + escapeText(text); }

HelperLine dispatchLine(std::string_view line, ITraceOutput& sink) {
    const auto f = splitFields(line);
    const std::string_view name = f[0];
    constexpr std::uint32_t kAny = 0xFFFFFFFFu;
    // Every field is decoded before the call, so a bad field makes no call at all.
    if (name == "traceStarted") {
        expectFieldCount(f, 5);
        const auto destination = decodeAddress(f[1]);
        const auto startFlag = static_cast<std::uint8_t>(decodeNumber(f[2], 255));
        const auto hopCount = decodeNumber(f[3], kAny);
        const auto zero = decodeNumber(f[4], kAny);
        sink.traceStarted(destination, startFlag, hopCount, zero);
        return {HelperLineKind::TraceStarted, {}};
    }
    if (name == "hopStarted") {
        expectFieldCount(f, 2);
        sink.hopStarted(decodeNumber(f[1], kAny));
        return {HelperLineKind::HopStarted, {}};
    }
    if (name == "hopReply") {
        expectFieldCount(f, 4);
        const auto router = decodeAddress(f[1]);
        const auto rtt = decodeNumber(f[2], kAny);
        const auto probeIndex = decodeNumber(f[3], kAny);
        sink.hopReply(router, rtt, probeIndex);
        return {HelperLineKind::HopReply, {}};
    }
    if (name == "hopMessage") {
        expectFieldCount(f, 3);
        const auto hop = decodeAddress(f[1]);
        sink.hopMessage(hop, unescapeText(f[2]));
        return {HelperLineKind::HopMessage, {}};
    }
    if (name == "hopProblem") {
        expectFieldCount(f, 6);
        const auto sender = decodeAddress(f[1]);
        std::string message = unescapeText(f[2]);
        ProbeProblem problem;
        problem.icmpType = decodeIcmpField(f[3]);
        problem.icmpCode = decodeIcmpField(f[4]);
        problem.reason = unescapeText(f[5]);
        sink.hopProblem(sender, std::move(message), problem);
        return {HelperLineKind::HopProblem, {}};
    }
    if (name == "probeTimedOut") {
        expectFieldCount(f, 2);
        sink.probeTimedOut(decodeNumber(f[1], kAny));
        return {HelperLineKind::ProbeTimedOut, {}};
    }
    if (name == "destinationReply") {
        expectFieldCount(f, 5);
        const auto from = decodeAddress(f[1]);
        const auto probeIndex = decodeNumber(f[2], kAny);
        const auto rtt = decodeNumber(f[3], kAny);
        const bool open = decodeFlag(f[4]);
        sink.destinationReply(from, probeIndex, rtt, open);
        return {HelperLineKind::DestinationReply, {}};
    }
    if (name == "hopFinished") {
        expectFieldCount(f, 2);
        sink.hopFinished(decodeAddress(f[1]));
        return {HelperLineKind::HopFinished, {}};
    }
    if (name == "traceFinished") {
        expectFieldCount(f, 2);
        sink.traceFinished(decodeAddress(f[1]));
        return {HelperLineKind::TraceFinished, {}};
    }
    if (name == "probeRoundTrip") {
        expectFieldCount(f, 3);
        const auto probeIndex = decodeNumber(f[1], kAny);
        const auto rttUs = decodeNumber(f[2], kAny);
        sink.probeRoundTrip(probeIndex, rttUs);
        return {HelperLineKind::ProbeRoundTrip, {}};
    }
    if (name == "probeMarks") {
        expectFieldCount(f, 4);
        sink.probeMarks(decodeNumber(f[1], kAny), decodeNumber(f[2], 255), unescapeText(f[3]));
        return {HelperLineKind::ProbeMarks, {}};
    }
    if (name == "probeFlow") {
        expectFieldCount(f, 4);
        const auto ttl = decodeNumber(f[1], 255);
        const auto port = static_cast<std::uint16_t>(decodeNumber(f[2], 65535));
        const auto label = decodeNumber(f[3], 0xFFFFF);
        sink.probeFlow(ttl, port, label);
        return {HelperLineKind::ProbeFlow, {}};
    }
    if (name == "hopIcmpBudget") {
        dispatchIcmpBudgetLine(f, sink);
        return {HelperLineKind::HopIcmpBudget, {}};
    }
    if (name == kRunEndedLine) {
        expectFieldCount(f, 1);
        return {HelperLineKind::RunEnded, {}};
    }
    if (name == "reserved") {
        expectFieldCount(f, 1);
        sink.reserved();
        return {HelperLineKind::Reserved, {}};
    }
    const std::pair<std::string_view, HelperLineKind> textLines[] = {
        {"notify", HelperLineKind::Notify},
        {"failed", HelperLineKind::Failed},
        {"refused", HelperLineKind::Refused},
    };
    for (const auto& [textName, kind] : textLines) {
        if (name != textName) continue;
        expectFieldCount(f, 2);
        return {kind, unescapeText(f[1])};
    }
    throw ProtocolError(formatString("unknown line '%.*s'", static_cast<int>(name.size()), name.data()));
}

void LineEncodingOutput::traceStarted(const net::InetAddress& destination, std::uint8_t startFlag,
                                      std::uint32_t hopCount, std::uint32_t zero) {
    writer_("traceStarted " + encodeAddress(destination) + ' ' + number(startFlag) + ' ' + number(hopCount) + ' ' +
            number(zero));
}

void LineEncodingOutput::hopStarted(std::uint32_t ttl) { writer_("hopStarted " + number(ttl)); }

void LineEncodingOutput::hopReply(const net::InetAddress& router, std::uint32_t rttMs, std::uint32_t probeIndex) {
    writer_("hopReply " + encodeAddress(router) + ' ' + number(rttMs) + ' ' + number(probeIndex));
}

void LineEncodingOutput::hopMessage(const net::InetAddress& hop, std::string message) {
    writer_("hopMessage " + encodeAddress(hop) + ' ' + escapeText(message));
}

void LineEncodingOutput::hopProblem(const net::InetAddress& sender, std::string message, const ProbeProblem& problem) {
    writer_("hopProblem " + encodeAddress(sender) + ' ' + escapeText(message) + ' ' + icmpField(problem.icmpType) +
            ' ' + icmpField(problem.icmpCode) + ' ' + escapeText(problem.reason));
}

void LineEncodingOutput::probeTimedOut(std::uint32_t probeIndex) { writer_("probeTimedOut " + number(probeIndex)); }

void LineEncodingOutput::destinationReply(const net::InetAddress& from, std::uint32_t probeIndex,
                                          std::uint32_t rttMs, bool portOpen) {
    writer_("destinationReply " + encodeAddress(from) + ' ' + number(probeIndex) + ' ' + number(rttMs) +
            (portOpen ? " 1" : " 0"));
}

// Only the address travels: the reverse lookup of the hop is the front end's sink's work.
void LineEncodingOutput::hopFinished(const net::InetAddress& hop) { writer_("hopFinished " + encodeAddress(hop)); }

void LineEncodingOutput::traceFinished(const net::InetAddress& destination) {
    writer_("traceFinished " + encodeAddress(destination));
}

void LineEncodingOutput::reserved() { writer_("reserved"); }

void LineEncodingOutput::hopIcmpBudget(std::uint32_t ttl, const net::InetAddress& router, const IcmpBudget& budget) {
    writer_(icmpBudgetLine(ttl, router, budget));
}

void LineEncodingOutput::probeRoundTrip(std::uint32_t probeIndex, std::uint32_t rttUs) {
    writer_("probeRoundTrip " + number(probeIndex) + ' ' + number(rttUs));
}

void LineEncodingOutput::probeFlow(std::uint32_t ttl, std::uint16_t sourcePort, std::uint32_t flowLabel) {
    writer_("probeFlow " + number(ttl) + ' ' + number(sourcePort) + ' ' + number(flowLabel));
}

}  // namespace probe
