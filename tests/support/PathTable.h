// The scripted network paths of tests/files/paths/*.txt, as data: hops, who
// answers, which answers are lost and after how long. The engine, command-line
// and window tests all read them (see tests/files/paths/README.md).
//
//   for (const PathPlan& path : loadPaths(TOLVANE_TEST_PATHS)) { ... path.destination ... }
#pragma once

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace pathtable {

enum class Answer { Open, Closed, Silent, Unreachable, Redirect };

struct Responder {
    std::string address;          // dotted IPv4; empty for a router that never answers
    std::uint32_t rttMs = 0;
    std::set<unsigned> lost;      // the probes (counted from 1 as they reach it) whose answer is lost
};

struct PathPlan {
    std::string name;              // the file's name without .txt
    Responder destination;
    Answer answer = Answer::Open;
    std::vector<Responder> hops;   // hops[0] answers TTL 1
};

// A path that cannot be read says where: "lossy.txt:3: unknown answer 'opn'".
struct PathError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

PathPlan parsePath(const std::string& name, const std::string& text);
// Every *.txt of the folder, sorted by name. Throws PathError.
std::vector<PathPlan> loadPaths(const std::string& folder);

const char* answerName(Answer answer);

}  // namespace pathtable
