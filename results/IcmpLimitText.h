// What a router's measured ICMP budget says, in words for the trace's text.
#pragma once

#include <string>

#include "trace/IcmpBudget.h"

namespace results {

// "ICMP-limited (about 10/s, burst 6)", "answers at least 1000/s, 3 of 60 lost",
// "the destination answered at 1000/s" or "no answer".
std::string icmpLimitText(const IcmpBudget& budget);

// A rate to two significant figures: 1, 9.6, 10, 250, 1000.
std::string roundedRate(double rate);

}  // namespace results
