// The helper's two streams: lines to the front end on standard output, written
// whole and at once, and the front end's "stop" and "ack" lines on standard
// input, read only when the run polls for a stop or waits for an acknowledgement
// (in the session form also its requests, read while the walk runs).
// The end of standard input means the front end is gone: the run stops, so no
// helper outlives the program that started it.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "probeprotocol/LineReader.h"
#include "probeprotocol/ProbeProtocol.h"

namespace probe {

class ControlChannel {
public:
    ControlChannel(int inFd, int outFd);

    // Blocks for the request line, until the request deadline at most; false,
    // with the reason, when there is none.
    bool readRequestLine(std::string& line, std::string& problem);
    // The time by which the whole request (every line of a batch) must have
    // come; without one, readRequestLine waits as long as input stays open.
    void setRequestDeadline(std::chrono::steady_clock::time_point deadline, std::string whatIsLate);
    // One line and its newline in a single write; false once the front end is gone.
    bool writeLine(const std::string& line);
    // Ends the output (the front end reads its end at once), though the process
    // goes on; later lines are not written.
    void closeOutput();
    // Takes in what the front end has sent so far, without waiting.
    void pollControl();
    // Blocks until "ack" (true) or until the front end is gone (false).
    bool waitForAck();
    bool stopRequested() const { return stop_; }
    // Readable when the front end has sent something (or gone): -1 once closed.
    int inputDescriptor() const { return closed_ ? -1 : inFd_; }

    // The session form: every line in is tagged. "stop" and "ack" count for the
    // request of their tag while it is under way (many may be); requests that
    // come meanwhile are queued, and a stop of one still queued takes it out
    // ("TAG ended" at once).
    struct Queued {
        Tag tag = 0;
        std::string request;  // the request line without its tag
    };
    void beginSession() { session_ = true; }
    // The request of this tag is under way: its stop and acknowledgements start afresh.
    void beginRun(Tag tag);
    // It has ended: later lines of its tag have nothing left to do.
    void endRun(Tag tag);
    bool stopRequested(Tag tag) const;
    // Blocks until the run of this tag has its "ack" (true) or the front end is gone (false).
    bool waitForAck(Tag tag);
    // The requests that came so far, without waiting.
    std::deque<Queued> takeQueued();
    // The front end is gone (or spoke out of turn): no further request will come.
    bool closed() const { return closed_; }

private:
    enum class Wait { None, Block };
    void take(Wait wait);
    void handle(const std::string& line);
    bool handleBuffered();  // true when a line was handled

    int inFd_;
    int outFd_;  // -1 once closed
    std::optional<std::chrono::steady_clock::time_point> requestDeadline_;
    std::string lateRequest_;  // the reason readRequestLine gives after the deadline
    LineReader in_;
    bool stop_ = false;
    bool closed_ = false;  // standard input ended or failed
    int acks_ = 0;
    bool session_ = false;
    struct Run {
        bool stop = false;
        int acks = 0;
    };
    std::map<Tag, Run> running_;  // the session's requests under way
    std::deque<Queued> queued_;
};

// The helper's sink: lines out through the channel, stop from the channel.
class HelperOutput : public LineEncodingOutput {
public:
    explicit HelperOutput(ControlChannel& channel);
    bool isStopRequested() override;
    // A line from the front end wakes a waiting read; the stop test then takes it.
    int stopDescriptor() override { return channel_.inputDescriptor(); }

private:
    ControlChannel& channel_;
};

}  // namespace probe
