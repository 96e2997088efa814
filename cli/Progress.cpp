#include "cli/Progress.h"

#include "cli/TerminalText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace cli {

bool Progress::takesEscapes(int fd) {
    const char* term = std::getenv("TERM");
    return isatty(fd) == 1 && term && *term && std::strcmp(term, "dumb") != 0;
}

Progress::Progress() : enabled_(takesEscapes(STDERR_FILENO)) {}

void Progress::show(const std::string& text) {
    if (!enabled_) return;
    std::fprintf(stderr, "\r\033[K%s", terminalText(text).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear() {
    if (!enabled_ || !shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace cli
