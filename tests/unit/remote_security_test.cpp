// The library's client towards agents that speak TLS, check credentials or serve the
// local Unix-domain socket: the file of known agents, pinning and pin checks, the
// credentials sent first, the local socket's peer check, and that starting kestro loads
// no TLS library. The agents here are fakes in this process (Asio, with certificates
// made for the test), so each rule is seen from the agent's side: what it received.
// Addresses: 127.0.40.1-127.0.40.20, ports chosen by the system.
#include "lib/core/host.h"
#include "lib/remote/client.h"
#include "lib/remote/knownagents.h"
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace testutil;
using mx::json;
namespace known = mx::remote::known;

// ---- certificates -------------------------------------------------------------------

struct TestCert {
    // PEM text of the certificate and of its key. The fingerprint is "sha256:" followed by
    // lowercase hex, the form the known-agents file holds.
    std::string certPem, keyPem, fingerprint;
};

// Runs write against a memory BIO and copies the text out before freeing it, because data points
// into the BIO's buffer. The return value of write is not looked at.
std::string pemOf(const std::function<int(BIO*)>& write)
{
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(n));
    BIO_free(bio);
    return text;
}

// A throwaway self-signed certificate (P-256) and its fingerprint as the client writes it.
TestCert makeCert(const char* commonName)
{
    // Self-signed for an hour: version value 2 means X.509 v3, the serial number is 1, and the
    // issuer is the subject itself, signed by its own key.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    X509_set_issuer_name(x, name);
    X509_sign(x, key, EVP_sha256());
    TestCert c;
    c.certPem = pemOf([&](BIO* b) { return PEM_write_bio_X509(b, x); });
    c.keyPem = pemOf([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
    // Digest of the certificate, each byte written as two lowercase hex digits. A 32-byte SHA-256
    // digest gives 64 digits, the length the known-agents cases use; hex[3] holds two digits plus
    // the terminator.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    X509_digest(x, EVP_sha256(), md, &len);
    c.fingerprint = "sha256:";
    for (unsigned i = 0; i < len; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", md[i]);
        c.fingerprint += hex;
    }
    X509_free(x);
    EVP_PKEY_free(key);
    return c;
}

const TestCert& certA()
{
    // Made once on first use and then shared, so every fake agent that presents certA in any test
    // matches a pin written from certA().fingerprint.
    static const TestCert c = makeCert("agent-a");
    return c;
}
const TestCert& certB()
{
    static const TestCert c = makeCert("agent-b");
    return c;
}

// ---- a fake agent -------------------------------------------------------------------

using Reply = std::function<json(const json& request)>;

// Status 0 with an empty "nodes" array, the reply to which callNodes returns 0.
json okReply(const json&) { return json{{"status", 0}, {"out", {{"nodes", json::array()}}}}; }

// Serves one connection at a time: frames in, answers out, every frame and byte recorded.
class FakeAgent {
public:
    // Tls performs a server handshake and then exchanges frames over it. Plain exchanges frames
    // over the bare TCP socket. Unix does the same on a local stream socket at a path.
    enum class Mode { Tls, Plain, Unix };

    // TCP agents bind to port 0 and read back the port the system chose into port. A Unix agent
    // first unlinks the path so that a file left behind does not make the bind fail. The serving
    // thread starts last, once the acceptor exists.
    FakeAgent(Mode mode, const std::string& where, Reply reply = okReply, const TestCert* cert = &certA())
        : mode_(mode), reply_(std::move(reply)), ssl_(asio::ssl::context::tls_server)
    {
        if (cert) {
            ssl_.use_certificate_chain(asio::buffer(cert->certPem));
            ssl_.use_private_key(asio::buffer(cert->keyPem), asio::ssl::context::pem);
        }
        if (mode == Mode::Unix) {
            ::unlink(where.c_str());
            unixAcceptor_.emplace(io_, asio::local::stream_protocol::endpoint(where));
        } else {
            tcpAcceptor_.emplace(io_, asio::ip::tcp::endpoint(asio::ip::make_address(where), 0));
            port = tcpAcceptor_->local_endpoint().port();
        }
        thread_ = std::thread([this] { serve(); });
    }

    // Shutting the listening socket makes the blocking accept fail, which ends serveConnections. A
    // connection still in use is shut down again and again, every 2 ms, until the serving thread
    // sets finished_, because converse would otherwise wait in read for a client that keeps its
    // connection open.
    ~FakeAgent()
    {
        stopping_ = true;
        int listening = tcpAcceptor_ ? tcpAcceptor_->native_handle() : unixAcceptor_->native_handle();
        ::shutdown(listening, SHUT_RDWR);
        // The client may keep its connection open: the agent's end is shut down.
        while (!finished_) {
            if (int fd = current_.load(); fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        thread_.join();
    }

    // Waits until every connection accepted so far has ended (the client closed it).
    bool waitIdle()
    {
        // Polls up to 300 times, 10 ms apart, so it gives up after about three seconds.
        for (int i = 0; i < 300; ++i) {
            if (accepted_ == ended_)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<json> frames()
    {
        // A copy taken under the lock, since the serving thread appends while tests read.
        std::lock_guard<std::mutex> guard(lock_);
        return frames_;
    }
    size_t bytes() const { return bytes_; }
    int connections() const { return accepted_; }

    uint16_t port = 0;

private:
    // A frame is a 4-byte length header (getLength/putLength) followed by a JSON body, and the
    // answer is framed the same way. Under TLS the stream is the decrypted one, so bytes_ counts
    // no handshake bytes: 0 means no frame byte arrived after the handshake.
    template <class Stream>
    void converse(Stream& stream)
    {
        for (;;) {
            uint8_t header[4];
            asio::error_code ec;
            // Bytes are counted before the error check, so a partial read is counted too.
            size_t n = asio::read(stream, asio::buffer(header), ec);
            bytes_ += n;
            if (ec)
                return;
            // In Plain mode, a first byte equal to the TLS handshake byte makes the agent drop the
            // connection the way an agent without TLS would. A client in pin mode then opens a
            // second connection in plain text.
            if (mode_ == Mode::Plain && header[0] == mx::remote::kTlsHandshakeByte)
                return;  // an agent that speaks no TLS
            std::string body(mx::remote::getLength(header), '\0');
            n = asio::read(stream, asio::buffer(body), ec);
            bytes_ += n;
            if (ec)
                return;
            // Parsing does not throw: a body that is not JSON is stored as a discarded value and
            // still passed to reply_.
            json request = json::parse(body, nullptr, false);
            {
                std::lock_guard<std::mutex> guard(lock_);
                frames_.push_back(request);
            }
            json answer = reply_(request);
            std::string text = answer.dump();
            std::string out(4, '\0');
            mx::remote::putLength(reinterpret_cast<uint8_t*>(out.data()), static_cast<uint32_t>(text.size()));
            out += text;
            asio::write(stream, asio::buffer(out), ec);
            // After answering MX_ERR_AGENT_TLS_REQUIRED the agent ends the connection.
            if (ec || answer["status"] == MX_ERR_AGENT_TLS_REQUIRED)
                return;
        }
    }

    void serve()
    {
        serveConnections();
        // Set only after the loop has returned, so the destructor keeps shutting down current_
        // until no connection can be in use.
        finished_ = true;
    }

    void serveConnections()
    {
        while (!stopping_) {
            asio::error_code ec;
            if (tcpAcceptor_) {
                asio::ip::tcp::socket socket(io_);
                // Fails once the destructor shuts the listening socket, which is how the loop
                // ends.
                tcpAcceptor_->accept(socket, ec);
                if (ec)
                    return;
                ++accepted_;
                // Published so the destructor can shut down a connection the client keeps open.
                current_ = socket.native_handle();
                if (mode_ == Mode::Tls) {
                    asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), ssl_);
                    // A client that rejects the certificate fails the handshake here: the
                    // connection still counts as accepted and ended, but converse never runs and
                    // bytes_ stays 0.
                    stream.handshake(asio::ssl::stream_base::server, ec);
                    if (!ec)
                        converse(stream);
                } else {
                    converse(socket);
                }
            } else {
                asio::local::stream_protocol::socket socket(io_);
                unixAcceptor_->accept(socket, ec);
                if (ec)
                    return;
                ++accepted_;
                current_ = socket.native_handle();
                converse(socket);
            }
            // The socket was closed when its block ended, so ended_ only rises for a connection
            // that is fully over; waitIdle depends on this.
            current_ = -1;
            ++ended_;
        }
    }

    Mode mode_;
    Reply reply_;
    asio::io_context io_;
    asio::ssl::context ssl_;
    std::optional<asio::ip::tcp::acceptor> tcpAcceptor_;
    std::optional<asio::local::stream_protocol::acceptor> unixAcceptor_;
    std::thread thread_;
    // Atomic because the test thread reads these while the serving thread writes them.
    std::atomic<bool> stopping_{false}, finished_{false};
    std::atomic<int> current_{-1};
    std::atomic<int> accepted_{0}, ended_{0};
    std::atomic<size_t> bytes_{0};
    std::mutex lock_;
    std::vector<json> frames_;
};

// ---- the client's host ----------------------------------------------------------------

MX_HOSTADDR recordOf(const char* address, uint16_t port)
{
    // Tries the text as IPv4 first; otherwise it parses it as IPv6 and sets MX_HOSTADDR_IPV6. Port
    // 0 stands for the default port, as the pin tests show.
    MX_HOSTADDR r{};
    if (inet_pton(AF_INET, address, r.ip) != 1) {
        inet_pton(AF_INET6, address, r.ip);
        r.flags = MX_HOSTADDR_IPV6;
    }
    r.port = port;
    return r;
}

int callNodes(const MX_WWN& proxy)
{
    json out;
    // An empty object as input; only the status is returned, the reply's content is dropped.
    return mx::remote::call(proxy, "GetAllNodeAddr", json::object(), out);
}

// The client runs on a host of its own: its known agents and facts are the test's.
class RemoteSecurity : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test runs the client on a fresh demo host under its own temporary folder, and
        // TearDown restores the previous host folder.
        saved_ = mx::hostDir();
        host_ = makeHost(dir_.path / "client", "demo");
        mx::setHostDir(host_.string());
    }
    void TearDown() override
    {
        // Clears credentials so that none set by a test reach the next one.
        MX_SetAgentCredentials(nullptr, nullptr);
        mx::setHostDir(saved_);
    }
    fs::path knownAgents() const { return fs::path(mx::knownAgentsFile()); }
    void enableSecureManagement()
    {
        fs::path facts = mx::factsFile();
        // Parsed allowing comments, and with ordered_json so the key order is kept when the file
        // is written back.
        auto j = nlohmann::ordered_json::parse(readFile(facts), nullptr, true, true);
        j["secureManagement"]["enabled"] = true;
        writeFile(facts, j.dump(2));
        // Set again so the library reads the changed facts.
        mx::setHostDir(host_.string());  // facts read anew
    }

    TempDir dir_;
    fs::path host_;
    std::string saved_;
};

// ---- the file of known agents ----------------------------------------------------------

TEST(KnownAgents, LinesParsedStrictly)
{
    // A well-formed fingerprint: "sha256:" and 64 hex digits.
    const std::string fp = "sha256:" + std::string(64, 'a');
    const struct {
        std::string line;
        bool entry;
    } cases[] = {
        {"10.1.2.3 23333 " + fp, true},
        {"  fe80::1\t24000   " + fp + "\r", true},
        {"# 10.1.2.3 23333 " + fp, false},
        {"", false},
        {"   ", false},
        {"10.1.2.3 " + fp, false},
        {"10.1.2.3 0 " + fp, false},
        {"10.1.2.3 65536 " + fp, false},
        {"10.1.2.3 99999999999999999999 " + fp, false},
        {"10.1.2.3 2x333 " + fp, false},
        {"host.example 23333 " + fp, false},
        {"10.1.2.3 23333 md5:" + std::string(64, 'a'), false},
        {"10.1.2.3 23333 " + fp.substr(0, fp.size() - 1), false},
        {"10.1.2.3 23333 " + fp + "0", false},
        {"10.1.2.3 23333 sha256:" + std::string(63, 'a') + "g", false},
        {"10.1.2.3 23333 " + fp + " extra", false},
    };
    // Accepted: surrounding whitespace, tabs and a trailing CR. Refused: a comment, an empty or
    // blank line, a missing port, port 0 or 65536, a port too long to fit or with a non-digit, a
    // host name, another algorithm, 63 or 65 digits, a non-hex digit, and a fourth field.
    for (const auto& c : cases)
        EXPECT_EQ(known::parseLine(c.line).has_value(), c.entry) << "[" << c.line << "]";
    // Uppercase hex is stored in lowercase, and an IPv6 address sets the flag. formatLine writes
    // single spaces and ends the line with a newline.
    auto e = known::parseLine("fe80::1 24000 sha256:" + std::string(64, 'B'));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->fingerprint, "sha256:" + std::string(64, 'b'));
    EXPECT_EQ(e->agent.port, 24000);
    EXPECT_TRUE(e->agent.flags & MX_HOSTADDR_IPV6);
    EXPECT_EQ(known::formatLine(e->agent, e->fingerprint), "fe80::1 24000 sha256:" + std::string(64, 'b') + "\n");
}

TEST_F(RemoteSecurity, PinAndForgetRewriteOnlyTheAgentsLine)
{
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    // A comment, another agent, a line that is no entry, the target's pin at port 23333, and the
    // same address at port 24000 with no newline at the end.
    std::string before = "# pinned by hand\n"
                         "10.0.0.9 23333 sha256:" + a + "\n"
                         "not an entry at all\n"
                         "10.0.0.7 23333 sha256:" + b + "\n"
                         "10.0.0.7 24000 sha256:" + a;  // another port, no newline at the end
    writeFile(knownAgents(), before);
    MX_HOSTADDR target = recordOf("10.0.0.7", 0);  // port 0: the default port
    // Port 0 finds the 23333 line, so 23333 is the default port here.
    EXPECT_EQ(known::pinFor(target), "sha256:" + b);

    // Pinning drops the old 23333 line and appends the new one at the end. All other lines keep
    // their order, and the last line gains a newline.
    ASSERT_EQ(known::pin(target, "sha256:" + c), MX_OK);
    EXPECT_EQ(readFile(knownAgents()), "# pinned by hand\n"
                                       "10.0.0.9 23333 sha256:" + a + "\n"
                                       "not an entry at all\n"
                                       "10.0.0.7 24000 sha256:" + a + "\n"
                                       "10.0.0.7 23333 sha256:" + c + "\n");
    struct stat st;
    ASSERT_EQ(stat(knownAgents().c_str(), &st), 0);
    // The rewritten file has mode 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(known::pinFor(target), "sha256:" + c);
    EXPECT_EQ(known::pinFor(recordOf("10.0.0.7", 24000)), "sha256:" + a);

    // Forgetting removes only the line of the target's address and default port; the 24000 pin
    // stays.
    ASSERT_EQ(MX_ForgetAgent(&target), MX_OK);
    EXPECT_EQ(readFile(knownAgents()), "# pinned by hand\n"
                                       "10.0.0.9 23333 sha256:" + a + "\n"
                                       "not an entry at all\n"
                                       "10.0.0.7 24000 sha256:" + a + "\n");
    EXPECT_EQ(known::pinFor(target), "");
    // Forgetting an agent without a pin changes nothing.
    MX_HOSTADDR other = recordOf("10.0.0.8", 23333);
    EXPECT_EQ(MX_ForgetAgent(&other), MX_OK);
    EXPECT_EQ(known::pinFor(recordOf("10.0.0.9", 23333)), "sha256:" + a);
    // Only the file is left: no temporary file, no lock file.
    std::vector<std::string> names;
    // Every entry whose name begins with "known_agents". Exactly one means no temporary or lock
    // file with that prefix is left behind.
    for (const auto& entry : fs::directory_iterator(knownAgents().parent_path()))
        if (entry.path().filename().string().rfind("known_agents", 0) == 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"known_agents"}));

    // Changed by someone else: read again.
    writeFile(knownAgents(), "10.0.0.7 23333 sha256:" + a + "\n");
    // A file rewritten behind the library's back is seen on the next lookup.
    EXPECT_EQ(known::pinFor(target), "sha256:" + a);
}

