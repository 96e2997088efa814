// A one-line progress note on standard error while a long run goes on, shown
// only when standard error is a terminal that takes escape sequences (scripts,
// pipes and TERM=dumb never see it). The line is wiped before anything else is
// printed, so results stay clean.
#pragma once

#include <string>

namespace cli {

class Progress {
public:
    Progress();
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void show(const std::string& text);
    void clear();

    // True when fd is a terminal and TERM names one that takes escape
    // sequences: not "dumb", not unset (an editor's shell buffer, a serial console).
    static bool takesEscapes(int fd);

private:
    bool enabled_;
    bool shown_ = false;
};

}  // namespace cli
