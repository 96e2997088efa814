#include "probeclient/ProbeHelperSession.h"

#include <algorithm>

#include "net/AddressRules.h"
#include "probeclient/HelperConversation.h"
#include "probeclient/ProbeHelperRunner.h"
#include "probeclient/TaggedRun.h"
#include "trace/TraceRun.h"

namespace {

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

ProbeHelperSession::ProbeHelperSession() : ProbeHelperSession(findProbeHelper(), kQuietEnd, kRunsPerHelper) {}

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