TEST_F(RemoteSecurity, PinsWrittenAtOnceAreAllKept)
{
    // Writers at the same time (each its own descriptor of the lock): no update is lost.
    writeFile(knownAgents(), "# kept\n");
    const std::string fp = "sha256:" + std::string(64, '7');
    std::vector<std::thread> writers;
    for (int i = 1; i <= 8; ++i)
        writers.emplace_back([i, &fp] { EXPECT_EQ(known::pin(recordOf("10.9.0.1", uint16_t(24000 + i)), fp), MX_OK); });
    for (auto& t : writers)
        t.join();
    std::string text = readFile(knownAgents());
    EXPECT_EQ(text.rfind("# kept\n", 0), 0u) << text;
    for (int i = 1; i <= 8; ++i)
        EXPECT_NE(text.find("10.9.0.1 " + std::to_string(24000 + i) + " " + fp + "\n"), std::string::npos) << text;
    // One comment line plus eight entries: nine lines, so no pin is lost and none is duplicated.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
}

// ---- TLS ----------------------------------------------------------------------------------

TEST_F(RemoteSecurity, PinModeSpeaksTlsOnLoopbackAndPinsTheCertificate)
{
    // A TLS agent on loopback that nobody has pinned yet; pin mode lets the first call record its
    // certificate.
    FakeAgent agent(FakeAgent::Mode::Tls, "127.0.40.1");
    MX_WWN proxy = mx::remote::addHost(recordOf("127.0.40.1", agent.port));
    ASSERT_EQ(MX_PinAgentOnFirstUse(proxy), MX_OK);
    testing::internal::CaptureStderr();
    EXPECT_EQ(callNodes(proxy), 0);
    EXPECT_EQ(callNodes(proxy), 0);  // the same connection, nothing pinned again
    std::string err = testing::internal::GetCapturedStderr();
    // Exactly one message, from the first call; the second call pins nothing again.
    EXPECT_EQ(err, "kestro: pinned the certificate of the agent at 127.0.40.1 port " + std::to_string(agent.port) +
                       " (" + certA().fingerprint + ")\n");
    EXPECT_EQ(readFile(knownAgents()), "127.0.40.1 " + std::to_string(agent.port) + " " + certA().fingerprint + "\n");
    auto frames = agent.frames();
    // Two frames: each call sent its request.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["op"], "GetAllNodeAddr");
}

