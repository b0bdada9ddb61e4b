// The agent against hostile clients (garbage, truncated, oversized and deeply nested
// frames, wrong types, abrupt disconnects), and the library's client against agents
// that are missing, silent or answer nonsense. Addresses: 127.0.6.20-127.0.6.29 and
// 127.0.6.60-127.0.6.66.
#include "lib/remote/client.h"
#include "lib/remote/protocol.h"
#include "mgmt/mxapi.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

using namespace testutil;
using mx::json;

int connectTo(const char* address, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

bool sendBytes(int fd, const std::string& bytes)
{
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string frame(const std::string& body, uint32_t length)
{
    std::string f(4, '\0');
    mx::remote::putLength(reinterpret_cast<uint8_t*>(f.data()), length);
    return f + body;
}
std::string frame(const std::string& body) { return frame(body, static_cast<uint32_t>(body.size())); }

// Reads one answer frame (waiting at most two seconds); nullopt on EOF or timeout.
std::optional<json> readAnswer(int fd)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto readExactly = [&](char* p, size_t n) {
        while (n > 0) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            pollfd pf{fd, POLLIN, 0};
            if (left <= 0 || poll(&pf, 1, left) <= 0)
                return false;
            ssize_t got = recv(fd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    };
    uint8_t header[4];
    if (!readExactly(reinterpret_cast<char*>(header), 4))
        return std::nullopt;
    std::string body(mx::remote::getLength(header), '\0');
    if (!readExactly(body.data(), body.size()))
        return std::nullopt;
    return json::parse(body, nullptr, false);
}

// True when the peer closed the connection (EOF within two seconds).
bool closedByPeer(int fd)
{
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 2000) <= 0)
        return false;
    char c;
    return recv(fd, &c, 1, 0) <= 0;
}

json ask(int fd, const json& request)
{
    if (!sendBytes(fd, frame(request.dump())))
        return json();
    auto a = readAnswer(fd);
    return a ? *a : json();
}

const json kNodes = {{"op", "GetAllNodeAddr"}, {"in", json::object()}};

void expectHealthy(const char* address, uint16_t port)
{
    int fd = connectTo(address, port);
    ASSERT_GE(fd, 0);
    json a = ask(fd, kNodes);
    close(fd);
    ASSERT_TRUE(a.is_object()) << a.dump();
    EXPECT_EQ(a["status"], 0);
    EXPECT_EQ(a["out"]["nodes"],
              json({"00:90:fa:61:22:01:00:00", "10:00:00:90:fa:e8:33:10", "00:90:fa:7b:44:50:00:00"}));
}

