// The request line: every field of a TraceRequest that a run reads, the
// positional ones first, then the named ones a request adds ("flow=one",
// "multipath=95", "limits=measure"), which an older line simply lacks.
#include "probeprotocol/LineFields.h"
#include "probeprotocol/ProbeProtocol.h"

namespace probe {

std::string encodeRequest(const TraceRequest& r) {
    return "request " + escapeText(r.host) + ' ' + number(r.hopCount) + ' ' + number(r.timeoutMs) + ' ' +
           number(r.firstTtl) + ' ' + (r.portRangeGiven ? "1 " : "0 ") + number(r.firstPort) + ' ' +
           number(r.lastPort) + ' ' + number(r.probesPerHop) + ' ' + number(r.startFlag) + ' ' +
           escapeText(r.nextHopOverride) + ' ' + escapeText(r.sourceAddress) + ' ' + escapeText(r.interfaceName) +
           (r.fastTrace ? " 1" : " 0") + (r.quickTest ? " 1 " + number(r.sendRate) : std::string()) +
           (r.keepOneFlow ? " flow=one" : "") +
           (r.multipathConfidence != 0 ? " multipath=" + number(r.multipathConfidence) : std::string()) +
           (r.rateLimits ? " limits=measure" : "") +
           (r.middleboxes ? std::string(" ") + std::string(kMiddleboxesWord) : std::string());
}

namespace {

// The named fields after the positional ones ("flow=one", "multipath=95", "limits=measure"),
// taken off the end of f; a line without them asks for neither.
void takeFlowFields(std::vector<std::string_view>& f, TraceRequest& r) {
    constexpr std::string_view kFlow = "flow=";
    constexpr std::string_view kMultipath = "multipath=";
    constexpr std::string_view kLimits = "limits=";
    while (f.size() > 1 && f.back().find('=') != std::string_view::npos) {
        const std::string_view field = f.back();
        if (field.substr(0, kFlow.size()) == kFlow) {
            if (field.substr(kFlow.size()) != "one") throw ProtocolError("bad flow field");
            r.keepOneFlow = true;
        } else if (field.substr(0, kMultipath.size()) == kMultipath) {
            r.multipathConfidence = decodeNumber(field.substr(kMultipath.size()), 99);
        } else if (field.substr(0, kLimits.size()) == kLimits) {
            if (field.substr(kLimits.size()) != "measure") throw ProtocolError("bad limits field");
            r.rateLimits = true;
        } else {
            throw ProtocolError("unknown request field");
        }
        f.pop_back();
    }
}

}  // namespace

TraceRequest decodeRequest(std::string_view line) {
    auto f = splitFields(line);
    if (f[0] != "request") throw ProtocolError("not a request line");
    TraceRequest r;
    // The client's SYN is asked for by a last word of its own; without it the bare SYN.
    r.middleboxes = f.size() > 1 && f.back() == kMiddleboxesWord;
    if (r.middleboxes) f.pop_back();
    takeFlowFields(f, r);
    // A quick test adds its flag and send rate; without them the request is the three-probe test.
    const bool quick = f.size() == 16;
    if (!quick) expectFieldCount(f, 14);
    constexpr std::uint32_t kAny = 0xFFFFFFFFu;
    r.host = unescapeText(f[1]);
    r.hopCount = decodeNumber(f[2], kAny);
    r.timeoutMs = decodeNumber(f[3], kAny);
    r.firstTtl = decodeNumber(f[4], kAny);
    r.portRangeGiven = decodeFlag(f[5]);
    r.firstPort = decodeNumber(f[6], kAny);
    r.lastPort = decodeNumber(f[7], kAny);
    r.probesPerHop = decodeNumber(f[8], kAny);
    r.startFlag = static_cast<std::uint8_t>(decodeNumber(f[9], 255));
    r.nextHopOverride = unescapeText(f[10]);
    r.sourceAddress = unescapeText(f[11]);
    r.interfaceName = unescapeText(f[12]);
    r.fastTrace = decodeFlag(f[13]);
    if (quick) {
        r.quickTest = decodeFlag(f[14]);
        r.sendRate = decodeNumber(f[15], kAny);
    }
    return r;
}

}  // namespace probe
