// Lines of comma-separated values as spreadsheets and Python's csv module read
// them: fields that hold a comma, a quote or a line break are quoted, quotes
// doubled, lines end in CRLF. A field that a spreadsheet would take for a
// formula (one that begins with =, +, -, @, a tab or a carriage return, such as
// a server named "=cmd()") gets a leading apostrophe, so it shows as text.
#pragma once

#include <string>
#include <vector>

namespace results {

std::string csvLine(const std::vector<std::string>& fields);

// Tab-separated text for the clipboard: tabs and line breaks inside a field become spaces.
std::string tabLine(const std::vector<std::string>& fields);

}  // namespace results
