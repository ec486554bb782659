// CONNECT tunnels through Debian's tinyproxy on loopback, and through a scripted proxy for the
// replies tinyproxy will not give.
#include "pp/net/proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "loopback_peer.h"
#include "pp/exceptions.h"
#include "pp/http/authorization.h"
#include "pp/http/http_errors.h"
#include "pp/http/status_line.h"
#include "pp/mem_stream.h"
#include "pp/worker_process.h"

namespace {

// tinyproxy in the foreground on a free port of 127.0.0.1, ended by its pid.
class tinyproxy {
public:
    explicit tinyproxy(bool withAuth) {
        {
            testpeer::listener probe("127.0.0.1");
            m_port = probe.port;
        }
        m_conf = testing::TempDir() + "tinyproxy-" + std::to_string(m_port) + ".conf";
        std::ofstream conf(m_conf);
        conf << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
             << "MaxClients 8\nLogLevel Critical\n";
        if (withAuth) conf << "BasicAuth user secret\n";
        conf.close();
        m_process.program = "tinyproxy";
        m_process.arguments = {"-d", "-c", m_conf};
        m_process.stdoutMode = PP::workerProcess::modePipe;
        m_process.stderrMode = PP::workerProcess::modePipe;
        m_process.start();
        // Ready once it accepts a connection; bounded in tries and time.
        for (int i = 0; i < 200; ++i) {
            try {
                PP::netStream s;
                s.setTimeout(5.0);
                s.connect("127.0.0.1", port(), 0);
                return;
            } catch (const PP::network_error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ADD_FAILURE() << "tinyproxy did not start";
    }
    ~tinyproxy() {
        m_process.stop(true);
        std::remove(m_conf.c_str());
    }
    std::string port() const { return std::to_string(m_port); }

private:
    uint16_t m_port = 0;
    std::string m_conf;
    PP::workerProcess m_process;
};

void roundTrip(PP::netStreamBase& s) {
    s.write("through the tunnel", 18);
    char buf[18];
    ASSERT_EQ(s.read(buf, 18), 18u);
    EXPECT_EQ(std::string(buf, 18), "through the tunnel");
}

TEST(PPProxy, TunnelsThroughTinyproxyWithAndWithoutAuthentication) {
#ifdef _WIN32
    GTEST_SKIP() << "tinyproxy is a Linux program";
#endif
    {
        tinyproxy open(false);
        testpeer::onePeer target("127.0.0.1", testpeer::echo);
        auto s = PP::connectViaProxy("127.0.0.1:" + open.port(), "127.0.0.1", target.port(), 0, 20.0);
        roundTrip(*s);
        testpeer::onePeer target6("::1", testpeer::echo);
        s = PP::connectViaProxy("127.0.0.1:" + open.port(), "::1", target6.port(), 0, 20.0);
        roundTrip(*s);
    }
    tinyproxy guarded(true);
    {
        testpeer::onePeer target("127.0.0.1", testpeer::echo);
        try {
            PP::connectViaProxy("http://127.0.0.1:" + guarded.port(), "127.0.0.1", target.port(), 0, 20.0);
            ADD_FAILURE() << "no challenge without a user";
        } catch (const PP::httpRequestErrors::error& e) {
            EXPECT_EQ(std::string(e.what()), "Proxy Authentication Required (407)");
        }
    }
    testpeer::onePeer target("127.0.0.1", testpeer::echo);
    const std::string proxyUrl = "http://user:secret@127.0.0.1:" + guarded.port();
    auto s = PP::connectViaProxy(proxyUrl, "127.0.0.1", target.port(), 0, 20.0);
    roundTrip(*s);
    EXPECT_EQ(PP::challengeStore::instance().get("127.0.0.1:" + guarded.port()).size(), 1u);
    // A wrong password with the stored challenge is refused, not asked again.
    EXPECT_THROW(
        PP::connectViaProxy("http://user:wrong@127.0.0.1:" + guarded.port(), "127.0.0.1", target.port(), 0, 20.0),
        PP::httpRequestErrors::error);
    EXPECT_THROW(PP::connectViaProxy("socks5://127.0.0.1:1", "h", "1", 0), PP::invalid_proxy_url);
    EXPECT_THROW(PP::connectViaProxy("http://:1", "h", "1", 0), PP::invalid_proxy_url);
}

// A proxy that answers CONNECT with `reply` and then echoes.
std::function<void(PP::netStream&)> scripted(std::string reply) {
    return [reply](PP::netStream& s) {
        std::string line;
        while (PP::readLine(s, line, 4096) && !line.empty()) {}
        s.write(reply.data(), reply.size());
        testpeer::echo(s);
    };
}

TEST(PPProxy, ReplyHeadLimits) {
    std::string head = "HTTP/1.1 200 Connection established\r\n";
    for (int i = 0; i < 32; ++i) head += "X-Line: " + std::to_string(i) + "\r\n";
    {
        testpeer::onePeer proxy("127.0.0.1", scripted(head + "\r\n"));
        auto s = PP::connectViaProxy("127.0.0.1:" + proxy.port(), "example.test", "443", 0, 20.0);
        roundTrip(*s);  // 33 lines are fine, and nothing behind the head was swallowed
    }
    {
        testpeer::onePeer proxy("127.0.0.1", scripted(head + "X-Line: 33\r\n\r\n"));
        EXPECT_THROW(PP::connectViaProxy("127.0.0.1:" + proxy.port(), "example.test", "443", 0, 20.0),
                     PP::httpRequestErrors::invalid_reply);
    }
    {
        testpeer::onePeer proxy("127.0.0.1", scripted("HTTP/1.1 503\r\n\r\n"));
        try {
            PP::connectViaProxy("127.0.0.1:" + proxy.port(), "example.test", "443", 0, 20.0);
            ADD_FAILURE();
        } catch (const PP::httpRequestErrors::error& e) {
            EXPECT_EQ(std::string(e.what()), "Unspecified HTTP Response (503)");
        }
    }
    for (const char* bad : {"garbage\r\n\r\n", "\r\n", "HTTP/1.1 407 Auth\r\n\r\n"}) {
        testpeer::onePeer proxy("127.0.0.1", scripted(bad));
        // A 407 without any challenge, for a proxy URL with a user, is no valid reply either.
        EXPECT_THROW(PP::connectViaProxy("u:p@127.0.0.1:" + proxy.port(), "example.test", "443", 0, 20.0),
                     PP::httpRequestErrors::invalid_reply)
            << bad;
    }
}

TEST(PPProxy, StatusLines) {
    int32_t status = 0;
    std::string reason;
    EXPECT_TRUE(PP::parseStatusLine("HTTP/1.0 407 Proxy Authentication Required", status, reason));
    EXPECT_EQ(status, 407);
    EXPECT_EQ(reason, "Proxy Authentication Required");
    EXPECT_TRUE(PP::parseStatusLine("HTTP/1.1 200", status, reason));
    EXPECT_EQ(reason, "");
    EXPECT_FALSE(PP::parseStatusLine("HTTP/1.1 20", status, reason));
    EXPECT_FALSE(PP::parseStatusLine("HTTP/1.1 2000", status, reason));
    EXPECT_FALSE(PP::parseStatusLine("HTTP/ 200 OK", status, reason));
    EXPECT_FALSE(PP::parseStatusLine("ICY 200 OK", status, reason));
    std::string endless = "HTTP/1.1 200 OK\r\nA: b\r\n";  // no empty line before the end
    PP::streamInMemRef m(endless.data(), endless.size());
    EXPECT_THROW(PP::readProxyReplyHead(m), PP::httpRequestErrors::invalid_reply);
}

}  // namespace
