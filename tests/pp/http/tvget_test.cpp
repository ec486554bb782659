// The tool tvget end to end: lighttpd for files, ranges, Basic and Digest; openssl s_server for
// https; tinyproxy for CONNECT; the scripted server for forms and ICY titles.
#include <gtest/gtest.h>

#include <string>

#include "pp/net/net_stream_secure.h"
#include "pp/worker_process.h"
#include "test_servers.h"

namespace {

using testsrv::fetch;
using testsrv::outcome;
using testsrv::readText;
using testsrv::run;

const std::string tvget = testsrv::tvgetPath();

// An https proxy: the library's TLS server in front of a plain proxy on `port`, pumping both
// ways until either side ends or 20 s pass without traffic.
void tlsFrontTo(const std::string& port, PP::netStream& plain) {
    std::shared_ptr<PP::netStreamBase> lower(&plain, [](PP::netStreamBase*) {});
    auto tls = PP::secureProvider().wrapSecure(lower, "", PP::secureServer);
    PP::netStream back;
    back.setTimeout(20.0);
    back.connect("127.0.0.1", port, 0);
    char buf[16384];
    for (;;) {
        if (tls->isReadable()) {
            size_t n = tls->readSome(buf, sizeof buf);
            if (n == 0) return;
            back.write(buf, n);
        } else if (back.isReadable()) {
            size_t n = back.readSome(buf, sizeof buf);
            if (n == 0) return;
            tls->write(buf, n);
        } else {
            XWaitEntry e[2] = {{plain.socket()->handle, XWaitRead, 0}, {back.socket()->handle, XWaitRead, 0}};
            if (!PP::socketSelect(e, 2, 20.0)) return;
        }
    }
}

class lighttpd {
public:
    explicit lighttpd(const std::string& dir) : m_port(testsrv::freePort()) {
        run("mkdir -p www/basic www/digest && head -c 300000 /dev/urandom > www/file.bin &&"
            " cp www/file.bin www/basic/ && cp www/file.bin www/digest/ &&"
            " echo \"tv:tv:$(printf tv:tv:secret | md5sum | cut -d' ' -f1)\" > htdigest",
            dir);
        testsrv::writeText(
            dir + "lighttpd.conf",
            "server.document-root = \"" + dir + "www\"\nserver.port = " + std::to_string(m_port) +
                "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" + dir +
                "error.log\"\n"
                "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_redirect\")\n"
                "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" +
                dir +
                "htdigest\"\n"
                "auth.require = ( \"/basic/\" => (\"method\" => \"basic\", \"realm\" => \"tv\", \"require\" => "
                "\"valid-user\"),\n"
                "  \"/digest/\" => (\"method\" => \"digest\", \"realm\" => \"tv\", \"require\" => \"valid-user\") )\n"
                "url.redirect = (\"^/moved$\" => \"/file.bin\", \"^/loop$\" => \"/loop\")\n");
        m_server = std::make_unique<testsrv::serverProcess>("lighttpd -D -f lighttpd.conf", m_port, dir);
    }
    std::string url(const std::string& path, const std::string& user = {}) const {
        return "http://" + user + "127.0.0.1:" + std::to_string(m_port) + path;
    }
    bool ready() const { return m_server->ready(); }

private:
    uint16_t m_port;
    std::unique_ptr<testsrv::serverProcess> m_server;
};

TEST(Tvget, FetchesFromLighttpdWithRangesRedirectsAndBothChallenges) {
    const std::string dir = testsrv::scratchDir("lighttpd");
    lighttpd server(dir);
    ASSERT_TRUE(server.ready());
    const std::string file = readText(dir + "www/file.bin");
    ASSERT_EQ(file.size(), 300000u);

    EXPECT_EQ(run("'" + tvget + "' -o copy.bin " + server.url("/file.bin"), dir), 0);
    EXPECT_EQ(readText(dir + "copy.bin"), file);
    outcome o = fetch(dir, server.url("/basic/file.bin", "tv:secret@"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == file);
    o = fetch(dir, server.url("/digest/file.bin", "tv:secret@"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == file);
    o = fetch(dir, server.url("/digest/file.bin", "tv:wrong@"));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "tvget: Unauthorized (401)\n");

    o = fetch(dir, "--seek 250000 --bytes 1000 " + server.url("/moved"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == file.substr(250000, 1000));
    o = fetch(dir, "--max-redirects 3 " + server.url("/loop"));
    EXPECT_EQ(o.err, "tvget: invalid server response\n");
    o = fetch(dir, server.url("/none"));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "tvget: file not found\n");
    o = fetch(dir, "--ignore-status " + server.url("/none"));
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("404"), std::string::npos);

    o = fetch(dir, "--head " + server.url("/file.bin"));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("HTTP/1.1 200 OK\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("\nContent-Length: 300000\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\r'), std::string::npos);

    // A failed fetch leaves no file behind.
    EXPECT_NE(run("'" + tvget + "' -o missing.bin " + server.url("/none") + " 2>/dev/null", dir), 0);
    EXPECT_NE(run("test -e missing.bin || test -e missing.bin.part", dir), 0);
}

TEST(Tvget, AnswersApacheDigestWithQopAuth) {
    const std::string dir = testsrv::scratchDir("apache");
    run("mkdir -p www/digest && head -c 100000 /dev/urandom > www/digest/file.bin &&"
        " echo \"tv:tv:$(printf tv:tv:secret | md5sum | cut -d' ' -f1)\" > htdigest",
        dir);
    const uint16_t port = testsrv::freePort();
    const std::string m = "/usr/lib/apache2/modules/";
    std::string conf = "ServerName localhost\nListen 127.0.0.1:" + std::to_string(port) + "\nPidFile " + dir +
                       "httpd.pid\nDefaultRuntimeDir " + dir + "\nErrorLog " + dir + "error.log\n";
    for (const char* mod : {"mpm_event", "authz_core", "authn_core", "authn_file", "authz_user", "auth_digest"})
        conf += std::string("LoadModule ") + mod + "_module " + m + "mod_" + mod + ".so\n";
    conf += "DocumentRoot " + dir + "www\n<Directory " + dir + "www>\n  Require all granted\n</Directory>\n" +
            "<Location /digest/>\n  AuthType Digest\n  AuthName \"tv\"\n  AuthDigestProvider file\n" +
            "  AuthUserFile " + dir + "htdigest\n  Require valid-user\n</Location>\n";
    testsrv::writeText(dir + "httpd.conf", conf);
    // -X keeps one process in the foreground, so that its pid is the whole server.
    testsrv::serverProcess server("/usr/sbin/apache2 -X -f '" + dir + "httpd.conf'", port, dir);
    ASSERT_TRUE(server.ready());
    const std::string url = "127.0.0.1:" + std::to_string(port) + "/digest/file.bin";
    outcome o = fetch(dir, "--head --ignore-status http://" + url);
    EXPECT_NE(o.out.find("qop=\"auth\""), std::string::npos) << o.out;
    o = fetch(dir, "http://tv:secret@" + url);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == readText(dir + "www/digest/file.bin"));
    o = fetch(dir, "http://tv:wrong@" + url);
    EXPECT_EQ(o.err, "tvget: Unauthorized (401)\n");
}

TEST(Tvget, HttpsVerifiesByDefaultAndGoesThroughTinyproxy) {
    const auto& certs = testsrv::testCertificates();
    ASSERT_TRUE(certs.ok);
    const std::string dir = testsrv::scratchDir("https");
    run("head -c 200000 /dev/urandom > file.bin", dir);
    const std::string file = readText(dir + "file.bin");
    const std::string trust = "SSL_CERT_FILE='" + certs.dir + "ca.pem'";
    auto serve = [&](const std::string& name, uint16_t port) {
        return std::make_unique<testsrv::serverProcess>("openssl s_server -quiet -WWW -accept " + std::to_string(port) +
                                                            " -cert '" + certs.dir + name + ".pem' -key '" + certs.dir +
                                                            name + ".key'",
                                                        port, dir);
    };
    const uint16_t goodPort = testsrv::freePort();
    auto good = serve("good", goodPort);
    ASSERT_TRUE(good->ready());
    const std::string goodUrl = "https://localhost:" + std::to_string(goodPort) + "/file.bin";
    outcome o = fetch(dir, goodUrl, trust);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == file);
    o = fetch(dir, goodUrl);  // the system store knows no test CA
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("(800B0109)"), std::string::npos) << o.err;

    for (const char* name : {"wrong", "old"}) {
        const uint16_t port = testsrv::freePort();
        auto bad = serve(name, port);
        ASSERT_TRUE(bad->ready());
        const std::string url = "https://localhost:" + std::to_string(port) + "/file.bin";
        o = fetch(dir, url, trust);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err.rfind("tvget: Network authentication error: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(std::string(name) == "old" ? "(80090328)" : "(800B010F)"), std::string::npos) << o.err;
        o = fetch(dir, "--insecure " + url, trust);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(o.out == file);
    }

    const uint16_t proxyPort = testsrv::freePort();
    testsrv::writeText(dir + "tinyproxy.conf", "Port " + std::to_string(proxyPort) +
                                                   "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 8\n"
                                                   "LogLevel Critical\nConnectPort " +
                                                   std::to_string(goodPort) + "\n");
    testsrv::serverProcess proxy("tinyproxy -d -c tinyproxy.conf", proxyPort, dir);
    ASSERT_TRUE(proxy.ready());
    o = fetch(dir, "--proxy http://127.0.0.1:" + std::to_string(proxyPort) + " " + goodUrl, trust);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == file);

    // A proxy that asks for credentials: CONNECT for https, a proxied GET for http.
    const uint16_t authPort = testsrv::freePort();
    testsrv::writeText(dir + "tinyproxy-auth.conf",
                       "Port " + std::to_string(authPort) +
                           "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                           "MaxClients 8\nLogLevel Critical\nBasicAuth user secret\nConnectPort " +
                           std::to_string(goodPort) + "\n");
    testsrv::serverProcess authProxy("tinyproxy -d -c tinyproxy-auth.conf", authPort, dir);
    ASSERT_TRUE(authProxy.ready());
    const std::string withUser = "--proxy http://user:secret@127.0.0.1:" + std::to_string(authPort) + " ";
    o = fetch(dir, withUser + goodUrl, trust);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == file);
    std::string seen;
    testsrv::scriptedServer plain(
        [&](PP::netStream& c, const std::string& head, int) {
            seen = head;
            testsrv::sendText(c, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied");
        },
        2);
    o = fetch(dir, withUser + plain.url("/p"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "proxied");
    EXPECT_EQ(seen.rfind("GET /p HTTP/1.", 0), 0u) << seen;

    // The same proxy behind TLS: a tunnel inside TLS, and a proxied GET over it.
    PP::setServerIdentity({certs.dir + "good.pem", certs.dir + "good.key", {}});
    const std::string openPort = std::to_string(proxyPort);
    testsrv::scriptedServer front([&](PP::netStream& c, const std::string&, int) { tlsFrontTo(openPort, c); }, 2,
                                  false);
    o = fetch(dir, "--proxy https://localhost:" + front.port() + " " + goodUrl, trust);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == file);
    o = fetch(dir, "--proxy https://localhost:" + front.port() + " " + plain.url("/p"), trust);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "proxied");

    o = fetch(dir, "--proxy http://user:wrong@127.0.0.1:" + std::to_string(authPort) + " " + plain.url("/p"));
    EXPECT_EQ(o.status, 1);
    // The answer to wrong credentials is tinyproxy's to choose (it sends 401); it must fail.
    EXPECT_EQ(o.err.rfind("tvget: ", 0), 0u);
    EXPECT_EQ(o.out, "");
}

