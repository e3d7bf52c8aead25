// Which requests go to the proxy of the environment, as curl, wget and git read it.

#include "platform/HttpProxies.h"

#include <gtest/gtest.h>

TEST(HttpProxiesTest, NoProxyNamesHostsDomainsNetworksAndPorts)
{
    const QByteArray list = " .internal.example, Example.COM.,10.0.0.0/8 ,::1, [fd00::]/8, 192.168.1.5, "
                            "api.test:8080\t127.0.0.1:9000, bad:port:, *";
    const std::tuple<const char*, int, bool> cases[] = {
        {"internal.example", 80, true},
        {"a.b.internal.example", 80, true},
        {"notinternal.example", 80, false},
        {"www.example.com", 443, true},
        {"example.com.", 443, true},
        {"example.co", 443, false},
        {"10.1.2.3", 80, true},
        {"11.1.2.3", 80, false},
        {"::1", 80, true},
        {"fd12::1", 80, true},
        {"fe80::1", 80, false},
        {"192.168.1.5", 80, true},
        {"192.168.1.50", 80, false},
        {"api.test", 8080, true},
        {"api.test", 80, false},
        {"127.0.0.1", 9000, true},
        {"127.0.0.1", 9001, false},
        // A name is not looked up to match an address, nor an address written as a name.
        {"10.example", 80, false},
    };
    for (const auto& [host, port, bypassed] : cases)
        EXPECT_EQ(HttpProxies::bypasses(list, QString::fromLatin1(host), port), bypassed) << host << ':' << port;
    // "*" stands for every host only alone.
    EXPECT_TRUE(HttpProxies::bypasses(" * ", QStringLiteral("anything"), 80));
    EXPECT_FALSE(HttpProxies::bypasses("", QStringLiteral("anything"), 80));
}

TEST(HttpProxiesTest, TheVariableOfTheSchemeNamesAnHttpProxy)
{
    qputenv("http_proxy", "");
    qputenv("HTTP_PROXY", "cgi.example:1");
    qputenv("https_proxy", "http://u%3Ax:p%40ss@proxy.example/");
    qputenv("HTTPS_PROXY", "other.example:3");
    qputenv("NO_PROXY", "local.example");
    const HttpProxies::Settings settings = HttpProxies::fromEnvironment();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "NO_PROXY"})
        qunsetenv(name);

    EXPECT_TRUE(std::holds_alternative<std::monostate>(HttpProxies::choose(QUrl("http://a.example/"), settings)));
    const auto https = HttpProxies::choose(QUrl("https://a.example/"), settings);
    ASSERT_TRUE(std::holds_alternative<HttpProxies::Proxy>(https));
    const auto& proxy = std::get<HttpProxies::Proxy>(https);
    EXPECT_EQ(proxy.name(), QStringLiteral("proxy.example:1080"));
    EXPECT_EQ(proxy.authorization, "Basic " + QByteArray("u:x:p@ss").toBase64());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(HttpProxies::choose(QUrl("https://local.example/"), settings)));

    const HttpProxies::Settings upper{"[::1]:3128", {}, {}};
    const auto http = HttpProxies::choose(QUrl("http://a.example/"), upper);
    ASSERT_TRUE(std::holds_alternative<HttpProxies::Proxy>(http));
    EXPECT_EQ(std::get<HttpProxies::Proxy>(http).name(), QStringLiteral("[::1]:3128"));
}
