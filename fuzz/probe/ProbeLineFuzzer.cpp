// Both trust boundaries of the helper protocol: the request line that an
// unprivileged user hands to tolvane-probe (decoded, then checked), and the
// lines the front end reads back from it. Neither may crash, read out of
// bounds or make a sink call from a line it then refuses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "probe/RequestCheck.h"
#include "probeprotocol/ProbeProtocol.h"
#include "trace/NullTraceOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    try {
        const TraceRequest request = probe::decodeRequest(line);
        (void)probe::requestProblem(request);
        // What was accepted must encode back to a line that decodes the same.
        if (probe::decodeRequest(probe::encodeRequest(request)).host != request.host) __builtin_trap();
    } catch (const probe::ProtocolError&) {
    }
    NullTraceOutput sink;
    try {
        (void)probe::dispatchLine(line, sink);
    } catch (const probe::ProtocolError&) {
    }
    // A session's lines carry a tag in front of either kind of line.
    try {
        const probe::TaggedLine tagged = probe::splitTaggedLine(line);
        if (tagged.tagged) {
            if (probe::splitTaggedLine(probe::taggedLine(tagged.tag, tagged.rest)).rest != tagged.rest) __builtin_trap();
            try {
                (void)probe::decodeRequest(tagged.rest);
            } catch (const probe::ProtocolError&) {
            }
            (void)probe::dispatchLine(tagged.rest, sink);
        }
    } catch (const probe::ProtocolError&) {
    }
    return 0;
}
