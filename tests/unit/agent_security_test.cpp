// The agent's security: its key and certificate (mxhost create / agentcert), TLS and the
// plain-or-TLS choice by the first byte, authentication and access levels per
// connection, the slow-down of repeated failed logins, and the local Unix-domain socket
// with the kernel's word on who the client is. Clients here are raw sockets and a small
// TLS client of the test's own. Addresses: 127.0.25.1-127.0.25.19.
#include "agent/agent.h"
#include "agent/authdelay.h"
#include "lib/core/host.h"
#include "lib/core/model.h"
#include "lib/remote/protocol.h"
#include "mgmt/mx_core.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <set>
#include <optional>
#include <thread>

namespace {

using namespace testutil;
using mx::json;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

const json kNodes = {{"op", "GetAllNodeAddr"}, {"in", json::object()}};
// A change of the demo host's model: the counters of one port start again.
const json kReset = {{"op", "ResetPortStatistics"}, {"in", {{"adapter", "10:00:00:90:fa:c7:11:20"}}}};

json authenticate(const std::string& user, const std::string& password)
{
    return {{"op", "Authenticate"}, {"in", {{"user", user}, {"password", password}}}};
}

std::string frame(const std::string& body)
{
    std::string f(4, '\0');
    mx::remote::putLength(reinterpret_cast<uint8_t*>(f.data()), static_cast<uint32_t>(body.size()));
    return f + body;
}

// ---- plain clients: TCP and the local socket ------------------------------------------

int connectTcp(const char* address, uint16_t port, const char* source = nullptr)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int connectLocal(const fs::path& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until `n` bytes came, the peer closed, or `ms` passed.
bool readExactly(int fd, char* p, size_t n, int ms)
{
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (n > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd pf{fd, POLLIN, 0};
        if (left <= 0 || poll(&pf, 1, static_cast<int>(left)) <= 0)
            return false;
        ssize_t got = recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// One request on a plain connection; null when no answer came within three seconds.
json ask(int fd, const json& request)
{
    std::string f = frame(request.dump());
    if (send(fd, f.data(), f.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(f.size()))
        return json();
    uint8_t header[4];
    if (!readExactly(fd, reinterpret_cast<char*>(header), 4, 3000))
        return json();
    std::string body(mx::remote::getLength(header), '\0');
    if (!readExactly(fd, body.data(), body.size(), 3000))
        return json();
    return json::parse(body, nullptr, false);
}

// Waits up to `ms` for the peer to close; the seconds it took, or -1 when it did not.
double secondsUntilClosed(int fd, int ms)
{
    auto start = SteadyClock::now();
    pollfd pf{fd, POLLIN, 0};
    for (;;) {
        auto left = ms - std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
        if (left <= 0 || poll(&pf, 1, static_cast<int>(left)) <= 0)
            return -1;
        char c[256];
        ssize_t n = recv(fd, c, sizeof c, 0);
        if (n <= 0)
            return Seconds(SteadyClock::now() - start).count();
    }
}

// ---- the test's TLS client -------------------------------------------------------------

std::string sha256Of(X509* cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), md, &len) != 1)
        return {};
    char hex[3];
    std::string text = "sha256:";
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", md[i]);
        text += hex;
    }
    return text;
}

// A TLS client of the agent protocol. It checks no certificate chain (the agent's is
// self-signed): tests compare the fingerprint it saw. Every wait is bounded.
class TlsClient {
public:
    TlsClient() : context_(asio::ssl::context::tls_client), stream_(io_, context_)
    {
        context_.set_verify_mode(asio::ssl::verify_none);
    }

    bool connect(const char* address, uint16_t port)
    {
        asio::error_code ec;
        stream_.next_layer().connect(asio::ip::tcp::endpoint(asio::ip::make_address(address), port), ec);
        if (ec)
            return false;
        stream_.async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code& e) { ec = e; });
        return finish(ec);
    }

    // The certificate the agent showed.
    std::string fingerprint() { return sha256Of(SSL_get0_peer_certificate(stream_.native_handle())); }
    std::string protocol() { return SSL_get_version(stream_.native_handle()); }

    // Sends raw bytes inside the TLS connection.
    bool sendRaw(const std::string& bytes)
    {
        asio::error_code ec;
        asio::async_write(stream_, asio::buffer(bytes), [&](const asio::error_code& e, size_t) { ec = e; });
        return finish(ec);
    }

    // One request; null when no well-formed answer came in time.
    json ask(const json& request)
    {
        if (!sendRaw(frame(request.dump())))
            return json();
        return answer();
    }

    json answer()
    {
        uint8_t header[4];
        asio::error_code ec;
        asio::async_read(stream_, asio::buffer(header), [&](const asio::error_code& e, size_t) { ec = e; });
        if (!finish(ec))
            return json();
        std::string body(mx::remote::getLength(header), '\0');
        asio::async_read(stream_, asio::buffer(body), [&](const asio::error_code& e, size_t) { ec = e; });
        if (!finish(ec))
            return json();
        return json::parse(body, nullptr, false);
    }

    // True when the agent closed the connection (within three seconds).
    bool closedByPeer()
    {
        char c;
        asio::error_code ec;
        bool got = false;
        stream_.async_read_some(asio::buffer(&c, 1), [&](const asio::error_code& e, size_t) {
            ec = e;
            got = true;
        });
        io_.restart();
        io_.run_for(std::chrono::seconds(3));
        return got && ec;
    }

