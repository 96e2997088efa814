// The helper's line for what an answer shows of middleboxes on the way
// (dispatchLine reads it back): "probeMarks 0 62 MSS%201460%E2%86%921200".
#include "probeprotocol/ProbeProtocol.h"

namespace probe {

void LineEncodingOutput::probeMarks(std::uint32_t probeIndex, std::uint32_t replyTtl, const std::string& changes) {
    writer_("probeMarks " + std::to_string(probeIndex) + ' ' + std::to_string(replyTtl) + ' ' + escapeText(changes));
}

}  // namespace probe