TEST_F(RemoteSecurity, PinnedAgentWithAnotherCertificateGetsNothing)
{
    // The impostor presents certB while the file pins certA for its address and port.
    FakeAgent impostor(FakeAgent::Mode::Tls, "127.0.40.2", okReply, &certB());
    writeFile(knownAgents(), "127.0.40.2 " + std::to_string(impostor.port) + " " + certA().fingerprint + "\n");
    // Pinned on loopback: TLS without being asked to pin; pin mode does not replace a pin.
    MX_WWN proxy = mx::remote::addHost(recordOf("127.0.40.2", impostor.port));
    EXPECT_EQ(MX_PinAgentOnFirstUse(proxy), MX_OK);
    // The call ends with MX_ERR_AGENT_CERT_CHANGED. There was one connection and 0 bytes after the
    // handshake, so no request reached the impostor, and the pin was not replaced.
    EXPECT_EQ(callNodes(proxy), MX_ERR_AGENT_CERT_CHANGED);
    ASSERT_TRUE(impostor.waitIdle());
    EXPECT_EQ(impostor.connections(), 1);
    EXPECT_EQ(impostor.bytes(), 0u);
    EXPECT_EQ(readFile(knownAgents()), "127.0.40.2 " + std::to_string(impostor.port) + " " + certA().fingerprint + "\n");

    // The genuine agent at a pinned address is served over TLS.
    FakeAgent genuine(FakeAgent::Mode::Tls, "127.0.40.3");
    writeFile(knownAgents(), "127.0.40.3 " + std::to_string(genuine.port) + " " + certA().fingerprint + "\n");
    // Pinned, but with no pin mode asked for: the call goes over TLS and succeeds.
    EXPECT_EQ(callNodes(mx::remote::addHost(recordOf("127.0.40.3", genuine.port))), 0);
    EXPECT_EQ(genuine.frames().size(), 1u);
}