private:
    // Runs the started operation for at most three seconds; its error decides.
    bool finish(asio::error_code& ec)
    {
        ec = asio::error::timed_out;
        io_.restart();
        if (io_.run_for(std::chrono::seconds(3)) == 0 || io_.stopped() == false) {
            asio::error_code ignored;
            stream_.next_layer().close(ignored);
            io_.restart();
            io_.run_for(std::chrono::milliseconds(100));
            return false;
        }
        return !ec;
    }

    asio::io_context io_;
    asio::ssl::context context_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
};

// ---- hosts -----------------------------------------------------------------------------

RunResult mxhost(const std::vector<std::string>& args, const std::string& input = "")
{
    std::vector<std::string> argv = {mxhostBin()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.input = input;
    return runProcess(argv, options);
}

// A demo host with a key and certificate (their fingerprint in `print`) and four users
// of secure management, "g1" to "g4" of groups 1 to 4, password "pw-gN".
fs::path secureHost(const fs::path& dir, std::string* print = nullptr, bool enabled = false)
{
    fs::path host = makeHost(dir, "demo");
    RunResult cert = mxhost({"agentcert", host.string()});
    EXPECT_EQ(cert.status, 0) << cert.err;
    if (print)
        *print = cert.out.substr(0, cert.out.find('\n'));
    for (int g = 1; g <= 4; ++g) {
        std::string n = std::to_string(g);
        EXPECT_EQ(mxhost({"adduser", host.string(), "g" + n, n}, "pw-g" + n + "\n").status, 0);
    }
    if (enabled) {
        json facts = *mx::readJsonFile((host / "opt/VEZuri/mxmgr/host.json").string());
        facts["secureManagement"]["enabled"] = true;
        EXPECT_TRUE(mx::writeJsonFile((host / "opt/VEZuri/mxmgr/host.json").string(), facts));
    }
    return host;
}

std::string modelIndex(const fs::path& host) { return readFile(host / "opt/VEZuri/mxmgr/model/index.json"); }

std::string fingerprintInLog(const std::string& log)
{
    size_t at = log.find("sha256:");
    return at == std::string::npos ? std::string() : log.substr(at, 71);
}

// ---- identity ------------------------------------------------------------------------

struct CertFile {
    X509* cert = nullptr;
    explicit CertFile(const fs::path& path)
    {
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
            std::fclose(f);
        }
    }
    ~CertFile() { X509_free(cert); }
};