TEST(Tvget, PrintsTheTitlesOfAnIcecastStreamFedByFfmpeg) {
    const std::string dir = testsrv::scratchDir("icecast");
    run("mkdir -p log && chmod 777 log", dir);
    const uint16_t port = testsrv::freePort();
    const std::string portText = std::to_string(port);
    testsrv::writeText(
        dir + "icecast.xml",
        "<icecast><limits><clients>4</clients><sources>1</sources><burst-size>65535</burst-size></limits>"
        "<authentication><source-password>srcpw</source-password><admin-user>admin</admin-user>"
        "<admin-password>admpw</admin-password></authentication><hostname>127.0.0.1</hostname>"
        "<listen-socket><port>" +
            portText +
            "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
            "<fileserve>0</fileserve><paths><logdir>" +
            dir +
            "log</logdir>"
            "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
            "<logging><errorlog>-</errorlog><loglevel>1</loglevel></logging>"
            // icecast refuses to run as root.
            "<security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner>"
            "</security></icecast>\n");
    testsrv::serverProcess icecast("icecast2 -c icecast.xml > icecast.out 2>&1", port, dir);
    ASSERT_TRUE(icecast.ready());
    PP::workerProcess feed;
    feed.commandLine =
        "exec ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=frequency=440:sample_rate=44100"
        " -c:a libmp3lame -b:a 128k -f mp3 -content_type audio/mpeg icecast://source:srcpw@127.0.0.1:" +
        portText + "/live.mp3";
    feed.start();
    // The title is set once the mount exists; bounded in tries.
    bool titled = false;
    for (int i = 0; i < 100 && !titled; ++i) {
        titled = run("curl -sf -u admin:admpw 'http://127.0.0.1:" + portText +
                         "/admin/metadata?mount=/live.mp3&mode=updinfo&song=Band%20-%20Tune' | grep -q successful",
                     dir) == 0;
        if (!titled) feed.waitForExit(0.1);
    }
    ASSERT_TRUE(titled);
    outcome o = fetch(dir, "--icy --bytes 70000 http://127.0.0.1:" + portText + "/live.mp3");
    feed.stop(true);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.size(), 70000u);
    EXPECT_EQ(o.err, "icy\tBand\tTune\t\n");
}

