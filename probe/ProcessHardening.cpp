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

}  // namespace

std::string hardenProcess() {
    // Resolver, capture library and C library all read variables; none of them
    // may be steered by whoever started us.
    if (::clearenv() != 0) return "clearenv failed";

    // A front end that went away must end the run through a failed write, not kill
    // the helper half-way through a frame.
    std::signal(SIGPIPE, SIG_IGN);

    // The bounding set first, while CAP_SETPCAP (when run by root) still allows it;
    // without CAP_SETPCAP the set cannot grow back anyway.
    for (int cap = 0; cap < 64; ++cap) {
        if (cap == CAP_NET_RAW) continue;
        const int present = ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
        if (present < 0) break;  // past the kernel's last capability
        if (present == 1 && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM)
            return failure("PR_CAPBSET_DROP");
    }
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return failure("PR_CAP_AMBIENT_CLEAR_ALL");

    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return failure("capget");
    const unsigned keep = data[0].permitted & kNetRawBit;
    for (auto& word : data) word = {};
    data[0].permitted = keep;
    data[0].effective = keep;
    if (::syscall(SYS_capset, &header, data) != 0) return failure("capset");

    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failure("PR_SET_NO_NEW_PRIVS");
    // The kernel already does this for a file-capability start; a start by root
    // (tests, a root user) gets the same protection from the invoking user's tools.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return failure("PR_SET_DUMPABLE");
    return {};
}

}  // namespace probe
