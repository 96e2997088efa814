#include "probeprotocol/LineFields.h"
#include "probeprotocol/ProbeProtocol.h"

namespace probe {

std::string icmpBudgetLine(std::uint32_t ttl, const net::InetAddress& router, const IcmpBudget& budget) {
    return "hopIcmpBudget " + number(ttl) + ' ' + encodeAddress(router) + (budget.answered ? " 1" : " 0") +
           (budget.limited ? " 1 " : " 0 ") + number(static_cast<std::uint32_t>(budget.rate * 1000 + 0.5)) + ' ' +
           number(budget.burst) + ' ' + number(budget.probes) + ' ' + number(budget.answers) +
           (budget.destination ? " 1" : " 0");
}

void dispatchIcmpBudgetLine(const std::vector<std::string_view>& f, ITraceOutput& sink) {
    expectFieldCount(f, 10);
    const auto ttl = decodeNumber(f[1], 255);
    const auto router = decodeAddress(f[2]);
    IcmpBudget budget;
    budget.answered = decodeFlag(f[3]);
    budget.limited = decodeFlag(f[4]);
    budget.rate = decodeNumber(f[5], 0xFFFFFFFFu) / 1000.0;
    budget.burst = decodeNumber(f[6], 0xFFFFFFFFu);
    budget.probes = decodeNumber(f[7], kIcmpBudgetMaxProbes);
    budget.answers = decodeNumber(f[8], budget.probes);
    budget.destination = decodeFlag(f[9]);
    // Of a router that kept up: the probes lost on the way.
    if (budget.answered && !budget.limited && budget.probes > 0)
        budget.lossPercent = 100.0 * (budget.probes - budget.answers) / budget.probes;
    sink.hopIcmpBudget(ttl, router, budget);
}

}  // namespace probe