TEST(AgentRobustness, SurvivesHostileClients)
{
    if (std::string(MXAGENTD_BIN).empty())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.6.20";
    TempDir tmp;
    fs::path host = makeHost(tmp.path / "host", "remote1");
    json modelBefore = testutil::readModel(host);
    std::string indexBefore = readFile(host / "opt/VEZuri/mxmgr/model/index.json");
    std::string factsBefore = readFile(host / "opt/VEZuri/mxmgr/host.json");
    Agent agent(host, address, 24001);
    ASSERT_TRUE(agent.running());

    {  // Text that is no frame: its first bytes read as a huge length; one error answer, then closed.
        int fd = connectTo(address, 24001);
        ASSERT_TRUE(sendBytes(fd, "hello agent, here is no frame\n"));
        auto a = readAnswer(fd);
        ASSERT_TRUE(a);
        EXPECT_EQ((*a)["status"], 4);
        EXPECT_TRUE(closedByPeer(fd));
        close(fd);
    }
    {  // Oversized and empty frames are refused the same way, without reading a body.
        for (uint32_t length : {mx::remote::kMaxMessage + 1, 0xFFFFFFFFu, 0u}) {
            int fd = connectTo(address, 24001);
            ASSERT_TRUE(sendBytes(fd, frame("", length)));
            auto a = readAnswer(fd);
            ASSERT_TRUE(a) << length;
            EXPECT_EQ((*a)["status"], 4);
            EXPECT_TRUE(closedByPeer(fd));
            close(fd);
        }
    }
    {  // Well-framed nonsense gets an error answer and the connection stays usable.
        int fd = connectTo(address, 24001);
        const std::string bad[] = {
            "{not json",
            "[1, 2, 3]",
            "\"text\"",
            "{\"op\": 5}",
            "{\"op\": \"GetAllNodeAddr\", \"in\": [1]}",
            "{\"op\": \"GetLocalHBAInfo\", \"in\": {\"instance\": \"zero\"}}",
            "{\"op\": \"GetDiscoveryAttributes\", \"in\": {\"adapter\": {\"x\": 1}}}",
            "{\"op\": \"GetAllNodeAddr\", \"in\": {}, \"x\": \"\xff\xfe\"}",
            std::string(100000, '[') + std::string(100000, ']'),
            "{\"op\": \"GetAllNodeAddr\", \"in\": {\"a\": " + std::string(70, '[') + std::string(70, ']') + "}}",
        };
        for (const std::string& body : bad) {
            ASSERT_TRUE(sendBytes(fd, frame(body))) << body.substr(0, 60);
            auto a = readAnswer(fd);
            ASSERT_TRUE(a) << body.substr(0, 60);
            EXPECT_NE((*a)["status"], 0) << body.substr(0, 60);
            EXPECT_EQ((*a)["out"], json::object());
        }
        json unknown = ask(fd, {{"op", "NoSuchOperation"}, {"in", json::object()}});
        EXPECT_EQ(unknown["status"], 2);
        json good = ask(fd, kNodes);
        EXPECT_EQ(good["status"], 0);
        close(fd);
    }
    {  // Truncated frames, half headers and resets: the agent drops them and goes on.
        std::vector<int> stalled;
        for (int i = 0; i < 20; ++i) {
            int fd = connectTo(address, 24001);
            ASSERT_GE(fd, 0);
            switch (i % 4) {
            case 0: sendBytes(fd, frame("{\"op\": \"GetAllNo", 40)); break;
            case 1: sendBytes(fd, std::string("\0\0", 2)); break;
            case 2: {
                linger reset{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                sendBytes(fd, frame("{\"op\":", 500));
                break;
            }
            default: break;
            }
            if (i % 2 == 0)
                close(fd);
            else
                stalled.push_back(fd);  // kept open and silent while others are served
        }
        expectHealthy(address, 24001);
        for (int fd : stalled)
            close(fd);
    }
    {  // Many clients at once.
        std::vector<std::thread> clients;
        std::atomic<int> answered{0};
        for (int i = 0; i < 24; ++i)
            clients.emplace_back([&] {
                int fd = connectTo(address, 24001);
                if (fd < 0)
                    return;
                for (int k = 0; k < 5; ++k)
                    if (ask(fd, kNodes)["status"] == 0)
                        ++answered;
                close(fd);
            });
        for (auto& t : clients)
            t.join();
        EXPECT_EQ(answered.load(), 24 * 5);
    }

    expectHealthy(address, 24001);
    EXPECT_EQ(testutil::readModel(host), modelBefore);
    EXPECT_EQ(readFile(host / "opt/VEZuri/mxmgr/model/index.json"), indexBefore);
    EXPECT_EQ(readFile(host / "opt/VEZuri/mxmgr/host.json"), factsBefore);
    EXPECT_EQ(agent.stop(), 0) << "no clean exit on SIGTERM";
    EXPECT_NE(agent.log().find("mxagentd: refused 127.0.0.1: bad frame length; connection closed\n"), std::string::npos)
        << agent.log();
}

// The agent's resident memory in KiB, from /proc.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A client that connects from `source` (a loopback address of its own), or -1.
int connectFrom(const char* source, const char* address, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Silent connections up to the limit, and reconnecting ones after that, do not shut
// other clients out: a new client takes the place of the connection idle the longest.
TEST(AgentRobustness, SilentConnectionsDoNotLockOthersOut)
{
    if (std::string(MXAGENTD_BIN).empty())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.6.28";
    TempDir tmp;
    fs::path host = makeHost(tmp.path / "host", "remote1");
    Agent agent(host, address, 24001, {"--max-clients", "16"});
    ASSERT_TRUE(agent.running()) << agent.log();

    // Sixteen silent connections from another address fill the agent.
    std::vector<int> silent;
    for (int i = 0; i < 16; ++i) {
        int fd = connectFrom("127.0.6.29", address, 24001);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // past the grace period
    std::atomic<bool> stop{false};
    std::thread attacker([&] {
        // Reconnects as fast as it can, holding what it gets.
        std::vector<int> held;
        while (!stop) {
            int fd = connectFrom("127.0.6.29", address, 24001);
            if (fd >= 0)
                held.push_back(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int fd : held)
            close(fd);
    });
    for (int i = 0; i < 10; ++i) {
        auto start = std::chrono::steady_clock::now();
        int fd = connectTo(address, 24001);
        ASSERT_GE(fd, 0);
        json a = ask(fd, kNodes);
        close(fd);
        EXPECT_EQ(a.value("status", -1), 0) << "client " << i << " was shut out";
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    }
    stop = true;
    attacker.join();
    for (int fd : silent)
        close(fd);
    expectHealthy(address, 24001);
}

// A full agent that closes an idle connection to make room logs it, naming the peer whose
// connection it closed.
TEST(AgentRobustness, ClosingAnIdleConnectionForRoomIsLogged)
{
    if (std::string(MXAGENTD_BIN).empty())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.6.64";
    TempDir tmp;
    Agent agent(makeHost(tmp.path / "host", "remote1"), address, 24001, {"--max-clients", "2", "--max-per-peer", "2"});
    ASSERT_TRUE(agent.running()) << agent.log();
    int silent[2] = {connectFrom("127.0.6.65", address, 24001), connectFrom("127.0.6.65", address, 24001)};
    ASSERT_GE(silent[0], 0);
    ASSERT_GE(silent[1], 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // past the grace period
    int fd = connectFrom("127.0.6.66", address, 24001);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ask(fd, kNodes).value("status", -1), 0);
    close(fd);
    for (int s : silent)
        close(s);
    agent.stop();
    EXPECT_NE(agent.log().find("mxagentd: refused 127.0.6.65: connection limit reached; idle connection closed to make room\n"),
              std::string::npos)
        << agent.log();
}

// One peer holds at most its share of the connections: when it asks for more, its own
// idlest connection makes room, and another peer's connections stay.
TEST(AgentRobustness, OnePeerHoldsOnlyItsShare)
{
    if (std::string(MXAGENTD_BIN).empty())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.6.60";
    TempDir tmp;
    fs::path host = makeHost(tmp.path / "host", "remote1");
    Agent agent(host, address, 24001, {"--max-clients", "8", "--max-per-peer", "2"});
    ASSERT_TRUE(agent.running()) << agent.log();

    int other = connectFrom("127.0.6.61", address, 24001);
    ASSERT_GE(other, 0);
    EXPECT_EQ(ask(other, kNodes).value("status", -1), 0);
    std::vector<int> greedy;
    for (int i = 0; i < 5; ++i) {
        greedy.push_back(connectFrom("127.0.6.62", address, 24001));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The newest two of the greedy peer are served; its older ones were closed.
    EXPECT_TRUE(closedByPeer(greedy[0]));
    EXPECT_EQ(ask(greedy[4], kNodes).value("status", -1), 0);
    // The other peer's connection, idle meanwhile, still works.
    EXPECT_EQ(ask(other, kNodes).value("status", -1), 0);
    for (int fd : greedy)
        close(fd);
    close(other);
    agent.stop();
    EXPECT_NE(agent.log().find("mxagentd: refused 127.0.6.62: connection limit of the peer reached; its idlest connection closed\n"),
              std::string::npos)
        << agent.log();
}

// Headers that announce large frames cost only what arrives: the agent's memory does not
// grow by what 64 connections announce (64 MiB), and the bytes buffered across all
// connections are bounded.
TEST(AgentRobustness, AnnouncedFramesReserveNothing)
{
    if (std::string(MXAGENTD_BIN).empty())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.6.63";
    TempDir tmp;
    fs::path host = makeHost(tmp.path / "host", "remote1");
    Agent agent(host, address, 24001, {"--max-clients", "64", "--max-per-peer", "64"});
    ASSERT_TRUE(agent.running()) << agent.log();
    expectHealthy(address, 24001);
    long before = residentKiB(agent.pid());
    ASSERT_GT(before, 0);
    std::vector<int> clients;
    for (int i = 0; i < 60; ++i) {
        int fd = connectTo(address, 24001);
        ASSERT_GE(fd, 0);
        sendBytes(fd, frame("{", mx::remote::kMaxMessage));
        clients.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long after = residentKiB(agent.pid());
    EXPECT_LT(after - before, 16 * 1024) << "resident memory grew from " << before << " to " << after << " KiB";
    for (int fd : clients)
        close(fd);
    expectHealthy(address, 24001);

    // Full frames sent at once by many clients: beyond the bound some are dropped, the
    // agent goes on serving.
    std::string big = "{\"op\": \"GetAllNodeAddr\", \"in\": {}, \"pad\": \"" +
                      std::string(mx::remote::kMaxMessage - 64, 'x') + "\"}";
    std::vector<std::thread> senders;
    for (int i = 0; i < 24; ++i)
        senders.emplace_back([&] {
            int fd = connectTo(address, 24001);
            if (fd < 0)
                return;
            sendBytes(fd, frame(big));
            readAnswer(fd);
            close(fd);
        });
    for (auto& t : senders)
        t.join();
    expectHealthy(address, 24001);

    // Bodies held one byte short of their end: past 16 MiB across all connections a
    // connection that brings more is closed, and the log says why; the others' bytes stay
    // buffered until they go, and then the agent serves as before.
    std::vector<int> holders;
    const std::string almost = frame(std::string(mx::remote::kMaxMessage - 1, ' '), mx::remote::kMaxMessage);
    for (int i = 0; i < 20; ++i) {
        int fd = connectTo(address, 24001);
        ASSERT_GE(fd, 0);
        sendBytes(fd, almost);
        holders.push_back(fd);
    }
    const std::string full = "mxagentd: refused 127.0.0.1: request buffers full; connection closed\n";
    for (int i = 0; i < 100 && agent.log().find(full) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(agent.log().find(full), std::string::npos) << agent.log();
    for (int fd : holders)
        close(fd);
    expectHealthy(address, 24001);
}

TEST(AgentRobustness, SeesChangesMadeByOtherProcesses)
{
    if (std::string(MXAGENTD_BIN).empty())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.6.21";
    TempDir tmp;
    fs::path host = makeHost(tmp.path / "host", "remote1");
    Agent agent(host, address, 24001);
    ASSERT_TRUE(agent.running());
    int fd = connectTo(address, 24001);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ask(fd, kNodes)["out"]["nodes"].size(), 3u);

    // Another process replaces the model.
    json j = testutil::readModel(host);
    j["adapters"].erase(0);
    testutil::writeModel(host, j);
    EXPECT_EQ(ask(fd, kNodes)["out"]["nodes"].size(), 2u);

    // And injects a failure into the facts.
    fs::path facts = host / "opt/VEZuri/mxmgr/host.json";
    auto f = json::parse(readFile(facts));
    f["failures"] = json::array({{{"call", "MX_GetAllNodeAddr"}, {"status", 5}}});
    writeFile(facts.string() + ".new", f.dump(2));
    fs::rename(facts.string() + ".new", facts);
    EXPECT_EQ(ask(fd, kNodes)["status"], 5);
    close(fd);
}

TEST(AgentRobustness, ReadOnlyAgentRefusesChanges)
{
    if (std::string(MXAGENTD_BIN).empty())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.6.24";
    TempDir tmp;
    const json reset = {{"op", "ResetPortStatistics"}, {"in", {{"adapter", "10:00:00:90:fa:c7:11:20"}}}};
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "read-write");
        fs::path host = makeHost(tmp.path / (readOnly ? "ro" : "rw"), "demo");
        fs::path model = host / "opt/VEZuri/mxmgr/model/index.json";
        std::string before = readFile(model);
        uint16_t port = readOnly ? 24001 : 24002;
        Agent agent(host, address, port, readOnly ? std::vector<std::string>{"--read-only"} : std::vector<std::string>{});
        ASSERT_TRUE(agent.running()) << agent.log();
        int fd = connectTo(address, port);
        ASSERT_GE(fd, 0);
        json a = ask(fd, reset);
        EXPECT_EQ(a["status"], readOnly ? MX_ERR_READ_ONLY_HOST : 0);
        EXPECT_EQ(ask(fd, kNodes)["status"], 0);  // reading still works
        close(fd);
        if (readOnly)
            EXPECT_EQ(readFile(model), before);
        else
            EXPECT_NE(readFile(model), before);
    }
}

TEST(AgentRobustness, RefusalsAreLoggedAtABoundedRateWithoutWhatWasSent)
{
    if (std::string(MXAGENTD_BIN).empty())
        GTEST_SKIP() << "the agent is not built";
    const char* address = "127.0.6.25";
    const uint16_t port = 24003;
    TempDir tmp;
    Agent agent(makeHost(tmp.path / "host", "demo"), address, port, {"--read-only"});
    ASSERT_TRUE(agent.running()) << agent.log();
    int fd = connectTo(address, port);
    ASSERT_GE(fd, 0);
    const std::string marker = "PAYLOAD-3f9c";
    json a = ask(fd, {{"op", "ResetPortStatistics"}, {"in", {{"adapter", "10:00:00:90:fa:c7:11:20"}, {"x", marker}}}});
    EXPECT_EQ(a["status"], MX_ERR_READ_ONLY_HOST);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(sendBytes(fd, frame("not json " + marker)));
        auto answer = readAnswer(fd);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["status"], MX_ERR_INVALID_ARG);
    }
    EXPECT_EQ(ask(fd, kNodes)["status"], 0);
    close(fd);
    agent.stop();
    std::string log = agent.log();
    // The peer is the client's address (the loopback address the system chose for it).
    const std::string who = "mxagentd: refused 127.0.0.1: ";
    EXPECT_NE(log.find(who + "change refused: the host is served read-only\n"), std::string::npos) << log;
    EXPECT_NE(log.find(who + "malformed request\n"), std::string::npos) << log;
    size_t lines = 0;
    for (size_t at = log.find("mxagentd: refused"); at != std::string::npos; at = log.find("mxagentd: refused", at + 1))
        ++lines;
    EXPECT_EQ(lines, 20u);  // 101 refusals in a minute: the first 20 logged
    EXPECT_EQ(log.find(marker), std::string::npos) << log;
}

// A listening IPv4 socket, or -1.
int listenOn(const char* address, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A listening socket served by the test itself, answering each connection with `reply`
// (raw bytes), or with nothing (the connection is held open until the test ends).
class FakeAgent {
public:
    FakeAgent(const char* address, uint16_t port, std::string reply, bool silent)
        : reply_(std::move(reply)), silent_(silent)
    {
        fd_ = listenOn(address, port);
        if (fd_ < 0)
            return;
        thread_ = std::thread([this] {
            for (;;) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0)
                    return;
                char buf[65536];
                recv(c, buf, sizeof buf, 0);
                if (silent_) {
                    held_.push_back(c);
                    continue;
                }
                send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                shutdown(c, SHUT_WR);
                close(c);
            }
        });
    }
    ~FakeAgent()
    {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable())
            thread_.join();
        for (int c : held_)
            close(c);
    }

private:
    int fd_ = -1;
    std::string reply_;
    bool silent_;
    std::thread thread_;
    std::vector<int> held_;
};

