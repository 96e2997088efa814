// A per-user limit on helpers running at once. tolvane-probe holds CAP_NET_RAW
// for whoever starts it, so one user must not be able to multiply it without
// bound (each holds a capture ring and sends probes).
//
// The helper names itself (the kernel's process name, whatever name it was
// started by: a symbolic link of another name does not escape the count), then
// counts the live processes of its real user that carry that name, itself
// included. Counting after naming makes the limit hold when many start at once:
// of the helpers that run side by side, the last to count sees all of them; at
// worst a burst refuses more than it must, never fewer. Other users' processes
// never count, so no one can use up another user's helpers; a process of the
// same user that calls itself tolvane-probe only narrows that user's own share.
//
//   if (auto problem = helperLimitProblem()) refuse(*problem);   // before the request is read
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace probe {

constexpr std::size_t kMaxHelpersPerUser = 64;
inline constexpr const char* kHelperProcessName = "tolvane-probe";

// The processes under procRoot ("/proc") whose status shows the given name and
// real user and that are not zombies; only those whose comm holds the name have
// their status read. Entries that vanish or cannot be read while counting do
// not count.
std::size_t countProcesses(const std::string& procRoot, std::string_view name, uid_t realUid);

// Names this process and counts; the refusal's text when this helper is one too
// many ("tolvane-probe: too many helpers running for this user (64)"), or when
// it cannot name or count itself.
std::optional<std::string> helperLimitProblem();

}  // namespace probe