TEST_F(RemoteSecurity, AgentRequiringTlsWithoutPinIsRefusedWith318)
{
    // A plain agent that answers every frame with MX_ERR_AGENT_TLS_REQUIRED.
    FakeAgent agent(FakeAgent::Mode::Plain, "127.0.40.4",
                    [](const json&) { return json{{"status", MX_ERR_AGENT_TLS_REQUIRED}, {"out", json::object()}}; });
    // Without a pin, the client turns that answer into MX_ERR_AGENT_CERT_UNKNOWN (318). It sent
    // one frame and wrote no known-agents file.
    EXPECT_EQ(callNodes(mx::remote::addHost(recordOf("127.0.40.4", agent.port))), MX_ERR_AGENT_CERT_UNKNOWN);
    EXPECT_EQ(agent.frames().size(), 1u);
    EXPECT_FALSE(fs::exists(knownAgents()));
}

// An address of this machine that is not loopback, or empty when it has none.
std::string nonLoopbackAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "";
    std::string found;
    // The first interface with an IPv4 address that is up and not loopback. Entries without an
    // address are skipped, and the loop stops once one is found.
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && !(i->ifa_flags & IFF_LOOPBACK) &&
            (i->ifa_flags & IFF_UP)) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            found = text;
        }
    freeifaddrs(list);
    return found;
}

