// The stream library's own TLS server on the system's secure channel, under Wine, against its
// own client: the identity comes from PEM files as on Linux, the client trusts it through
// SSL_CERT_FILE, and data crosses in both directions in pieces larger than one record.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/platform/sockets.h"
#include "pp/abort.h"
#include "pp/exceptions.h"
#include "pp/net/address.h"
#include "pp/net/net_stream_secure.h"
#include "pp/waitable.h"

namespace {

// A self-signed RSA identity for localhost and 127.0.0.1, valid for a century: the secure
// channel of the test system serves RSA keys only.
const char serverCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDJzCCAg+gAwIBAgIUSMcfqzJl2+gK+S2s7Etc4efTRLYwDQYJKoZIhvcNAQEL\n"
    "BQAwFDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTEyNTE3NTI1OFoYDzIxMjYx\n"
    "MTAxMTc1MjU4WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwggEiMA0GCSqGSIb3DQEB\n"
    "AQUAA4IBDwAwggEKAoIBAQC+QsdWdhGX4zrlZ1XW2Q26KSBGcm0DNwyyIVdpGWzp\n"
    "kqr10L3Nsqrk8aRSzYbrG1GP1y5rdI3v3Ir7uUuszY3hWyHXXKfREZkTOoNgvWdM\n"
    "TtQVa/nb1RVftE7tDnNz2hQRu8r3Cvw4N816GDDMK4N9oEYdk/Nb8u5HZVilOOuw\n"
    "MwTU2lhzE7/7CQGgR0Wemyqo3/UCqZPn3FmNgpmTXMNh6WzAc7mzm9WfwYpra305\n"
    "jSaLW1LUHqHAgLToUOniplRJw8XaK98tS78jMNcsvQO1RyxwobuWbW51VCpmgZfo\n"
    "4OT4gswlTpzSQgFlYNMCuJ8Czb3HakYJ6k35YzwxF6iNAgMBAAGjbzBtMB0GA1Ud\n"
    "DgQWBBSvJLlsDW4A6BoE6fVREfYSy4GY6zAfBgNVHSMEGDAWgBSvJLlsDW4A6BoE\n"
    "6fVREfYSy4GY6zAPBgNVHRMBAf8EBTADAQH/MBoGA1UdEQQTMBGCCWxvY2FsaG9z\n"
    "dIcEfwAAATANBgkqhkiG9w0BAQsFAAOCAQEAHHBkCtXo51KMDSJhnBVEPMq1CfO2\n"
    "yCqqRsbyTaJmomssS3sk9vvz+85i2ae0nSFgR9efjotEIvcXstOGMEDpR5pu80gN\n"
    "U090acG8sUDZQWMhX5NXRoxv2K2gFGSZiU+MIDmhFVCC5zu1hx1atab/0cA16TFn\n"
    "Altp/ZyLf0OgIIOE8Z416+kYUK56mL9s9MnbPBdTC+ey7Ws6nB2elqfjCGyZPUWc\n"
    "JBJDwX6hXePTld948zxcLoE5Tj4QQsFnRoItf9t5fQNQCkp5ZFAQ6IDe7xz/VAu3\n"
    "naHY0pqHjZSJl8Ne69kYjz8ihARGPUFw16ET607iHQAhiUg87t0/9T/XHw==\n"
    "-----END CERTIFICATE-----\n";
const char serverKey[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIIEowIBAAKCAQEAvkLHVnYRl+M65WdV1tkNuikgRnJtAzcMsiFXaRls6ZKq9dC9\n"
    "zbKq5PGkUs2G6xtRj9cua3SN79yK+7lLrM2N4Vsh11yn0RGZEzqDYL1nTE7UFWv5\n"
    "29UVX7RO7Q5zc9oUEbvK9wr8ODfNehgwzCuDfaBGHZPzW/LuR2VYpTjrsDME1NpY\n"
    "cxO/+wkBoEdFnpsqqN/1AqmT59xZjYKZk1zDYelswHO5s5vVn8GKa2t9OY0mi1tS\n"
    "1B6hwIC06FDp4qZUScPF2ivfLUu/IzDXLL0DtUcscKG7lm1udVQqZoGX6ODk+ILM\n"
    "JU6c0kIBZWDTArifAs29x2pGCepN+WM8MReojQIDAQABAoIBACuINfnXa/EXwbsJ\n"
    "aL+OzDBDBqp3te+dYd9D968JbT0IHOu/hh4Rej6F93Ympm8WwhOqRWm6slsmV/p+\n"
    "jA0Ovx7H7jdLcO5KG38lzTeOPptcEfSQzwt4drp+E+zzeIESbbMdB7R8o/bs9auw\n"
    "60Fb12sgB8rutijcrZ5SVvT+0BZxQKgQJPyvw5f8ANpNicY4MsEvmFDlJTnOjPwa\n"
    "G7t9k+RVA6a3Vtj0XnSmnX9KHU2p+6RUACF517in9KMdc4QgCQLonARHofd9qz3/\n"
    "rrtxi2IKFln1sP2wLFILBnkHguUnBFSJcMLXdaYHSF3UgIJyNzhFJAd9RavFZ+R3\n"
    "4/CApOECgYEA7lYlYEzyoOk9tmRK35Xze/KoKxmAEd+N7W5+xRBRu2kmV6AoCW+x\n"
    "rdkdfLtaQdTbHHswvItzJ5jAGS6C3kv5x0TeDnuz/Wth6t3w5DXJiZa1NnoxEWrp\n"
    "9gSXCbbXh3ulji047+xqRfdjYsK3fcRC7Pq9aViMbDR1YGVHwDn86AUCgYEAzFyD\n"
    "rjqAPmbN5EQFNOL6DpnE9/JSdmPRZ7AyWumOq2gth2nCF8C+ei8SPGY8ajoCeqIJ\n"
    "5xilT4i+9t+4l3PapNYF6oCrkp//MPZGPH4+qqnJhk8CwPSA7THN3epO4cpuaUqE\n"
    "AOxI1fwGehTgtbzin25wyJUnnipJuUEAuZKbTOkCgYBHkdbndDPn3iKKAtP5EC5t\n"
    "qhCV4LJ0q40TH3sx8hSZEppQ9ecP7lqMugYAzsHrwt+JTfT0qWuLGHOXHEBwQKBh\n"
    "Fm0YLE2AbB6bSMptvTkn9/mywj653EElf3tbj2xpYtf0OeA/K98942wU3CP9wFHY\n"
    "l/MJD24bkCUvLTq+nqszgQKBgQCOasq52LsWwb4qndyjBqsNEcxant0o9Fcy02/E\n"
    "O4/ZlDhmbiV9OC2GKNekj/r6bILdw57zFhHeY4XxteeGZI6y4RQuYI0xGZ9WF8rK\n"
    "zZAOj1SJ7PYWUk6m/lZhmLBwWgqoBe4IVqJLvd8lpPcUsBWe1fBzWL7LUt0d5VcD\n"
    "/E+OQQKBgAFbm0ZkkPiYQy04CZ9Bpc5XoXjKXMbyLs+EU1U/YnLR5wDRZ8HkFBW3\n"
    "g8Ol4AR9+i6YoySQBtkzFYr92TsZrUeAOhooPBiip+pIp9sVvV7mBPV6wt2sBYqT\n"
    "8G/ydIaaLo2MbrsKdcJOYMgu/9/WS/6mP9rc5bqf3SGGiCJwchn5\n"
    "-----END RSA PRIVATE KEY-----\n";

std::string writeFile(const std::string& name, const char* text) {
    const std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

TEST(PPSecureStreamWindows, OwnServerAndClientCarryDataBothWays) {
    const std::string cert = writeFile("tv-server.pem", serverCertificate);
    const std::string key = writeFile("tv-server.key", serverKey);
    PP::setServerIdentity({cert, key, {}});

    PP::addressRecord local = PP::numericAddress("127.0.0.1", 0);
    XSocket listening = XSocketOpen(local.family, XWsa::Stream, XWsa::ProtoTcp);
    ASSERT_NE(listening, XInvalidSocket);
    ASSERT_TRUE(XSocketBind(listening, local.raw.data(), local.raw.size()));
    ASSERT_TRUE(XSocketListen(listening, 1));
    std::vector<uint8_t> raw;
    ASSERT_TRUE(XSocketLocalAddress(listening, raw));
    uint16_t port = 0;
    XAddressNumeric(raw.data(), raw.size(), nullptr, nullptr, &port);

    std::string serverError;
    PP::aborter stopServer;
    std::thread server([&] {
        try {
            PP::abortScope scope(stopServer);
            PP::socketRecord rec{listening, 30.0};
            PP::socketWait(rec, true, false);
            auto plain = std::make_shared<PP::netStream>(XSocketAccept(listening, nullptr));
            plain->setTimeout(30.0);
            auto tls = PP::secureProvider().wrapSecure(plain, "", PP::secureServer);
            tls->write("hello\n", 6);
            char buf[65536];
            for (;;) {
                size_t n = tls->readSome(buf, sizeof buf);
                if (n == 0) break;
                tls->write(buf, n);
            }
            tls->close();
        } catch (const std::exception& e) {
            serverError = e.what();
        }
    });

    setenv("SSL_CERT_FILE", cert.c_str(), 1);
    std::string clientError;
    try {
        PP::netStreamSecure s;
        s.setTimeout(30.0);
        s.connect("localhost", std::to_string(port), PP::connectSecure);
        EXPECT_TRUE(s.isSecure());
        char hello[6];
        // No ASSERT here: the server thread must be joined whatever happens.
        EXPECT_EQ(s.read(hello, 6), 6u);
        EXPECT_EQ(std::string(hello, 6), "hello\n");
        std::string big(100000, '\0');
        for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
        s.write(big.data(), big.size());
        std::string back(big.size(), '\0');
        EXPECT_EQ(s.read(back.data(), back.size()), back.size());
        EXPECT_TRUE(back == big);
        s.close();
    } catch (const std::exception& e) {
        clientError = e.what();
        stopServer.abort();
    }
    unsetenv("SSL_CERT_FILE");
    server.join();
    XSocketClose(listening);
    std::remove(cert.c_str());
    std::remove(key.c_str());
    // Wine's secure channel has clients only: its server answers "unsupported function".
    if (serverError.find("(80090302)") != std::string::npos) GTEST_SKIP() << "no server role here: " << serverError;
    EXPECT_EQ(serverError, "");
    EXPECT_EQ(clientError, "");
}
