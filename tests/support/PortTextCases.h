// One table of port texts for the add-server dialog (through the real dialog in
// the server list view) and for tolvane-cli (through the real program): both
// must give the same port, or the same refusal.
#pragma once

namespace porttext_cases {

// The well-known list both sides read: lower-case keys as the shipped list has
// them, and one upper-case key.
inline constexpr const char* kWellKnownList = "lab-svc         4711/tcp   Lab service\n"
                                              "LABSVC          4712/tcp   Upper-case key\n"
                                              "http            80/tcp     World Wide Web\n";

struct Case {
    const char* text;     // the port field, or the text after the target's colon
    int port;             // the port it names; -1: refused
    const char* problem;  // the start of the refusal's reason
};

inline constexpr Case kCases[] = {
    {"8080", 8080, ""},
    {" 443 ", 443, ""},
    {"65535", 65535, ""},
    {"https", 443, ""},  // the system's service database, any case
    {"HTTPS", 443, ""},
    {"Ssh", 22, ""},
    {"lab-svc", 4711, ""},  // the catalogue, any case
    {"LAB-SVC", 4711, ""},
    {"labsvc", 4712, ""},
    {"https   [ 443 ]", 443, ""},  // a suggestion line
    {"nosuch   [ 4999 ]", 4999, ""},
    {"0", -1, "Port 0 is not a port"},
    {"70000", -1, "\"70000\" is beyond the last port"},
    {"-1", -1, "\"-1\" is neither a port number nor a known service name"},
    {"abc", -1, "\"abc\" is neither a port number nor a known service name"},
    {"80abc", -1, "\"80abc\" is neither"},
};

// What every refusal adds: the forms that are understood.
inline constexpr const char* kFormsHint = "a number from 1 to 65535, a service name such as \"https\"";

}  // namespace porttext_cases
