#include "cli/WatchPlan.h"

#include <arpa/inet.h>

#include "cli/CliArguments.h"
#include "cli/OptionChecks.h"

namespace cli {

namespace {

bool isLiteral(const std::string& address) {
    in6_addr six{};
    in_addr four{};
    return ::inet_pton(AF_INET, address.c_str(), &four) == 1 || ::inet_pton(AF_INET6, address.c_str(), &six) == 1;
}

std::uint16_t listenPort(const std::string& text, const std::string& whole) {
    if (!isNumber(text) || text.size() > 5 || std::stoi(text) > 65535)
        throw UsageError("--listen: '" + whole + "': the port must be a number from 0 to 65535");
    return static_cast<std::uint16_t>(std::stoi(text));
}

}  // namespace

ListenAddress parseListenAddress(const std::string& text) {
    ListenAddress listen;
    if (text.empty()) throw UsageError("--listen needs ADDR:PORT or PORT");
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            throw UsageError("--listen: '" + text + "': write an IPv6 address as [ADDR]:PORT");
        listen.address = text.substr(1, close - 1);
        listen.port = listenPort(text.substr(close + 2), text);
    } else if (const std::size_t colon = text.rfind(':'); colon == std::string::npos) {
        listen.address = "127.0.0.1";
        listen.port = listenPort(text, text);
    } else {
        if (text.find(':') != colon) throw UsageError("--listen: '" + text + "': write an IPv6 address as [ADDR]:PORT");
        listen.address = text.substr(0, colon);
        listen.port = listenPort(text.substr(colon + 1), text);
    }
    if (!isLiteral(listen.address))
        throw UsageError("--listen: '" + listen.address + "' is not an IPv4 or IPv6 address of this machine");
    return listen;
}

std::vector<std::string> splitCommandWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (const char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
            else word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote) throw UsageError("--exec: a quote is not closed in '" + text + "'");
    if (inWord) words.push_back(word);
    if (words.empty()) throw UsageError("--exec needs a command");
    return words;
}

}  // namespace cli