TEST(AgentIdentity, CreateMakesAPrivateKeyAndAgentcertReplacesThePair)
{
    TempDir tmp;
    fs::path host = tmp.path / "host";
    ASSERT_EQ(mxhost({"create", host.string()}).status, 0);
    fs::path key = host / "opt/VEZuri/mxmgr/agent.key";
    fs::path crt = host / "opt/VEZuri/mxmgr/agent.crt";
    struct stat st;
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(crt.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 044u);
    // Nothing but the pair is left beside them (no temporary file).
    std::set<std::string> agentFiles;
    for (const auto& entry : fs::directory_iterator(key.parent_path()))
        if (entry.path().filename().string().find("agent.") == 0)
            agentFiles.insert(entry.path().filename().string());
    EXPECT_EQ(agentFiles, (std::set<std::string>{"agent.crt", "agent.key"}));

    std::string firstPrint;
    {
        CertFile c(crt);
        ASSERT_TRUE(c.cert);
        char cn[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(c.cert), NID_commonName, cn, sizeof cn);
        EXPECT_STREQ(cn, "sanhost01");
        EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(c.cert), X509_get_issuer_name(c.cert)), 0);
        // Valid from now for ten years (give or take a day).
        int days = 0, secs = 0;
        ASSERT_EQ(ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(c.cert), X509_get0_notAfter(c.cert)), 1);
        EXPECT_GE(days, 3650);
        EXPECT_LE(days, 3654);
        EXPECT_LE(X509_cmp_current_time(X509_get0_notBefore(c.cert)), 0);
        // The key is an EC P-256 key, and the certificate's.
        FILE* f = std::fopen(key.c_str(), "r");
        ASSERT_TRUE(f);
        EVP_PKEY* pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        ASSERT_TRUE(pkey);
        EXPECT_EQ(EVP_PKEY_get_base_id(pkey), EVP_PKEY_EC);
        EXPECT_EQ(EVP_PKEY_get_bits(pkey), 256);
        EXPECT_EQ(X509_check_private_key(c.cert, pkey), 1);
        EVP_PKEY_free(pkey);
        firstPrint = sha256Of(c.cert);
    }

    RunResult again = mxhost({"agentcert", host.string()});
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(again.out.size(), 72u) << again.out;  // "sha256:" 64 hex digits, newline
    std::string print = again.out.substr(0, 71);
    EXPECT_EQ(print.find_first_not_of("0123456789abcdef", 7), std::string::npos) << print;
    CertFile now(crt);
    ASSERT_TRUE(now.cert);
    EXPECT_EQ(sha256Of(now.cert), print);  // what it prints is the SHA-256 of the DER certificate
    EXPECT_NE(print, firstPrint);
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_NE(mxhost({"agentcert", (tmp.path / "nohost").string()}).status, 0);
    EXPECT_EQ(mxhost({"agentcert", host.string(), "extra"}).status, 2);
}

// How the agent starts (or refuses to) with its key and certificate missing, exposed or
// present, by the options that need TLS.
TEST(AgentIdentity, StartDependsOnKeyAndCertificate)
{
    if (!agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    TempDir tmp;
    fs::path bare = makeHost(tmp.path / "bare", "demo");  // laid out without mxhost: no pair
    std::string print;
    fs::path withPair = secureHost(tmp.path / "pair", &print);
    fs::path exposed = secureHost(tmp.path / "exposed");
    fs::permissions(exposed / "opt/VEZuri/mxmgr/agent.key", fs::perms::group_read, fs::perm_options::add);
    struct Case {
        const char* name;
        fs::path host;
        std::vector<std::string> args;
        bool serves;
        std::vector<std::string> logHas;
    };
    const Case cases[] = {
        {"no pair, plain loopback", bare, {}, true, {"agent.key", "mxhost agentcert"}},
        {"no pair, TLS required", bare, {"--require-tls"}, false, {"agent.key", "mxhost agentcert", "--require-tls"}},
        {"key readable by group", exposed, {}, false, {"agent.key", "group or others"}},
        {"pair, TLS required", withPair, {"--require-tls"}, true, {"mxagentd: certificate " + print + "\n"}},
        {"insecure", withPair, {"--insecure"}, true, {"WARNING", "passwords included, goes in clear"}},
        {"contradiction", withPair, {"--insecure", "--require-tls"}, false, {"contradict"}},
    };
    uint16_t port = 24100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent(c.host, "127.0.25.1", ++port, c.args);
        EXPECT_EQ(agent.running(), c.serves) << agent.log();
        if (!c.serves) {
            EXPECT_NE(agent.stop(), 0);
        }
        for (const std::string& text : c.logHas)
            EXPECT_NE(agent.log().find(text), std::string::npos) << text << "\n" << agent.log();
    }
    {  // Without a pair a TLS client is closed, and logged; plain loopback clients are served.
        Agent agent(bare, "127.0.25.1", 24120);
        ASSERT_TRUE(agent.running()) << agent.log();
        TlsClient tls;
        EXPECT_FALSE(tls.connect("127.0.25.1", 24120));
        int fd = connectTcp("127.0.25.1", 24120);
        EXPECT_EQ(ask(fd, kNodes).value("status", -1), 0);
        close(fd);
        agent.stop();
        EXPECT_NE(agent.log().find("TLS handshake, but the agent has no key and certificate"), std::string::npos)
            << agent.log();
    }
}

// ---- TLS -------------------------------------------------------------------------------

