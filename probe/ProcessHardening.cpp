#include "probe/ProcessHardening.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "net/TextHelpers.h"

namespace probe {
namespace {

constexpr unsigned kNetRawBit = 1u << CAP_NET_RAW;  // CAP_NET_RAW (13) lies in the first 32-bit word

std::string failure(const char* what) { return formatString("%s: %s", what, std::strerror(errno)); }

struct CapabilitySets {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

std::string clearAmbient() {
    // EINVAL: a kernel without ambient capabilities has none to clear.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return failure("PR_CAP_AMBIENT_CLEAR_ALL");
    return {};
}

}  // namespace

std::string hardenProcess() {
    // Resolver, capture library and C library all read variables; none of them
    // may be steered by whoever started us.
    if (::clearenv() != 0) return "clearenv failed";

    // A front end that went away must end the run through a failed write, not kill
    // the helper half-way through a frame.
    std::signal(SIGPIPE, SIG_IGN);

    // The whole bounding set, CAP_NET_RAW included: it limits only what a later
    // exec could gain, never what this process holds. Dropping needs CAP_SETPCAP,
    // which a file-capability start does not have (EPERM; with no_new_privs below
    // an exec gains nothing anyway); a start by root clears it.
    for (int cap = 0; cap < 64; ++cap) {
        const int present = ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
        if (present < 0) break;  // past the kernel's last capability
        if (present == 1 && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM)
            return failure("PR_CAPBSET_DROP");
    }
    if (auto problem = clearAmbient(); !problem.empty()) return problem;

    CapabilitySets sets;
    if (::syscall(SYS_capget, &sets.header, sets.data) != 0) return failure("capget");
    const unsigned keep = sets.data[0].permitted & kNetRawBit;
    for (auto& word : sets.data) word = {};
    sets.data[0].permitted = keep;
    if (::syscall(SYS_capset, &sets.header, sets.data) != 0) return failure("capset");

    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failure("PR_SET_NO_NEW_PRIVS");
    // The kernel already does this for a file-capability start; a start by root
    // (tests, a root user) gets the same protection from the invoking user's tools.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return failure("PR_SET_DUMPABLE");
    return {};
}

std::string raiseNetRaw() {
    CapabilitySets sets;
    if (::syscall(SYS_capget, &sets.header, sets.data) != 0) return failure("capget");
    sets.data[0].effective = sets.data[0].permitted & kNetRawBit;
    if (::syscall(SYS_capset, &sets.header, sets.data) != 0) return failure("capset");
    return {};
}

std::string dropAllCapabilities() {
    if (auto problem = clearAmbient(); !problem.empty()) return problem;
    CapabilitySets sets;
    if (::syscall(SYS_capset, &sets.header, sets.data) != 0) return failure("capset");
    CapabilitySets left;
    if (::syscall(SYS_capget, &left.header, left.data) != 0) return failure("capget");
    for (const auto& word : left.data)
        if (word.effective != 0 || word.permitted != 0 || word.inheritable != 0)
            return "capget: capabilities are left after capset";
    return {};
}

}  // namespace probe
