#include "results/CsvWriter.h"

#include <string_view>

namespace results {

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        std::string f = fields[i];
        if (!f.empty() && std::string_view("=+-@\t\r").find(f.front()) != std::string_view::npos) f.insert(0, 1, '\'');
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            line += f;
            continue;
        }
        line += '"';
        for (char ch : f) {
            if (ch == '"') line += '"';
            line += ch;
        }
        line += '"';
    }
    return line + "\r\n";
}

std::string tabLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += '\t';
        for (char ch : fields[i]) line += (ch == '\t' || ch == '\n' || ch == '\r') ? ' ' : ch;
    }
    return line + "\n";
}

}  // namespace results