TEST(AgentTls, RequiredTlsRefusesPlainServesTlsAndTimesHandshakes)
{
    if (!agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.25.2";
    TempDir tmp;
    std::string print;
    fs::path host = secureHost(tmp.path / "host", &print);
    std::string before = modelIndex(host);
    Agent agent(host, address, 24001, {"--require-tls"});
    ASSERT_TRUE(agent.running()) << agent.log();
    EXPECT_EQ(fingerprintInLog(agent.log()), print);

    // A client that begins a handshake and stalls is closed by the frame timeout (5 s),
    // not the idle one (30 s); it is watched while the rest runs.
    int stalled = connectTcp(address, 24001);
    ASSERT_GE(stalled, 0);
    auto stalledAt = SteadyClock::now();
    ASSERT_EQ(send(stalled, "\x16", 1, MSG_NOSIGNAL), 1);
    std::future<double> stalledClosed =
        std::async(std::launch::async, [stalled] { return secondsUntilClosed(stalled, 9000); });

    {  // A plain change is answered 316, not run, and the connection closed.
        int fd = connectTcp(address, 24001);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ask(fd, kReset).value("status", -1), MX_ERR_AGENT_TLS_REQUIRED);
        EXPECT_GE(secondsUntilClosed(fd, 3000), 0);
        close(fd);
        EXPECT_EQ(modelIndex(host), before);
    }
    {  // TLS 1.2 or newer, the host's certificate; reads and changes are served.
        TlsClient tls;
        ASSERT_TRUE(tls.connect(address, 24001));
        EXPECT_EQ(tls.fingerprint(), print);
        EXPECT_TRUE(tls.protocol() == "TLSv1.2" || tls.protocol() == "TLSv1.3") << tls.protocol();
        json nodes = tls.ask(kNodes);
        EXPECT_EQ(nodes.value("status", -1), 0);
        // The same answer as on the local socket, which stays plain.
        int fd = connectLocal(host / "var/run/mxagentd.sock");
        ASSERT_GE(fd, 0);
        EXPECT_EQ(nodes, ask(fd, kNodes));
        EXPECT_FALSE(nodes["out"]["nodes"].empty());
        close(fd);
        EXPECT_EQ(tls.ask(kReset).value("status", -1), 0);
        EXPECT_NE(modelIndex(host), before);
        // The frame limits hold inside TLS too: a bad length gets one answer, then the end.
        std::string huge(4, '\0');
        mx::remote::putLength(reinterpret_cast<uint8_t*>(huge.data()), mx::remote::kMaxMessage + 1);
        ASSERT_TRUE(tls.sendRaw(huge));
        EXPECT_EQ(tls.answer().value("status", -1), MX_ERR_INVALID_ARG);
        EXPECT_TRUE(tls.closedByPeer());
    }
    {  // A client offering only TLS 1.1 is refused.
        asio::io_context io;
        asio::ssl::context old(asio::ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(old.native_handle(), TLS1_1_VERSION);
        SSL_CTX_set_max_proto_version(old.native_handle(), TLS1_1_VERSION);
        SSL_CTX_set_security_level(old.native_handle(), 0);
        asio::ssl::stream<asio::ip::tcp::socket> s(io, old);
        s.next_layer().connect(asio::ip::tcp::endpoint(asio::ip::make_address(address), 24001));
        asio::error_code ec;
        s.handshake(asio::ssl::stream_base::client, ec);
        EXPECT_TRUE(ec);
    }

    double closedAfter = stalledClosed.get();
    close(stalled);
    EXPECT_GE(closedAfter, 0) << "a stalled handshake was not closed";
    double sinceSent = Seconds(SteadyClock::now() - stalledAt).count();
    EXPECT_GE(closedAfter, 4.0);
    EXPECT_LE(sinceSent, 8.0);
    agent.stop();
    EXPECT_NE(agent.log().find("plain connection where TLS is required"), std::string::npos) << agent.log();
}

// An IPv4 address of this machine beyond loopback (empty when it has none).
std::string outsideAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text))
            found = text;
    }
    freeifaddrs(list);
    return found;
}