MX_WWN proxyFor(const char* address, uint16_t port)
{
    MX_HOSTADDR record{};
    inet_pton(AF_INET, address, record.ip);
    record.port = port;
    return mx::remote::addHost(record);
}

int callNodes(const MX_WWN& proxy)
{
    json out;
    return mx::remote::call(proxy, "GetAllNodeAddr", json::object(), out);
}

TEST(RemoteClient, StatusesOfMissingAndBrokenAgents)
{
    const char* address = "127.0.6.22";
    EXPECT_EQ(callNodes(proxyFor(address, 24099)), MX_ERR_AGENT_NOT_RUNNING);
    MX_WWN unknown{};
    unknown.wwn[0] = 0xA5;
    unknown.wwn[7] = 0xFF;
    EXPECT_EQ(callNodes(unknown), MX_ERR_HOST_NOT_FOUND);

    struct Broken {
        uint16_t port;
        std::string reply;
    };
    const Broken broken[] = {
        {24001, ""},                                                   // closes without a word
        {24002, frame("{\"status\": \"zero\", \"out\": {}}")},         // status not a number
        {24003, frame("{\"status\": 0, \"out\": [1]}")},               // outputs not an object
        {24004, frame("garbage")},                                     // not JSON
        {24005, frame("{\"status\": 0}", 100)},                        // shorter than it says
        {24006, frame("", 0xFFFFFFFFu)},                               // oversized
        {24007, frame(std::string(200, '[') + std::string(200, ']'))}, // nested too deep
    };
    for (const Broken& b : broken) {
        FakeAgent fake(address, b.port, b.reply, false);
        EXPECT_EQ(callNodes(proxyFor(address, b.port)), MX_ERR_AGENT_NO_ANSWER) << b.port;
    }
    FakeAgent fine(address, 24008, frame("{\"status\": 7, \"out\": {\"nodes\": []}}"), false);
    EXPECT_EQ(callNodes(proxyFor(address, 24008)), 7);
}

