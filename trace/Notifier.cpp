#include "trace/Notifier.h"

#include <cstdio>
#include <mutex>

namespace {

// Guards only the swap; the call itself runs outside the lock, since it blocks
// until the user answers.
std::mutex notifierMutex;
UserNotifier& installedNotifier() {
    static UserNotifier notifier;
    return notifier;
}

}  // namespace

void setUserNotifier(UserNotifier notifier) {
    std::lock_guard lock(notifierMutex);
    installedNotifier() = std::move(notifier);
}

void notifyUser(const std::string& text) {
    UserNotifier notifier;
    {
        std::lock_guard lock(notifierMutex);
        notifier = installedNotifier();
    }
    if (notifier)
        notifier(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}