// Beyond loopback, TLS and authentication are required without being asked for, and the
// groups meant for this host alone are refused.
TEST(AgentTls, BeyondLoopbackTlsAndLoginAreRequired)
{
    if (!agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    std::string address = outsideAddress();
    if (address.empty())
        GTEST_SKIP() << "no address beyond loopback";
    TempDir tmp;
    fs::path bare = makeHost(tmp.path / "bare", "demo");
    {
        Agent agent(bare, address, 24131, {"--allow-remote", "--no-local-socket"});
        EXPECT_FALSE(agent.running());
        EXPECT_NE(agent.log().find("mxhost agentcert"), std::string::npos) << agent.log();
    }
    fs::path host = secureHost(tmp.path / "host");
    std::string before = modelIndex(host);
    Agent agent(host, address, 24132, {"--allow-remote", "--no-local-socket"});
    ASSERT_TRUE(agent.running()) << agent.log();
    int fd = connectTcp(address.c_str(), 24132);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ask(fd, kReset).value("status", -1), MX_ERR_AGENT_TLS_REQUIRED);
    close(fd);
    TlsClient tls;
    ASSERT_TRUE(tls.connect(address.c_str(), 24132));
    EXPECT_EQ(tls.ask(kReset).value("status", -1), MX_ERR_AUTH_FAILED);
    EXPECT_EQ(tls.ask(authenticate("g3", "pw-g3")).value("status", -1), MX_ERR_NOT_PERMITTED);
    EXPECT_EQ(tls.ask(authenticate("g1", "pw-g1")).value("status", -1), MX_ERR_NOT_PERMITTED);
    EXPECT_EQ(tls.ask(kReset).value("status", -1), MX_ERR_AUTH_FAILED);
    EXPECT_EQ(modelIndex(host), before);
    json login = tls.ask(authenticate("g4", "pw-g4"));
    EXPECT_EQ(login.value("status", -1), 0) << login.dump();
    EXPECT_EQ(tls.ask(kReset).value("status", -1), 0);
    EXPECT_NE(modelIndex(host), before);
    {  // --insecure takes plain requests from there too (they still need a login).
        Agent open(host, address, 24133, {"--allow-remote", "--no-local-socket", "--insecure"});
        ASSERT_TRUE(open.running()) << open.log();
        int plain = connectTcp(address.c_str(), 24133);
        ASSERT_GE(plain, 0);
        EXPECT_EQ(ask(plain, kNodes).value("status", -1), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(ask(plain, authenticate("g2", "pw-g2")).value("status", -1), 0);
        EXPECT_EQ(ask(plain, kNodes).value("status", -1), 0);
        close(plain);
    }
}

// ---- authentication and access -----------------------------------------------------

// Over TLS, on an agent that requires TLS and authentication: no request runs before
// authentication, a wrong password is refused and logged without the password, read-only
// users read and do not change, full users change.
TEST(AgentAuth, RightsFollowTheUsersGroup)
{
    if (!agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.25.3";
    TempDir tmp;
    fs::path host = secureHost(tmp.path / "host");
    std::string before = modelIndex(host);
    Agent agent(host, address, 24001, {"--require-tls", "--require-auth"});
    ASSERT_TRUE(agent.running()) << agent.log();

    {
        TlsClient tls;
        ASSERT_TRUE(tls.connect(address, 24001));
        EXPECT_EQ(tls.ask(kReset).value("status", -1), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(tls.ask(kNodes).value("status", -1), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(modelIndex(host), before);
        const std::string wrong = "Wr0ng-Pa55word-xyzzy";
        EXPECT_EQ(tls.ask(authenticate("g4", wrong)).value("status", -1), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(tls.ask(authenticate("nobody-here", "pw-g4")).value("status", -1), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(tls.ask(authenticate("g4", std::string("pw-g4\0tail", 10))).value("status", -1), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(tls.ask(kReset).value("status", -1), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(modelIndex(host), before);
        agent.stop();
        std::string log = agent.log();
        EXPECT_NE(log.find(": authentication failed for user \"g4\"\n"), std::string::npos) << log;
        EXPECT_NE(log.find("request before authentication refused"), std::string::npos) << log;
        EXPECT_EQ(log.find(wrong), std::string::npos) << log;
        EXPECT_EQ(log.find("pw-g4"), std::string::npos) << log;
    }
    Agent again(host, address, 24002, {"--require-tls", "--require-auth"});
    ASSERT_TRUE(again.running()) << again.log();
    struct Case {
        const char* user;
        int group;
        const char* access;
        int change;
    };
    // On loopback every group may log in: 3 and 4 with full rights, the others read-only.
    for (const Case& c : {Case{"g2", 2, "read-only", MX_ERR_NOT_PERMITTED}, Case{"g1", 1, "read-only", MX_ERR_NOT_PERMITTED},
                          Case{"g3", 3, "full", 0}, Case{"g4", 4, "full", 0}}) {
        SCOPED_TRACE(c.user);
        TlsClient tls;
        ASSERT_TRUE(tls.connect(address, 24002));
        json a = tls.ask(authenticate(c.user, std::string("pw-") + c.user));
        ASSERT_EQ(a.value("status", -1), 0) << a.dump();
        EXPECT_EQ(a["out"], json({{"group", c.group}, {"access", c.access}}));
        EXPECT_EQ(tls.ask(kNodes).value("status", -1), 0);
        std::string was = modelIndex(host);
        EXPECT_EQ(tls.ask(kReset).value("status", -1), c.change);
        EXPECT_EQ(modelIndex(host) == was, c.change != 0);
        // A failed attempt takes the rights away again.
        EXPECT_EQ(tls.ask(authenticate(c.user, "bad")).value("status", -1), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(tls.ask(kNodes).value("status", -1), MX_ERR_AUTH_FAILED);
    }
}

// The rules in one process, where a client from another host can be played: which groups
// may log in from where, what a read-only user gets, and when authentication is needed.
TEST(AgentAuth, AccessLevelsByGroupAndOrigin)
{
    TempDir tmp;
    fs::path host = secureHost(tmp.path / "host");
    mx::setHostDir(host.string());
    const std::string reset = kReset.dump(), nodes = kNodes.dump();
    struct Case {
        int group;
        bool thisHost;
        bool agentReadOnly;
        int login;   // Authenticate's status
        int change;  // then a change's status
    };
    const Case cases[] = {
        {4, true, false, 0, 0},
        {4, false, false, 0, 0},
        {3, true, false, 0, 0},
        {3, false, false, MX_ERR_NOT_PERMITTED, MX_ERR_AUTH_FAILED},
        {2, true, false, 0, MX_ERR_NOT_PERMITTED},
        {2, false, false, 0, MX_ERR_NOT_PERMITTED},
        {1, true, false, 0, MX_ERR_NOT_PERMITTED},
        {1, false, false, MX_ERR_NOT_PERMITTED, MX_ERR_AUTH_FAILED},
        // A read-only agent keeps its own status for everybody.
        {2, true, true, 0, MX_ERR_READ_ONLY_HOST},
        {4, true, true, 0, MX_ERR_READ_ONLY_HOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << (c.thisHost ? " here" : " remote")
                                        << (c.agentReadOnly ? " read-only agent" : ""));
        agent::Client client;
        client.peer = c.thisHost ? "127.0.0.1" : "192.0.2.7";
        client.thisHost = c.thisHost;
        agent::Outcome outcome;
        std::string g = std::to_string(c.group);
        json login = json::parse(agent::handleRequest(authenticate("g" + g, "pw-g" + g).dump(), client,
                                                      c.agentReadOnly, false, outcome));
        EXPECT_EQ(login["status"], c.login);
        EXPECT_TRUE(outcome.authenticate);
        EXPECT_EQ(outcome.refusal, c.login ? agent::Refusal::AccessRefused : agent::Refusal::None);
        std::string was = modelIndex(host);
        json change = json::parse(agent::handleRequest(reset, client, c.agentReadOnly, false, outcome));
        EXPECT_EQ(change["status"], c.change);
        EXPECT_EQ(modelIndex(host) == was, c.change != 0);
        if (c.login == 0) {
            EXPECT_EQ(json::parse(agent::handleRequest(nodes, client, c.agentReadOnly, false, outcome))["status"], 0);
        }
    }

    // Who must authenticate: anybody from another host, anybody with --require-auth, and
    // with secure management enabled anybody but root on the local socket.
    auto needs = [](bool thisHost, bool rootOnSocket, bool requireAuth) {
        agent::Client client;
        client.thisHost = thisHost;
        client.rootOnSocket = rootOnSocket;
        return agent::needsAuthentication(client, requireAuth);
    };
    EXPECT_FALSE(needs(true, false, false));
    EXPECT_TRUE(needs(false, false, false));
    EXPECT_TRUE(needs(true, false, true));
    EXPECT_FALSE(needs(true, true, true));
    json facts = *mx::readJsonFile(mx::factsFile());
    facts["secureManagement"]["enabled"] = true;
    ASSERT_TRUE(mx::writeJsonFile(mx::factsFile(), facts));
    mx::refreshIfChanged();
    EXPECT_TRUE(needs(true, false, false));
    EXPECT_FALSE(needs(true, true, false));
    {  // Switched on while a connection is open: its next request is refused.
        agent::Client client;
        agent::Outcome outcome;
        std::string was = modelIndex(host);
        EXPECT_EQ(json::parse(agent::handleRequest(reset, client, false, false, outcome))["status"], MX_ERR_AUTH_FAILED);
        EXPECT_EQ(outcome.refusal, agent::Refusal::NotAuthenticated);
        EXPECT_EQ(modelIndex(host), was);
    }
    // The log shows user names printable and short.
    EXPECT_EQ(agent::printableName("ok-name"), "ok-name");
    EXPECT_EQ(agent::printableName("a\nb\x1b[2J\xc3\xa9"), "a?b?[2J??");
    EXPECT_EQ(agent::printableName(std::string(40, 'x')), std::string(32, 'x') + "...");
}

TEST(AgentAuth, DelayGrowsWithAPeersFailures)
{
    using namespace std::chrono_literals;
    using Ms = agent::AuthDelay::Ms;
    agent::AuthDelay delay(3, 10min, 250ms, 8000ms, 3);
    auto t = agent::AuthDelay::Clock::time_point{} + 1h;
    const Ms expected[] = {0ms, 0ms, 0ms, 250ms, 500ms, 1000ms, 2000ms, 4000ms, 8000ms, 8000ms, 8000ms};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(delay.delay(t, "a"), expected[i]) << "after " << i << " failures";
        delay.failed(t, "a");
        t += 1s;
    }
    EXPECT_EQ(delay.delay(t, "b"), 0ms);  // another peer is not slowed
    // IPv6 peers count by their /64; other peers by their address.
    EXPECT_EQ(agent::AuthDelay::keyOf("2001:db8:1:2:aaaa::1"), agent::AuthDelay::keyOf("2001:db8:1:2:bbbb::7"));
    EXPECT_EQ(agent::AuthDelay::keyOf("2001:db8:1:2::9"), "2001:db8:1:2::/64");
    EXPECT_NE(agent::AuthDelay::keyOf("2001:db8:1:3::1"), agent::AuthDelay::keyOf("2001:db8:1:2::1"));
    EXPECT_EQ(agent::AuthDelay::keyOf("192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(agent::AuthDelay::keyOf("::ffff:192.0.2.7"), "::ffff:192.0.2.7");
    EXPECT_EQ(agent::AuthDelay::keyOf("local uid 1000"), "local uid 1000");
    // Failures age out after the window.
    EXPECT_EQ(delay.delay(t + 10min, "a"), 0ms);
    // At most three peers are remembered: a fourth drops the one that failed longest ago.
    agent::AuthDelay small(1, 10min, 250ms, 8000ms, 3);
    for (const char* peer : {"p1", "p2", "p3", "p4"}) {
        small.failed(t, peer);
        t += 1s;
    }
    EXPECT_EQ(small.peers(), 3u);
    EXPECT_EQ(small.delay(t, "p1"), 0ms);
    EXPECT_EQ(small.delay(t, "p4"), 250ms);
}

// Repeated failures from one address slow its Authenticate answers down, on a timer: the
// agent keeps serving everybody else meanwhile, and another peer's good login resets
// nothing.
TEST(AgentAuth, RepeatedFailuresSlowThePeerDown)
{
    if (!agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.25.4";
    TempDir tmp;
    fs::path host = secureHost(tmp.path / "host");
    Agent agent(host, address, 24001, {"--require-auth"});
    ASSERT_TRUE(agent.running()) << agent.log();
    int a = connectTcp(address, 24001, "127.0.25.5");
    int b = connectTcp(address, 24001, "127.0.25.6");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    auto timed = [](int fd, const json& request, int expected) {
        auto start = SteadyClock::now();
        EXPECT_EQ(ask(fd, request).value("status", -1), expected);
        return Seconds(SteadyClock::now() - start).count();
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(timed(a, authenticate("g4", "guess"), MX_ERR_AUTH_FAILED), 0.2) << "failure " << i + 1;
    EXPECT_GE(timed(a, authenticate("g4", "guess"), MX_ERR_AUTH_FAILED), 0.24);
    // The next answer to the same peer waits 500 ms; meanwhile another peer logs in at once.
    std::future<double> slow = std::async(std::launch::async, [&] { return timed(a, authenticate("g4", "pw-g4"), 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(timed(b, authenticate("g4", "pw-g4"), 0), 0.2);
    EXPECT_LT(timed(b, kNodes, 0), 0.2);
    EXPECT_GE(slow.get(), 0.45);
    // Its own good login resets nothing either: the peer has failed four times.
    EXPECT_GE(timed(a, authenticate("g4", "pw-g4"), 0), 0.45);
    close(a);
    close(b);
}

// ---- the local socket -----------------------------------------------------------------

// Runs a request as the unprivileged user 65534 in a child process, on the local socket
// (path) or over TCP (address and port). The answer's status; -1 when there was none.
int statusAsNobody(const fs::path& socketPath, const char* address, uint16_t port, const json& request)
{
    // Everything the child needs is made before the fork: it calls no allocator.
    std::string f = frame(request.dump());
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    std::strncpy(un.sun_path, socketPath.c_str(), sizeof un.sun_path - 1);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    if (address)
        inet_pton(AF_INET, address, &in.sin_addr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        int fd = socket(address ? AF_INET : AF_UNIX, SOCK_STREAM, 0);
        int rc = address ? connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in)
                         : connect(fd, reinterpret_cast<sockaddr*>(&un), sizeof un);
        if (rc != 0)
            _exit(4);
        if (send(fd, f.data(), f.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(f.size()))
            _exit(5);
        // The answer: its header, then as many bytes as it announces (or up to the end).
        char buf[4096];
        timeval tv{3, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        size_t got = 0;
        ssize_t n;
        while (got < sizeof buf && (n = recv(fd, buf + got, sizeof buf - got, 0)) > 0) {
            got += static_cast<size_t>(n);
            if (got >= 4 && got >= 4 + mx::remote::getLength(reinterpret_cast<const uint8_t*>(buf)))
                break;
        }
        if (write(out[1], buf, got) != static_cast<ssize_t>(got))
            _exit(6);
        _exit(0);
    }
    close(out[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "child status " << wstatus;
    if (got.size() < 4)
        return -1;
    json answer = json::parse(got.substr(4, mx::remote::getLength(reinterpret_cast<const uint8_t*>(got.data()))), nullptr,
                              false);
    return answer.value("status", -1);
}

TEST(AgentLocalSocket, RootNeedsNoLoginOthersDoWithSecureManagement)
{
    if (!agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.25.7";
    TempDir tmp;
    // The unprivileged user must reach the socket through the test's folders.
    fs::permissions(tmp.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    fs::path host = secureHost(tmp.path / "host", nullptr, /*enabled=*/true);
    fs::path sock = host / "var/run/mxagentd.sock";
    Agent agent(host, address, 24001);
    ASSERT_TRUE(agent.running()) << agent.log();
    EXPECT_NE(agent.log().find("mxagentd: local socket " + sock.string() + "\n"), std::string::npos) << agent.log();
    struct stat st;
    ASSERT_EQ(lstat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    ASSERT_EQ(stat((host / "var/run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    std::string before = modelIndex(host);
    if (getuid() == 0) {
        // An unprivileged user's raw change, on the socket and on loopback TCP, runs not.
        EXPECT_EQ(statusAsNobody(sock, nullptr, 0, kReset), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(statusAsNobody(sock, nullptr, 0, kNodes), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(statusAsNobody(fs::path(), address, 24001, kReset), MX_ERR_AUTH_FAILED);
        EXPECT_EQ(modelIndex(host), before);
        // A read-only user may log in on the socket, and still not change.
        int fd = connectLocal(sock);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ask(fd, authenticate("g2", "pw-g2")).value("status", -1), 0);
        EXPECT_EQ(ask(fd, kReset).value("status", -1), MX_ERR_NOT_PERMITTED);
        close(fd);
        EXPECT_EQ(modelIndex(host), before);
        // Root on the socket: no login needed.
        fd = connectLocal(sock);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ask(fd, kReset).value("status", -1), 0);
        close(fd);
        EXPECT_NE(modelIndex(host), before);
    } else {
        int fd = connectLocal(sock);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ask(fd, kReset).value("status", -1), MX_ERR_AUTH_FAILED);
        close(fd);
        EXPECT_EQ(modelIndex(host), before);
    }

    // A second agent of the same host leaves the socket to the first.
    {
        Agent second(host, address, 24002);
        ASSERT_TRUE(second.running()) << second.log();
        EXPECT_NE(second.log().find("another agent serves this host"), std::string::npos) << second.log();
    }
    int fd = connectLocal(sock);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ask(fd, kNodes).value("status", -1), getuid() == 0 ? 0 : MX_ERR_AUTH_FAILED);
    close(fd);
    // The socket goes with its agent.
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(sock)));
}

TEST(AgentLocalSocket, AStaleSocketIsReplaced)
{
    if (!agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    TempDir tmp;
    fs::path host = makeHost(tmp.path / "host", "demo");
    fs::path sock = host / "var/run/mxagentd.sock";
    fs::create_directories(sock.parent_path());
    {  // A socket file nobody listens on any more, as a killed agent leaves it.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, sock.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(fd);
    }
    Agent agent(host, "127.0.25.8", 24001);
    ASSERT_TRUE(agent.running()) << agent.log();
    int fd = connectLocal(sock);
    ASSERT_GE(fd, 0) << agent.log();
    EXPECT_EQ(ask(fd, kNodes).value("status", -1), 0);
    close(fd);
}

}  // namespace