// Well-formed answers with outputs of the wrong shape: the call fails with 303 before
// anything reaches the caller's buffers, and never crashes its caller.
TEST(RemoteClient, OutputsOfTheWrongShape)
{
    const char* address = "127.0.6.25";
    MX_WWN port{};
    struct Wrong {
        const char* name;
        std::string out;  // the "out" of an answer with status 0
    };
    {
        const Wrong blocks[] = {
            {"a number that is text", R"({"values": [[513, "n", "x", 4]]})"},
            {"an entry of an unknown form", R"({"values": [[514, "q", "bad"]]})"},
            {"an entry that is no list", R"({"values": [7]})"},
            {"an identifier beyond 16 bits", R"({"values": [[70000, "t", "x"]]})"},
            {"a status beyond 32 bits", R"({"values": [[515, "s", 4294967296]]})"},
            {"bytes that are no hex", R"({"values": [[518, "x", "zz"]]})"},
            {"no values", R"({})"},
        };
        uint16_t p = 24001;
        for (const Wrong& w : blocks) {
            SCOPED_TRACE(w.name);
            FakeAgent fake(address, p, frame(std::string("{\"status\": 0, \"out\": ") + w.out + "}"), false);
            std::vector<uint8_t> block(4096, 0xEE);
            uint32_t size = static_cast<uint32_t>(block.size());
            EXPECT_EQ(MX_GetHBAAttributes(proxyFor(address, p), port, block.data(), &size), MX_ERR_AGENT_NO_ANSWER);
            EXPECT_EQ(block[0], 0xEE);
            ++p;
        }
    }
    {
        FakeAgent fake(address, 24010, frame("{\"status\": 0, \"out\": {\"type\": \"nine\"}}"), false);
        uint32_t type = 77;
        EXPECT_EQ(MX_GetDriverType(proxyFor(address, 24010), port, &type), MX_ERR_AGENT_NO_ANSWER);
        EXPECT_EQ(type, 77u);
    }
    {
        FakeAgent fake(address, 24011, frame("{\"status\": 0, \"out\": {\"nodes\": [\"zz\", 5]}}"), false);
        std::vector<uint8_t> list(MX_NODELIST_SIZE(4));
        uint32_t capacity = 4;
        std::memcpy(list.data(), &capacity, 4);
        EXPECT_EQ(MX_GetAllNodeAddr(proxyFor(address, 24011), list.data()), MX_ERR_AGENT_NO_ANSWER);
    }
    {
        FakeAgent fake(address, 24012, frame("{\"status\": 0, \"out\": {\"ports\": [1, 2], \"status\": 0}}"), false);
        MX_DEADNICPORT records[4];
        uint32_t count = 4;
        EXPECT_EQ(MX_ListAllDeadNicPorts(proxyFor(address, 24012), records, &count), MX_ERR_AGENT_NO_ANSWER);
        EXPECT_EQ(count, 0u);
    }
    for (const char* params : {R"([{"name": "x", "low": "a"}])", R"([{"name": 5}])", R"([{"name": "x", "low": -1, "high": 1, "default": 0, "current": 0, "exp": 0, "activation": 1}])", R"({"x": 1})"}) {
        SCOPED_TRACE(params);
        FakeAgent fake(address, 24013, frame(std::string("{\"status\": 0, \"out\": {\"params\": ") + params + "}}"), false);
        MX_DRIVER_PARAM records[4];
        std::memset(records, 0xEE, sizeof records);
        uint32_t count = 4;
        EXPECT_EQ(MX_GetDriverParams(proxyFor(address, 24013), port, records, &count), MX_ERR_AGENT_NO_ANSWER);
        EXPECT_EQ(MX_GetDriverParamsGlobal(proxyFor(address, 24013), port, records, &count), MX_ERR_AGENT_NO_ANSWER);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(records)[0], 0xEE);
    }
    {
        // An empty MAC address of an inoperative port is listed as zeros.
        FakeAgent fake(address, 24014,
                       frame(R"({"status": 0, "out": {"ports": [{"mac": "", "serialNumber": "S", "model": "M"}], "status": 0}})"),
                       false);
        MX_DEADNICPORT records[4];
        uint32_t count = 4;
        EXPECT_EQ(MX_ListAllDeadNicPorts(proxyFor(address, 24014), records, &count), 0);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[0].mac), 6), std::string(6, '\0'));
    }
}

