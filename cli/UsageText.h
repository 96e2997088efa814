// The texts around the options in --help: the usage lines as the man page
// writes them, and the footer every --help ends with.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace cli {

// What every --help ends with: how the program reports, where its settings live.
extern const char* const kHelpFooter;

// Usage lines as the man page writes them: CLI11 would show every operand in
// brackets, as if it were optional.
class UsageFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string) const override;
};

}  // namespace cli
