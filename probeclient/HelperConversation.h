// One tolvane-probe in its session form, seen from the front end: the helper
// process, the tags of the runs under way on it, and the reader thread that
// hands each tagged line to its run (PendingRun) and, when the helper ends,
// its end to every run still open. ProbeHelperSession keeps these; a
// TaggedRun is one run's side of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "probeclient/HelperProcess.h"
#include "probeprotocol/ProbeProtocol.h"
#include "trace/NullTraceOutput.h"

// What the reader has for one run: its lines, and the helper's end.
struct PendingRun {
    PendingRun();
    ~PendingRun();
    PendingRun(const PendingRun&) = delete;
    PendingRun& operator=(const PendingRun&) = delete;
    void signal() const;
    void drain() const;

    int wake;
    std::mutex mutex;  // guards what follows: the reader fills it, the run empties it
    std::deque<std::string> lines;  // without their tag
    bool gone = false;              // the helper ended before this run did
    std::string goneProblem;
    bool goneQuietly = false;       // the helper's own "failed": no message in the walk
};

// One helper process in its session form and the thread that reads it.
class HelperConversation : public std::enable_shared_from_this<HelperConversation> {
public:
    using Clock = std::chrono::steady_clock;

    explicit HelperConversation(std::chrono::milliseconds idle) : idle_(idle) {}
    ~HelperConversation();

    bool start(const std::string& path, std::string& error);
    // A tag and its pending lines; null once the helper is ending.
    std::pair<probe::Tag, std::shared_ptr<PendingRun>> open();
    void send(probe::Tag tag, std::string_view line);
    void close(probe::Tag tag);
    // Ends the helper for a problem that every run on it shares: the reader,
    // which alone reaps it, kills it.
    void fail(std::string problem);
    // No further run: the helper's input ends once the runs under way have
    // ended (retire), or at once (end), and the helper with it.
    void retire();
    void end();
    bool ending();
    std::size_t runsUnderWay();
    void waitUntilReaped();
    int pid() const { return pid_; }

private:
    void wakeReader();
    void read();
    std::optional<std::string> handle(const std::string& line);
    std::optional<std::string> toRun(const probe::TaggedLine& tagged);
    void finish(std::optional<std::string> problem);

    const std::chrono::milliseconds idle_;
    HelperProcess process_;
    int pid_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::mutex sendMutex_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable reapedChanged_;
    std::map<probe::Tag, std::shared_ptr<PendingRun>> runs_;
    probe::Tag nextTag_ = 1;
    bool ending_ = false;    // takes no further run
    bool closeNow_ = false;  // its input ends now, runs under way or not
    bool reaped_ = false;
    Clock::time_point lastActive_;
    std::optional<std::string> problem_;
    // Read by the reader thread alone.
    std::optional<std::string> refused_;
    std::optional<std::string> failed_;
    NullTraceOutput nobody_;
};