// The program through an agent answering the driver-parameter calls with values of the
// wrong type: each command fails with 303 and its message, instead of aborting.
TEST(RemoteClient, CommandsReportAWrongAnswerAsNoAnswer)
{
    const char* address = "127.0.6.27";
    // One answer for every request: the driver type the commands ask first, and the list.
    FakeAgent fake(address, 24001,
                   frame(R"({"status": 0, "out": {"type": 12, "values": [], "params": [{"name": "x", "low": "a"}]}})"),
                   false);
    TempDir tmp;
    fs::path host = makeHost(tmp.path / "host", "demo");
    for (const char* command : {"getdriverparams", "getdriverparamsglobal"}) {
        RunResult r = runKestro({std::string("h=") + address + ":24001", command, "10:00:00:90:fa:e8:33:10"}, host);
        EXPECT_EQ(r.status, MX_ERR_AGENT_NO_ANSWER & 0xFF) << command << "\n" << r.out;
        EXPECT_NE(r.out.find("ERROR: <303>: No answer from management agent"), std::string::npos) << r.out;
    }
    RunResult r = runKestro({std::string("h=") + address + ":24001", "saveconfig", "10:00:00:90:fa:e8:33:10", "x.dpv", "n"},
                            host);
    EXPECT_NE(r.status, 134) << r.out;
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(host / "opt/VEZuri/MXRepository/x.dpv"));
}

