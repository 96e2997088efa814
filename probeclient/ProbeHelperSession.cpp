#include "probeclient/ProbeHelperSession.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/AddressRules.h"
#include "net/TextHelpers.h"
#include "probeclient/HelperProcess.h"
#include "probeclient/ProbeHelperRunner.h"
#include "probeprotocol/LineReader.h"
#include "probeprotocol/ProbeProtocol.h"
#include "trace/NullTraceOutput.h"
#include "trace/TraceRun.h"

namespace {

using Clock = std::chrono::steady_clock;

// As for a lone helper (ProbeHelperRunner.cpp): the grace of a stop and of the
// exit, how often a sink without a stop descriptor is looked at, and the
// silence after which a helper whose run has begun is taken for stuck.
constexpr int kStopGraceMs = 5000;
constexpr int kStopLookMs = 20;
constexpr int kExitGraceMs = 3000;
constexpr std::uint32_t kSilentProbes = 10;
constexpr std::uint32_t kSilenceSlackMs = 5000;
constexpr int kExitRefused = 2;
constexpr int kExitFailed = 3;

// What the reader has for one run: its lines, and the helper's end.
struct PendingRun {
    PendingRun() : wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~PendingRun() {
        if (wake >= 0) ::close(wake);
    }
    void signal() const {
        const std::uint64_t one = 1;
        if (wake >= 0) (void)!::write(wake, &one, sizeof one);
    }
    void drain() const {
        std::uint64_t n;
        if (wake >= 0) (void)!::read(wake, &n, sizeof n);
    }
    int wake;
    std::mutex mutex;  // guards what follows: the reader fills it, the run empties it
    std::deque<std::string> lines;  // without their tag
    bool gone = false;              // the helper ended before this run did
    std::string goneProblem;
    bool goneQuietly = false;       // the helper's own "failed": no message in the walk
};

}  // namespace

// One helper process in its session form and the thread that reads it.
class HelperConversation : public std::enable_shared_from_this<HelperConversation> {
public:
    explicit HelperConversation(std::chrono::milliseconds idle) : idle_(idle) {}

    bool start(const std::string& path, std::string& error) {
        if (!process_.start(path, error)) return false;
        pid_ = process_.pid();
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            error = std::strerror(errno);
            return false;
        }
        wakeRead_ = ends[0];
        wakeWrite_ = ends[1];
        process_.sendLine(std::string(probe::kSessionLine));
        lastActive_ = Clock::now();
        std::thread([self = shared_from_this()] { self->read(); }).detach();
        return true;
    }

    ~HelperConversation() {
        for (const int fd : {wakeRead_, wakeWrite_})
            if (fd >= 0) ::close(fd);
    }

    // A tag and its pending lines; null once the helper is ending.
    std::pair<probe::Tag, std::shared_ptr<PendingRun>> open() {
        std::lock_guard lock(mutex_);
        if (ending_) return {0, nullptr};
        const probe::Tag tag = nextTag_++;
        auto run = std::make_shared<PendingRun>();
        runs_[tag] = run;
        return {tag, run};
    }

    void send(probe::Tag tag, std::string_view line) {
        std::lock_guard lock(sendMutex_);
        process_.sendLine(probe::taggedLine(tag, line));
    }

    void close(probe::Tag tag) {
        {
            std::lock_guard lock(mutex_);
            runs_.erase(tag);
            lastActive_ = Clock::now();
        }
        wakeReader();
    }

    // Ends the helper for a problem that every run on it shares: the reader,
    // which alone reaps it, kills it.
    void fail(std::string problem) {
        {
            std::lock_guard lock(mutex_);
            if (!problem_) problem_ = std::move(problem);
            ending_ = true;
        }
        wakeReader();
    }

    // No further run: the helper's input ends once the runs under way have
    // ended (retire), or at once (end), and the helper with it.
    void retire() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wakeReader();
    }
    void end() {
        {
            std::lock_guard lock(mutex_);
            ending_ = closeNow_ = true;
        }
        wakeReader();
    }

    bool ending() {
        std::lock_guard lock(mutex_);
        return ending_;
    }

    std::size_t runsUnderWay() {
        std::lock_guard lock(mutex_);
        return runs_.size();
    }

    void waitUntilReaped() {
        std::unique_lock lock(mutex_);
        reapedChanged_.wait(lock, [this] { return reaped_; });
    }

    int pid() const { return pid_; }

