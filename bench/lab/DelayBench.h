// Round-trip times on a link with 20 ms of added delay (vde_switch + wirefilter,
// 10 ms each way), run in that link's client namespace by run_lab_bench.sh: the
// times tolvane-cli reports (rtt_us) against tshark's wire time stamps of the
// same probes, matched by sequence number (an answer acknowledges SYN + 1).
#pragma once

#include <string>

namespace labbench {

// server: the far end's address; port: a closed port there (the kernel resets).
void delayTable(const std::string& cli, const std::string& adapter, const std::string& server, int port);

}  // namespace labbench
