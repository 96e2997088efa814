#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/Socket.h"
#include "net/SocketException.h"

using net::InetAddress;
using net::Socket;
using net::SocketException;

TEST(SocketErrors, TableTexts) {
    struct Case {
        int code;
        const char* text;
    };
    for (const Case& c : {Case{10061, "Connection refused"}, Case{10022, "Invalid argument"},
                          Case{11001, "Host not found"}, Case{11004, "No host data of that type was found"},
                          Case{10101, "Graceful shutdown in progress"}, Case{0, "Invalid Error Code"},
                          Case{10000, "Invalid Error Code"}, Case{-1, "Invalid Error Code"}}) {
        EXPECT_STREQ(net::errorText(c.code), c.text) << c.code;
    }
}

TEST(SocketErrors, ErrnoAndResolverCodesMapOntoTheTable) {
    EXPECT_EQ(net::codeFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(net::codeFromErrno(EINVAL), 10022);
    EXPECT_EQ(net::codeFromErrno(EHOSTUNREACH), 10065);
    EXPECT_EQ(net::codeFromResolverError(EAI_NONAME, 0), 11001);
    EXPECT_EQ(net::codeFromResolverError(EAI_NODATA, 0), 11004);
    EXPECT_EQ(net::codeFromResolverError(EAI_SYSTEM, ECONNREFUSED), 10061);
}

TEST(SocketErrors, MessageJoinsContextAndText) {
    SocketException e("Socket::connect", 10061);
    EXPECT_STREQ(e.what(), "Socket::connect: Connection refused");
    EXPECT_EQ(e.code, 10061);
    EXPECT_STREQ(e.context, "Socket::connect");
}

TEST(Socket, RefusedConnectNamesTheOperation) {
    // A port on loopback with no listener: bind one, learn its number, close it.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(probe);

    Socket s(SOCK_STREAM, 0);
    try {
        s.connect(InetAddress(a));
        FAIL() << "connect succeeded";
    } catch (const SocketException& e) {
        EXPECT_STREQ(e.what(), "Socket::connect: Connection refused");
    }
    EXPECT_EQ(s.getRemoteAddress().getAddress(), 0u);
}

TEST(Socket, ConnectedDatagramSocketLearnsTheLocalAddress) {
    Socket s(SOCK_DGRAM, 0);
    const InetAddress remote(0x7F000001u, 10);
    s.connect(remote);
    EXPECT_NE(s.getLocalAddress().getAddress(), 0u);
    EXPECT_EQ(s.getRemoteAddress().getAddress(), remote.getAddress());
    EXPECT_EQ(s.getRemoteAddress().getPort(), 10);
}

TEST(Socket, CloseIsIdempotent) {
    Socket s(SOCK_DGRAM, 0);
    EXPECT_TRUE(s.isOpen());
    s.close();
    EXPECT_FALSE(s.isOpen());
    EXPECT_NO_THROW(s.close());
}

TEST(Socket, BadTypeRaisesFromTheConstructor) {
    try {
        Socket s(12345, 0);
        FAIL();
    } catch (const SocketException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Socket::Socket: ", 0), 0u);
    }
}

TEST(SocketLibraryGuard, AsksForTheVersionWord) {
    SocketLibraryGuard guard(2, 0);
    EXPECT_EQ(guard.requestedVersion(), 0x0002);
}
