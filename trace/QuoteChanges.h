// What a router's ICMP quote says was done to the probe before it reached that
// router: the quote is the probe as it arrived there, so every field that
// differs from the probe as sent was changed by a device on the way (a NAT, an
// MSS clamp, a box that strips options or re-marks DSCP). What every router
// changes (TTL or hop limit, checksums) is never compared, and a field the
// quote is too short to hold says nothing.
//
//   AnswerMarks marks = readAnswerMarks(probe, frame.bytes());
//   marks.replyTtl;   // 61: the answer's TTL as it arrived
//   marks.changes;    // {"MSS 1460→1200", "SACK removed"}
//
// Pure functions over (probe as sent, received bytes): nothing outside the
// span is read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trace/ProbePacket.h"

struct AnswerMarks {
    std::int32_t replyTtl = -1;        // the answer's TTL (hop limit) as it arrived; -1 when unread
    std::vector<std::string> changes;  // what the quote shows changed, in header order
};

// The quoted datagram (from its IP header on) against the probe as sent.
std::vector<std::string> quoteChanges(const ProbePacket& probe, std::span<const std::uint8_t> quoted);

// The reply's TTL and, for an ICMP error that quotes the probe, the changes.
AnswerMarks readAnswerMarks(const ProbePacket& probe, std::span<const std::uint8_t> received);

// "cs1", "af21", "ef" or the number for any other code point.
std::string dscpName(std::uint8_t dscp);
// "not-ECT", "ECT(1)", "ECT(0)", "CE".
std::string ecnName(std::uint8_t ecn);