TEST(Tvget, FormsHeadersAndIcyTitles) {
    const std::string dir = testsrv::scratchDir("scripted");
    std::string seen;
    {
        testsrv::scriptedServer s([&](PP::netStream& c, const std::string& head, int) {
            std::string form;
            PP::readLine(c, form, 4096);
            seen = head + form;
            testsrv::sendText(c, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        });
        outcome o = fetch(dir, "--post-form 'a=1 2' --post-form b=x --header 'X-Test: yes' " + s.url("/form"));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "ok");
        EXPECT_EQ(seen.rfind("POST /form HTTP/1.1\n", 0), 0u) << seen;
        EXPECT_NE(seen.find("X-Test: yes\n"), std::string::npos);
        EXPECT_NE(seen.find("a=1+2&b=x"), std::string::npos);
    }
    {
        testsrv::scriptedServer s([](PP::netStream&, const std::string&, int) {});
        outcome o = fetch(dir, "--header \"$(printf 'X-A: 1\\r\\nX-B: 2')\" " + s.url());
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "tvget: invalid HTTP header\n");
        EXPECT_EQ(s.served(), 0);
    }
    {
        testsrv::scriptedServer s([](PP::netStream& c, const std::string&, int) {
            testsrv::sendText(c, "HTTP/1.0 200 OK\r\nicy-metaint: 8\r\n\r\n12345678");
            std::string meta = "StreamTitle='Band - Tune';";
            meta.resize(32, '\0');
            testsrv::sendText(c, std::string(1, '\2') + meta + "abcdefgh" + std::string(1, '\0') + "ABCD");
        });
        outcome o = fetch(dir, "--icy " + s.url("/radio"));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "12345678abcdefghABCD");
        EXPECT_EQ(o.err, "icy\tBand\tTune\t\n");
    }
    outcome o = fetch(dir, "--bogus x");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "tvget: unknown option: --bogus\n");
}

}  // namespace
