// Small text rules shared by the server-row and hop-row cells: how a cell's
// number is read back, the fixed texts the rows show, and the two header lines
// (trace window header, status-bar "Connecting to" text). Plain C++, no Qt:
// the windows and tolvane-cli both call these.
#pragma once

#include <cstdint>
#include <string>

namespace results {

// Texts the rows show, exactly as the user sees them.
inline constexpr const char* kOpen = "Open";
inline constexpr const char* kClosed = "Closed";
inline constexpr const char* kTimeout = "Timeout";
inline constexpr const char* kError = "Error";
inline constexpr const char* kNoTime = "*";               // server row time cell after a timeout
inline constexpr const char* kHopNoTime = "  *  ";        // hop row time cell after an engine message
inline constexpr const char* kChangingRouter = "**";      // hop answered by more than one router
inline constexpr const char* kRequestTimedOut = "Request timed out.";
inline constexpr const char* kReachedOpen = "Destination reached, port open.";
inline constexpr const char* kReachedClosed = "Destination reached, port closed.";
inline constexpr const char* kStoppedByUser = "*** Trace stopped by user ***";

// The leading decimal integer of a cell text as the standard text-to-integer
// conversion reads it: optional blanks and sign, then digits; 0 when there are
// none ("*", "  *  ", ""). Values beyond the range of long are clamped.
long leadingInteger(const std::string& text);

// "%2d " of a zero-based hop index + 1: " 1 ", " 2 ", …, "10 ".
std::string hopNumberText(std::int32_t hopIndex);

// "Tracing route to NAME [ADDRESS] on port PORT [SERVICE]" — the port before the
// service; a bracket whose text is empty is left out.
std::string traceHeaderText(const std::string& name, const std::string& address, const std::string& port,
                            const std::string& service);

// Status-bar text while a port test runs: "Connecting to NAME on port [PORT]".
std::string connectingText(const std::string& name, const std::string& port);

}  // namespace results
