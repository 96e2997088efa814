// The error type of the socket layer: a Windows-sockets-style code, the failed
// operation ("Socket::connect") and the message "<operation>: <error text>".
#pragma once

#include <exception>
#include <string>

namespace net {

// The table text of a socket error code, or "Invalid Error Code".
const char* errorText(int code);

// Maps errno onto the socket error numbering of errorText (ECONNREFUSED -> 10061).
int codeFromErrno(int err);
// Maps a getaddrinfo/getnameinfo result (EAI_*) onto the same numbering.
int codeFromResolverError(int eaiCode, int savedErrno);

class SocketException : public std::exception {
public:
    SocketException(const char* context, int code);
    ~SocketException() override = default;
    const char* what() const noexcept override { return message.c_str(); }

    int code;
    const char* context;  // a literal naming the operation; not owned
    std::string message;
};

}  // namespace net
