#include "PathTable.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pathtable {

namespace {

const char* const kAnswers[] = {"open", "closed", "silent", "unreachable", "redirect"};

[[noreturn]] void fail(const std::string& where, const std::string& what) { throw PathError(where + ": " + what); }

std::uint32_t number(const std::string& where, const std::string& word) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 9)
        fail(where, "not a number: '" + word + "'");
    return static_cast<std::uint32_t>(std::stoul(word));
}

// "[rtt [lose K,K...]]" after the address.
void readTiming(const std::string& where, std::istringstream& words, Responder& r) {
    std::string word;
    if (words >> word) r.rttMs = number(where, word);
    if (!(words >> word)) return;
    if (word != "lose") fail(where, "expected 'lose', found '" + word + "'");
    std::string list;
    if (!(words >> list)) fail(where, "'lose' needs the probes whose answer is lost");
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) r.lost.insert(number(where, item));
    if (words >> word) fail(where, "unexpected '" + word + "'");
}

}  // namespace

const char* answerName(Answer answer) { return kAnswers[static_cast<int>(answer)]; }

PathPlan parsePath(const std::string& name, const std::string& text) {
    PathPlan path;
    path.name = name;
    bool haveDestination = false;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::string where = name + ".txt:" + std::to_string(number);
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword)) continue;
        Responder r;
        if (!(words >> r.address)) fail(where, "'" + keyword + "' needs an address");
        if (keyword == "destination") {
            if (haveDestination) fail(where, "a second destination");
            std::string answer;
            if (!(words >> answer)) fail(where, "the destination needs its answer");
            const auto found = std::find(std::begin(kAnswers), std::end(kAnswers), answer);
            if (found == std::end(kAnswers)) fail(where, "unknown answer '" + answer + "'");
            path.answer = static_cast<Answer>(found - std::begin(kAnswers));
            readTiming(where, words, r);
            path.destination = r;
            haveDestination = true;
        } else if (keyword == "hop") {
            if (r.address == "-") r.address.clear();
            readTiming(where, words, r);
            path.hops.push_back(r);
        } else {
            fail(where, "unknown line '" + keyword + "'");
        }
    }
    if (!haveDestination) fail(name + ".txt", "no destination");
    return path;
}

std::vector<PathPlan> loadPaths(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    if (error) throw PathError(folder + ": " + error.message());
    std::sort(files.begin(), files.end());
    std::vector<PathPlan> paths;
    for (const auto& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) throw PathError(file.string() + ": cannot be read");
        paths.push_back(parsePath(file.stem().string(), text.str()));
    }
    return paths;
}

}  // namespace pathtable
