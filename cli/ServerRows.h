// A server row of the command line (a target of test, a row of a list) and
// its output forms: the text table with the window's column titles, the JSON
// document's servers, the CSV, and the statistics table of watched rounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "results/ProbeRecord.h"
#include "results/ServerDocument.h"
#include "results/ServerRow.h"
#include "servers/CTCPService.h"

namespace cli {

// One server: its cells as the list window shows them, and what its test found.
struct ServerLine {
    bool checked = true;
    std::string name;
    std::string host;      // what the test resolves: the name itself
    std::uint16_t port = 0;  // the target's port (0: none given); list rows take theirs from the cell
    results::ServerCells cells;
    std::optional<std::int64_t> meanMs;  // mean of the answered probes
    std::vector<results::ProbeRecord> probes;
    std::optional<std::string> error;  // why no test ran, or why it ended early
    std::optional<results::ServerRow> row;  // every round of the test adds to it
    bool tested = false;                    // a run began (TraceStarted)
    bool stopped = false;                   // Ctrl+C, SIGTERM or SIGHUP stopped its test
    bool unresolved = false;                // its host did not resolve
};

// The rows of an existing list; throws UsageError naming the problem.
std::vector<CTCPService> loadList(const std::string& path);

// A saved row as it stands in its list.
ServerLine lineOf(const CTCPService& s);

// The line as a server document tells it (results::writeServer).
results::ServerRecord serverRecordOf(CliContext& context, const ServerLine& line);

// Text form: a heading and one line per server, with the window's column titles.
class ServerTable {
public:
    // addressWidth: 15 fits dotted IPv4 addresses, 39 every IPv6 text.
    ServerTable(CliContext& context, bool withResults, int addressWidth = 15)
        : c_(context), withResults_(withResults), addressWidth_(addressWidth) {}

    void begin(const std::optional<std::string>& file);
    void add(const ServerLine& line);
    void end();

private:
    std::string columns(const std::string& check, const std::string& name, const std::string& address,
                        const std::string& service, const std::string& port, const std::string& status,
                        const std::string& rtt, const std::string& performance, const std::string& loss) const;
    void addJson(const ServerLine& line);

    CliContext& c_;
    bool withResults_;
    int addressWidth_;
};

// The compact statistics of every line, headed by roundLine.
std::vector<std::string> serverStatisticsTable(const std::vector<ServerLine>& lines, const std::string& roundLine);

// Every line as CSV on standard output.
void writeServerLinesCsv(const std::vector<ServerLine>& lines);

}  // namespace cli