// An agent that answers the first request of its first connection, then drops that
// connection on the next request without answering; later connections are answered.
class DroppingAgent {
public:
    DroppingAgent(const char* address, uint16_t port, std::string reply) : reply_(std::move(reply))
    {
        fd_ = listenOn(address, port);
        if (fd_ < 0)
            return;
        thread_ = std::thread([this] {
            for (int connection = 0;; ++connection) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0)
                    return;
                current_ = c;
                char buf[65536];
                for (int request = 0;; ++request) {
                    if (recv(c, buf, sizeof buf, 0) <= 0)
                        break;
                    ++requests;
                    if (connection == 0 && request == 1)
                        break;  // dropped without an answer
                    send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                }
                current_ = -1;
                close(c);
            }
        });
    }
    ~DroppingAgent()
    {
        shutdown(fd_, SHUT_RDWR);
        if (int c = current_.load(); c >= 0)
            shutdown(c, SHUT_RDWR);  // the client keeps its connection open
        close(fd_);
        if (thread_.joinable())
            thread_.join();
    }

    std::atomic<int> requests{0};

private:
    int fd_ = -1;
    std::string reply_;
    std::thread thread_;
    std::atomic<int> current_{-1};
};

// A request lost on a kept connection is sent again only when it reads: a changing
// request may have been applied before the connection dropped.
TEST(RemoteClient, OnlyReadingRequestsAreSentAgain)
{
    const char* address = "127.0.6.26";
    std::string ok = frame("{\"status\": 0, \"out\": {\"nodes\": []}}");
    {
        DroppingAgent agent(address, 24001, ok);
        MX_WWN proxy = proxyFor(address, 24001);
        EXPECT_EQ(callNodes(proxy), 0);
        EXPECT_EQ(callNodes(proxy), 0);
        EXPECT_EQ(agent.requests.load(), 3);
    }
    {
        DroppingAgent agent(address, 24002, ok);
        MX_WWN proxy = proxyFor(address, 24002);
        EXPECT_EQ(callNodes(proxy), 0);
        json out;
        EXPECT_EQ(mx::remote::call(proxy, "SetDriverParam", json{{"param", "log-verbose=1"}}, out),
                  MX_ERR_AGENT_NO_ANSWER);
        EXPECT_EQ(agent.requests.load(), 2);
    }
}

TEST(RemoteClient, SilentAgentTimesOut)
{
    const char* address = "127.0.6.23";
    FakeAgent silent(address, 24001, "", true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(callNodes(proxyFor(address, 24001)), MX_ERR_AGENT_NO_ANSWER);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, mx::remote::kAnswerTimeoutMs / 1000.0 - 0.5);
    EXPECT_LE(seconds, mx::remote::kAnswerTimeoutMs / 1000.0 + 2.0);
}

}  // namespace