private:
    void wakeReader() {
        const char one = 1;
        (void)!::write(wakeWrite_, &one, 1);
    }

    // The reader thread: lines to their runs until the helper's output ends,
    // then the helper's exit, which every run still open shares.
    void read() {
        probe::LineReader in(process_.fd(), probe::kMaxLineLength);
        bool inputClosed = false;
        std::optional<std::string> problem;
        for (;;) {
            int timeout = -1;
            {
                std::lock_guard lock(mutex_);
                if (!inputClosed && (closeNow_ || runs_.empty())) {
                    const auto quietFor = Clock::now() - lastActive_;
                    if (closeNow_ || ending_ || quietFor >= idle_) {
                        ending_ = true;
                        // The helper sees its input end, closes its capture and exits.
                        ::shutdown(process_.fd(), SHUT_WR);
                        inputClosed = true;
                    } else {
                        timeout = static_cast<int>(
                            std::chrono::ceil<std::chrono::milliseconds>(idle_ - quietFor).count());
                    }
                }
            }
            pollfd p[2] = {{process_.fd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            const int ready = ::poll(p, 2, timeout);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) {
                problem = formatString("tolvane-probe could not be read: %s", std::strerror(errno));
                break;
            }
            if (p[1].revents & POLLIN) {
                char buffer[64];
                while (::read(wakeRead_, buffer, sizeof buffer) > 0) {
                }
                std::lock_guard lock(mutex_);
                if (problem_) break;
            }
            if ((p[0].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
            auto result = in.readSome();
            if (result == probe::LineReader::ReadResult::Error && errno == ECONNRESET)
                result = probe::LineReader::ReadResult::EndOfFile;
            if (result == probe::LineReader::ReadResult::Error) {
                problem = formatString("tolvane-probe could not be read: %s", std::strerror(errno));
                break;
            }
            std::string line;
            while (!problem && in.takeLine(line)) problem = handle(line);
            if (problem) break;
            if (in.overlong()) {
                problem = "tolvane-probe sent an overlong line";
                break;
            }
            if (result == probe::LineReader::ReadResult::EndOfFile) {
                if (in.hasPartialLine()) problem = "tolvane-probe ended in the middle of a line";
                break;
            }
        }
        finish(problem);
    }

    std::optional<std::string> handle(const std::string& line) {
        try {
            const probe::TaggedLine tagged = probe::splitTaggedLine(line);
            if (tagged.tagged) return toRun(tagged);
            const probe::HelperLine whole = probe::dispatchLine(tagged.rest, nobody_);
            if (whole.kind == probe::HelperLineKind::Refused) refused_ = whole.text;
            else if (whole.kind == probe::HelperLineKind::Failed) failed_ = whole.text;
            else return formatString("tolvane-probe sent a line of no request ('%s')", line.substr(0, 40).c_str());
            return std::nullopt;
        } catch (const probe::ProtocolError& e) {
            return formatString("tolvane-probe sent an unreadable line (%s)", e.what());
        }
    }

    std::optional<std::string> toRun(const probe::TaggedLine& tagged) {
        std::lock_guard lock(mutex_);
        const auto found = runs_.find(tagged.tag);
        if (found == runs_.end()) return std::string("tolvane-probe reported for a request it was not given");
        PendingRun& run = *found->second;
        std::lock_guard runLock(run.mutex);
        run.lines.emplace_back(tagged.rest);
        run.signal();
        return std::nullopt;
    }

    void finish(std::optional<std::string> problem) {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            if (problem_) problem = problem_;
        }
        if (problem) process_.kill();
        {
            std::lock_guard lock(sendMutex_);
            process_.closeChannel();
        }
        {
            std::lock_guard lock(mutex_);
            if (!problem && runs_.empty()) {
                // Its output ended with no run left on it: what remains is the
                // kernel closing its capture, and nobody waits for that.
                process_.reapAside(kExitGraceMs);
                reaped_ = true;
                reapedChanged_.notify_all();
                return;
            }
        }
        bool killed = false;
        const int status = process_.reap(kExitGraceMs, &killed);
        bool quiet = false;
        if (!problem && killed) problem = "tolvane-probe did not exit and was killed";
        if (!problem) {
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (refused_ && code == kExitRefused) problem = "tolvane-probe refused the request: " + *refused_;
            else if (failed_ && code == kExitFailed) {
                problem = *failed_;
                quiet = true;
            } else {
                problem = "tolvane-probe " + describeWaitStatus(status);
            }
        }
        std::lock_guard lock(mutex_);
        for (auto& [tag, run] : runs_) {
            std::lock_guard runLock(run->mutex);
            run->gone = true;
            run->goneProblem = *problem;
            run->goneQuietly = quiet;
            run->signal();
        }
        reaped_ = true;
        reapedChanged_.notify_all();
    }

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

namespace {

// One run's side of the conversation, on the run's own thread: its lines to
// its sink, its stop and acknowledgements to the helper.
class TaggedRun {
public:
    enum class End { Ended, Deferred };

    TaggedRun(HelperConversation& conversation, probe::Tag tag, PendingRun& pending, ITraceOutput& output,
              std::uint32_t probeTimeoutMs)
        : conversation_(conversation),
          tag_(tag),
          pending_(pending),
          output_(output),
          silenceLimit_(std::chrono::milliseconds(std::int64_t{kSilentProbes} * probeTimeoutMs + kSilenceSlackMs)) {}

    // Returns how the helper ended the run; throws TraceRunFailure.
    End exchange() {
        bool stopping = false;  // a stop sent and its grace running
        Clock::time_point stopDeadline{};
        Clock::time_point lastHeard = Clock::now();
        for (;;) {
            if (!stopSent_ && output_.isStopRequested()) {
                stopSent_ = true;
                conversation_.send(tag_, probe::kStopLine);
                stopDeadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
                stopping = true;
            }
            std::deque<std::string> lines;
            std::optional<std::string> gone;
            bool quietly = false;
            {
                std::lock_guard lock(pending_.mutex);
                pending_.drain();
                lines.swap(pending_.lines);
                if (lines.empty() && pending_.gone) {
                    gone = pending_.goneProblem;
                    quietly = pending_.goneQuietly;
                }
            }
            for (const std::string& line : lines) {
                if (auto end = handle(line)) return *end;
                lastHeard = Clock::now();
            }
            if (gone) fail(*gone, quietly);
            if (!lines.empty()) continue;
            if (!killAsked_ && stopping && Clock::now() >= stopDeadline) killHelper("tolvane-probe did not stop and was killed");
            if (!killAsked_ && runBegun_ && Clock::now() - lastHeard >= silenceLimit_)
                killHelper(formatString("tolvane-probe reported nothing for %lld ms and was killed",
                                        static_cast<long long>(silenceLimit_.count())));
            const auto msUntil = [](Clock::time_point t) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count() + 1;
            };
            long long timeout = 1 << 30;
            // Once the helper is being killed, only its end is awaited.
            if (killAsked_) timeout = 1 << 30;
            else if (stopping) timeout = msUntil(stopDeadline);
            else if (runBegun_) timeout = msUntil(lastHeard + silenceLimit_);
            if (!stopSent_ && output_.stopDescriptor() < 0) timeout = std::min<long long>(timeout, kStopLookMs);
            pollfd p[2] = {{pending_.wake, POLLIN, 0}, {stopSent_ ? -1 : output_.stopDescriptor(), POLLIN, 0}};
            (void)::poll(p, 2, static_cast<int>(std::clamp<long long>(timeout, 1, 1 << 30)));
        }
    }

private:
    std::optional<End> handle(const std::string& line) {
        if (line == probe::kEndedWord) {
            if (refused_) throw TraceRunFailure("tolvane-probe refused the request: " + *refused_);
            if (failed_) throw TraceRunFailure(*failed_);
            // A walk may end without traceFinished (a capture that could not open): as a lone run's.
            return End::Ended;
        }
        if (line == probe::kDeferredWord) {
            if (runBegun_) {
                killHelper("tolvane-probe handed back a request it had begun");
                fail("tolvane-probe handed back a request it had begun", false);
            }
            deferred_ = true;
            return std::nullopt;
        }
        if (deferred_) {
            // "ended" follows "deferred" and nothing else.
            killHelper("tolvane-probe reported for a request it had handed back");
            fail("tolvane-probe reported for a request it had handed back", false);
        }
        probe::HelperLine decoded;
        try {
            decoded = probe::dispatchLine(line, output_);
        } catch (const probe::ProtocolError& e) {
            const std::string problem = formatString("tolvane-probe sent an unreadable line (%s)", e.what());
            killHelper(problem);
            fail(problem, false);
        }
        switch (decoded.kind) {
            case probe::HelperLineKind::TraceStarted: walkOpen_ = runBegun_ = true; break;
            case probe::HelperLineKind::TraceFinished: walkOpen_ = false; break;
            case probe::HelperLineKind::Notify:
                output_.userMessage(decoded.text);
                conversation_.send(tag_, probe::kAckLine);
                break;
            case probe::HelperLineKind::Failed: failed_ = decoded.text; break;
            case probe::HelperLineKind::Refused: refused_ = decoded.text; break;
            default: break;
        }
        return std::nullopt;
    }

public:
    bool deferred() const { return deferred_; }

private:
    void killHelper(std::string problem) {
        killAsked_ = true;
        conversation_.fail(std::move(problem));
    }

    [[noreturn]] void fail(const std::string& problem, bool quietly) {
        if (walkOpen_ && !quietly) output_.hopProblem(net::InetAddress(), problem, ProbeProblem{-1, -1, problem});
        throw TraceRunFailure(problem);
    }

    HelperConversation& conversation_;
    const probe::Tag tag_;
    PendingRun& pending_;
    ITraceOutput& output_;
    const std::chrono::milliseconds silenceLimit_;
    bool stopSent_ = false;
    bool runBegun_ = false;
    bool walkOpen_ = false;
    bool deferred_ = false;
    bool killAsked_ = false;
    std::optional<std::string> failed_;
    std::optional<std::string> refused_;
};

class SessionRunner : public TraceRunner {
public:
    explicit SessionRunner(ProbeHelperSession& session) : session_(session) {}
    void run(TraceRequest& request, ITraceOutput& output) override { session_.run(request, output); }

private:
    ProbeHelperSession& session_;
};

}  // namespace

struct ProbeHelperSession::Opened {
    std::shared_ptr<HelperConversation> conversation;
    probe::Tag tag = 0;
    std::shared_ptr<PendingRun> pending;
};

ProbeHelperSession::ProbeHelperSession() : ProbeHelperSession(findProbeHelper()) {}

ProbeHelperSession::ProbeHelperSession(std::string helperPath, std::chrono::milliseconds idle,
                                       std::size_t runsPerHelper)
    : helperPath_(std::move(helperPath)), idle_(idle), runsPerHelper_(std::max<std::size_t>(runsPerHelper, 1)) {}

ProbeHelperSession::~ProbeHelperSession() {
    std::vector<std::shared_ptr<HelperConversation>> last;
    {
        std::lock_guard lock(mutex_);
        last.swap(helpers_);
    }
    for (const auto& h : last) h->end();
    for (const auto& h : last) h->waitUntilReaped();
}

std::unique_ptr<TraceRunner> ProbeHelperSession::makeRunner() { return std::make_unique<SessionRunner>(*this); }

std::vector<int> ProbeHelperSession::helperPids() {
    std::lock_guard lock(mutex_);
    std::vector<int> pids;
    for (const auto& h : helpers_)
        if (!h->ending()) pids.push_back(h->pid());
    return pids;
}

ProbeHelperSession::Opened ProbeHelperSession::open() {
    std::lock_guard lock(mutex_);
    // Helpers that ended (quiet, failed, gone) are forgotten; their readers finish on their own.
    std::erase_if(helpers_, [](const auto& h) { return h->ending(); });
    for (const auto& h : helpers_) {
        if (h->runsUnderWay() >= runsPerHelper_) continue;
        auto [tag, pending] = h->open();
        if (pending) return {h, tag, pending};
    }
    auto fresh = std::make_shared<HelperConversation>(idle_);
    // Its first run is in place before its reader starts: a helper that ends at
    // once (one too many for its user) ends that run with its reason.
    auto [tag, pending] = fresh->open();
    std::string error;
    if (!fresh->start(helperPath_, error))
        throw TraceRunFailure("tolvane-probe could not be started (" + helperPath_ + "): " + error);
    helpers_.push_back(fresh);
    return {fresh, tag, pending};
}

void ProbeHelperSession::run(TraceRequest& request, ITraceOutput& output) {
    // As for a lone helper: names are resolved here, the helper takes numbers only.
    const net::InetAddress destination = resolveDestination(request);
    if (auto problem = net::destinationProblemOnThisHost(destination, !request.interfaceName.empty()))
        throw TraceRunFailure(*problem);
    TraceRequest sent = request;
    sent.host = destination.toString();

    // A helper that hands the request back cannot serve it (its capture does not
    // reach the destination, or its send budget runs low): it takes no further
    // run, and a fresh one gets the request. One that hands it back too gets
    // the request in the single form.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Opened opened = open();
        HelperConversation& conversation = *opened.conversation;
        struct Closer {
            HelperConversation& c;
            probe::Tag t;
            ~Closer() { c.close(t); }
        } closer{conversation, opened.tag};
        conversation.send(opened.tag, probe::encodeRequest(sent));
        TaggedRun run(conversation, opened.tag, *opened.pending, output, request.timeoutMs);
        if (run.exchange() == TaggedRun::End::Ended && !run.deferred()) return;
        conversation.retire();
    }
    ProbeHelperRunner(helperPath_).run(request, output);
}