TEST_F(RemoteSecurity, BeyondLoopbackOnlyTlsToAPinnedAgent)
{
    std::string address = nonLoopbackAddress();
    if (address.empty())
        GTEST_SKIP() << "this machine has no address beyond loopback";
    FakeAgent agent(FakeAgent::Mode::Tls, address);
    MX_WWN proxy = mx::remote::addHost(recordOf(address.c_str(), agent.port));
    // No pin, not asked to pin: not a byte sent.
    EXPECT_EQ(callNodes(proxy), MX_ERR_AGENT_CERT_UNKNOWN);
    ASSERT_TRUE(agent.waitIdle());
    EXPECT_EQ(agent.bytes(), 0u);
    // Pinned: TLS (the fake speaks nothing else), no pinning mode needed.
    writeFile(knownAgents(), address + " " + std::to_string(agent.port) + " " + certA().fingerprint + "\n");
    EXPECT_EQ(callNodes(proxy), 0);
    EXPECT_EQ(agent.frames().size(), 1u);
}

// A plain-only agent on loopback, with pin mode asked for.
TEST_F(RemoteSecurity, PinModeOnLoopbackFallsBackToPlainWithoutPinning)
{
    FakeAgent agent(FakeAgent::Mode::Plain, "127.0.40.5");
    MX_WWN proxy = mx::remote::addHost(recordOf("127.0.40.5", agent.port));
    ASSERT_EQ(MX_PinAgentOnFirstUse(proxy), MX_OK);
    testing::internal::CaptureStderr();
    EXPECT_EQ(callNodes(proxy), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The TLS attempt is dropped by converse when it sees the handshake byte, and the client
    // retries in plain text. No message is printed and no pin is written.
    EXPECT_EQ(agent.connections(), 2);  // the TLS attempt, then plain
    EXPECT_EQ(agent.frames().size(), 1u);
    EXPECT_FALSE(fs::exists(knownAgents()));
}

TEST_F(RemoteSecurity, StalledHandshakeEndsWithTheAnswerTimeout)
{
    // Listening, never accepting: the kernel takes the connection, nobody answers the hello.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.40.9", &a.sin_addr);
    // Bound to port 0; getsockname then gives the port the system chose.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    uint16_t port = ntohs(a.sin_port);
    // Pinned, so the client goes straight to TLS and waits for a server hello that never comes.
    writeFile(knownAgents(), "127.0.40.9 " + std::to_string(port) + " " + certA().fingerprint + "\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(callNodes(mx::remote::addHost(recordOf("127.0.40.9", port))), MX_ERR_AGENT_NO_ANSWER);
    auto took = std::chrono::steady_clock::now() - start;
    // The call must last from 100 ms less than kAnswerTimeoutMs up to 2000 ms more.
    EXPECT_GE(took, std::chrono::milliseconds(mx::remote::kAnswerTimeoutMs - 100));
    EXPECT_LT(took, std::chrono::milliseconds(mx::remote::kAnswerTimeoutMs + 2000));
    close(fd);
}

// ---- credentials ------------------------------------------------------------------------

TEST_F(RemoteSecurity, CredentialsGoFirstOnEachConnectionAndTheirFailureIsTheCalls)
{
    std::atomic<bool> accept{false};
    // Refuses Authenticate until accept is set, and answers every other request as okReply does.
    FakeAgent agent(FakeAgent::Mode::Tls, "127.0.40.6", [&](const json& request) {
        if (request["op"] == mx::remote::kAuthenticateOp && !accept)
            return json{{"status", MX_ERR_AUTH_FAILED}, {"out", json::object()}};
        return okReply(request);
    });
    writeFile(knownAgents(), "127.0.40.6 " + std::to_string(agent.port) + " " + certA().fingerprint + "\n");
    MX_WWN proxy = mx::remote::addHost(recordOf("127.0.40.6", agent.port));
    // The password holds a quote, a backslash and a control character; the frame must carry them
    // unchanged after JSON escaping.
    const json credentials = {{"user", "alice"}, {"password", "p\"w\\d\x01"}};

    ASSERT_EQ(MX_SetAgentCredentials("alice", "p\"w\\d\x01"), MX_OK);
    EXPECT_EQ(callNodes(proxy), MX_ERR_AUTH_FAILED);
    // The client closes the connection after the refusal. Waiting here lets accept change only
    // once that connection is over.
    ASSERT_TRUE(agent.waitIdle());  // closed after the refusal
    accept = true;
    EXPECT_EQ(callNodes(proxy), 0);
    // Both calls share the second connection, and Authenticate is sent once on it.
    EXPECT_EQ(callNodes(proxy), 0);  // authenticated once per connection
    // Cleared: the kept connection goes, the next one sends only the request.
    ASSERT_EQ(MX_SetAgentCredentials(nullptr, nullptr), MX_OK);
    EXPECT_EQ(callNodes(proxy), 0);

    auto frames = agent.frames();
    // Connection 1: Authenticate (refused). Connection 2: Authenticate and two requests.
    // Connection 3: one request after the credentials were cleared. That makes 5 frames over 3
    // connections.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], (json{{"op", "Authenticate"}, {"in", credentials}}));
    EXPECT_EQ(frames[1], (json{{"op", "Authenticate"}, {"in", credentials}}));
    EXPECT_EQ(frames[2]["op"], "GetAllNodeAddr");
    EXPECT_EQ(frames[3]["op"], "GetAllNodeAddr");
    EXPECT_EQ(frames[4]["op"], "GetAllNodeAddr");
    EXPECT_EQ(agent.connections(), 3);
}

// ---- the local agent's socket in secure management ---------------------------------------

TEST_F(RemoteSecurity, SecureManagementReachesTheLocalAgentOnItsSocket)
{
    enableSecureManagement();
    MX_WWN proxy = mx::remote::addHost(recordOf("127.0.0.1", 23333));
    EXPECT_EQ(callNodes(proxy), MX_ERR_AGENT_NOT_RUNNING);  // no socket file
    {
        FakeAgent agent(FakeAgent::Mode::Unix, mx::agentSocketFile());
        EXPECT_EQ(callNodes(proxy), 0);
        // The fake agent's destructor leaves the socket file in place; it unlinks the path only
        // when constructed.
        EXPECT_EQ(agent.frames().size(), 1u);
    }
    // The socket file is left, nobody listens: the reading request, tried again on a new
    // connection after the kept one closed, finds no agent.
    EXPECT_EQ(callNodes(proxy), MX_ERR_AGENT_NOT_RUNNING);
}

TEST_F(RemoteSecurity, LocalSocketServedByAnotherUserIsNotTheAgent)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the socket is served by user 65534";
    enableSecureManagement();
    std::string path = mx::agentSocketFile();
    ::unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The peer credentials of a listening socket are its listener's at listen().
    pid_t child = fork();
    if (child == 0) {
        alarm(10);
        // The group is changed before the user, because after giving up root the process could no
        // longer change its group. The listen happens only after both changes, and alarm(10)
        // limits how long the child lives.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0 || listen(fd, 4) != 0)
            _exit(2);
        int c = accept(fd, nullptr, nullptr);
        char byte;
        // The child succeeds only if the client closes the connection without sending any byte.
        _exit(c >= 0 && read(c, &byte, 1) == 0 ? 0 : 1);  // nothing before the client's close
    }
    // The parent's copy of the socket is closed; the child keeps its own.
    close(fd);
    ASSERT_GT(child, 0);
    // Secure management sends the IPv6 loopback address to the local socket too.
    MX_WWN proxy = mx::remote::addHost(recordOf("::1", 23333));
    int status = MX_OK;
    // Polls up to 200 times, 10 ms apart, because MX_ERR_AGENT_NOT_RUNNING only means the child is
    // not listening yet.
    for (int i = 0; i < 200; ++i) {  // until the child listens
        status = callNodes(proxy);
        if (status != MX_ERR_AGENT_NOT_RUNNING)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, MX_ERR_AGENT_NOT_GENUINE);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
}

// ---- start-up ---------------------------------------------------------------------------

TEST(TlsModule, StartingKestroLoadsNoTlsLibrary)
{
    // The dynamic section lists the libraries kestro needs: the NEEDED entries exist, and none
    // names libssl or libcrypto.
    RunResult elf = runProcess({"/usr/bin/readelf", "-d", kestroBin()});
    ASSERT_EQ(elf.status, 0) << elf.err;
    EXPECT_NE(elf.out.find("(NEEDED)"), std::string::npos);
    EXPECT_EQ(elf.out.find("libssl"), std::string::npos) << elf.out;
    EXPECT_EQ(elf.out.find("libcrypto"), std::string::npos) << elf.out;
    // Nor loaded at run time: the dynamic loader's own account of the files it opens.
    RunOptions options;
    options.hostDir = demoHostDir();
    // LD_DEBUG=files makes the loader report the files it opens on stderr. Finding libc.so there
    // shows the report was captured, so the absence of libssl and kestro-tls is meaningful.
    RunResult run = runProcess({"/usr/bin/env", "LD_DEBUG=files", kestroBin(), "help"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("libc.so"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("libssl"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("kestro-tls"), std::string::npos) << run.err;
}

}  // namespace

// ---- kestro: addhost and removehost ---------------------------------------------------------

TEST_F(RemoteSecurity, AddhostRefusesAChangedCertificateAndRemovehostForgetsPins)
{
    // The impostor presents certB at an address and port pinned to certA.
    FakeAgent impostor(FakeAgent::Mode::Tls, "127.0.40.7", okReply, &certB());
    const std::string port = std::to_string(impostor.port);
    const std::string pinned = "127.0.40.7 " + port + " " + certA().fingerprint + "\n";
    writeFile(knownAgents(), pinned);
    RunResult add = runKestro({"addhost", "127.0.40.7:" + port}, host_);
    EXPECT_EQ(add.out, "\nHost 127.0.40.7:" + port +
                           " not added.\n\nERROR: <317>: Agent certificate differs from the pinned one\n");
    // The exit status carries only the low byte of the error code.
    EXPECT_EQ(add.status, MX_ERR_AGENT_CERT_CHANGED & 0xFF);
    ASSERT_TRUE(impostor.waitIdle());
    EXPECT_EQ(impostor.bytes(), 0u);
    EXPECT_EQ(readFile(knownAgents()), pinned);
    // Refused before any request was sent: no bytes reached the impostor, the pin is unchanged and
    // no host file was created.
    EXPECT_FALSE(fs::exists(fs::path(mx::installDir()) / "hbahosts.lst"));

    // removehost forgets the pins of the entries it removes (port as the entry gives it,
    // none: the default), and only those.
    const std::string fp = certA().fingerprint;
    writeFile(fs::path(mx::installDir()) / "hbahosts.lst", "10.0.0.5   # alpha\n10.0.0.6:24000   # beta\n");
    writeFile(knownAgents(), "# known\n10.0.0.5 23333 " + fp + "\n10.0.0.6 24000 " + fp + "\n10.0.0.6 23333 " + fp + "\n");
    RunResult remove = runKestro({"removehost", "beta"}, host_);
    EXPECT_EQ(remove.out, "Host removed from host file.\n");
    EXPECT_EQ(remove.status, 0);
    EXPECT_EQ(readFile(knownAgents()), "# known\n10.0.0.5 23333 " + fp + "\n10.0.0.6 23333 " + fp + "\n");
    // An entry without a port forgets the pin at the default port 23333.
    remove = runKestro({"removehost", "10.0.0.5"}, host_);
    EXPECT_EQ(remove.status, 0);
    EXPECT_EQ(readFile(knownAgents()), "# known\n10.0.0.6 23333 " + fp + "\n");
}
