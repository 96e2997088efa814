// Text for a terminal: names and reasons come from files, the resolver and the
// network, and a control byte among them (an ESC that starts a terminal
// command, a carriage return that hides what came before) must not reach the
// terminal raw. Each is shown as \xHH; C1 controls (U+0080 to U+009F, which
// some terminals obey too) as \u00HH. Everything else, UTF-8 included, stays.
//
//   std::puts(terminalText(line).c_str());
#pragma once

#include <string>
#include <string_view>

namespace cli {

std::string terminalText(std::string_view text);

}  // namespace cli
