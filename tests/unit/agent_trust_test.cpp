// kestro and mxagentd end to end, where the agent must be trusted: encrypted connections
// with a pinned certificate, clients authenticated against the agent host's users, the
// group types of secure management deciding what a client may do, and the local agent of
// a host with secure management on. Addresses: 127.0.10.1-127.0.10.19.
#include "lib/core/host.h"
#include "mgmt/mx_core.h"
#include "lib/remote/protocol.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

namespace {

using namespace testutil;
using json = nlohmann::ordered_json;

// A port of the "demo" template (the agent hosts) and its adapter's serial number.
constexpr const char* kDemoPort = "10:00:00:90:fa:c7:11:20";
// The adapter serial that hbaattributes on kDemoPort is expected to print; finding it in kestro's
// output shows that adapter data reached the client, and finding it in captured traffic would show
// model text travelling unencrypted.
constexpr const char* kDemoSerial = "VZ9C1220417";
constexpr const char* kIscsiPort = "00-90-fa-5e-10-20";

// Hashes with crypt_r and a fixed "$6$" salt, so the same password gives the same hash on every
// run; a null result from crypt_r becomes an empty string instead of building a std::string from a
// null pointer.
std::string hashOf(const std::string& password)
{
    // crypt_r needs its crypt_data zeroed before the first call.
    struct crypt_data data;
    std::memset(&data, 0, sizeof data);
    const char* h = crypt_r(password.c_str(), "$6$kestrotestsalt$", &data);
    return h ? h : "";
}

// One secure-management user: the plaintext password stays in the test, and secureHost writes only
// its hash into the host facts.
struct User {
    std::string name;
    // The group number written as is into the facts; the agent host's group, not the client's,
    // decides what a request may do.
    int group;
    std::string password;
};

// Turns secure management on in a host's facts with these users.
void secureHost(const fs::path& dir, const std::vector<User>& users)
{
    fs::path facts = dir / "opt/VEZuri/mxmgr/host.json";
    json f = json::parse(readFile(facts));
    json list = json::array();
    for (const User& u : users)
        list.push_back({{"name", u.name}, {"group", u.group}, {"passwordHash", hashOf(u.password)}});
    // Replaces the whole secureManagement object, so a second call on the same host keeps only the
    // second list of users.
    f["secureManagement"] = {{"enabled", true}, {"users", list}};
    writeFile(facts, f.dump(2));
}

// A host for an agent, with the key and certificate `mxhost create` would make.
fs::path agentHost(const fs::path& dir, const std::string& from, const std::string& name = "")
{
    fs::path host = makeHost(dir, from, name);
    // Runs mxhost agentcert on the new host to make the agent's key and certificate.
    RunResult made = runProcess({mxhostBin(), "agentcert", host.string()});
    // A non-fatal check: the host is still returned on failure, and the test then fails when it
    // starts the agent.
    EXPECT_EQ(made.status, 0) << made.err;
    return host;
}

// What the agent host's adapters and state are, to tell whether a request changed them.
std::string hostContent(const fs::path& dir) { return readModel(dir).dump() + readState(dir).dump(); }

// The fingerprint the agent announces in its log ("sha256:" and 64 hex digits).
std::string fingerprintOf(const Agent& agent)
{
    static const std::regex kPin("sha256:[0-9a-f]{64}");
    // Polls the log up to 100 times, 20 ms apart (about 2 s), because the agent may not have
    // logged its fingerprint yet; gives an empty string on timeout, which every caller asserts
    // against.
    for (int i = 0; i < 100; ++i) {
        std::smatch m;
        std::string log = agent.log();
        if (std::regex_search(log, m, kPin))
            return m.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

void pin(const fs::path& clientDir, const std::string& address, uint16_t port, const std::string& fingerprint)
{
    writeFile(clientDir / "opt/VEZuri/mxmgr/known_agents",
              address + " " + std::to_string(port) + " " + fingerprint + "\n");
}

std::string hostArg(const std::string& address, uint16_t port) { return "h=" + address + ":" + std::to_string(port); }

// Forwards one address to another and keeps every byte that went through, both ways: what
// someone capturing the traffic between kestro and the agent would see.
class Relay {
public:
    Relay(const std::string& listenAddress, uint16_t listenPort, const std::string& toAddress, uint16_t toPort)
        : to_(toAddress), toPort_(toPort)
    {
        // If socket fails, listen_ is -1 and bind fails, so ok_ stays false and no relay thread
        // starts.
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // SO_REUSEADDR lets a new run bind the port again while old connections from an earlier
        // run are still closing.
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(listenPort);
        inet_pton(AF_INET, listenAddress.c_str(), &a.sin_addr);
        ok_ = bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 16) == 0;
        if (ok_)
            thread_ = std::thread([this] { run(); });
    }
    // stop_ is checked once per poll cycle and poll waits at most 50 ms, so join returns soon
    // after. The listening socket is closed only after the thread is gone, so it is never polled
    // closed.
    ~Relay()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        close(listen_);
    }
    bool ok() const { return ok_; }
    // Returns a copy taken under the lock, because the relay thread appends to captured_ while the
    // test reads it.
    std::string captured()
    {
        std::lock_guard<std::mutex> g(lock_);
        return captured_;
    }
    // Counts only accepted clients whose onward connection to the agent succeeded.
    size_t connections() const { return connections_; }

private:
    // Runs on one thread. fds[0] is the listener; pair i has its client at fds[1 + 2i] and its
    // agent side at fds[2 + 2i], so pair 1's agent socket is fds[4].
    void run()
    {
        std::vector<std::pair<int, int>> pairs;  // client, agent
        while (!stop_) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (auto& p : pairs) {
                fds.push_back({p.first, POLLIN, 0});
                fds.push_back({p.second, POLLIN, 0});
            }
            // A timeout or poll error starts the next cycle, which also checks stop_ again.
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            // The pairs polled this time; one accepted below waits for the next poll.
            size_t polled = pairs.size();
            if (fds[0].revents & POLLIN) {
                // Every accepted client gets its own new connection to the target, made before any
                // of its bytes are read, so the client's first bytes go straight through.
                int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(toPort_);
                inet_pton(AF_INET, to_.c_str(), &a.sin_addr);
                if (c >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    pairs.emplace_back(c, s);
                    ++connections_;
                } else {
                    close(c);
                    close(s);
                }
            }
            // Pairs accepted in this cycle have no fds entries yet, so they are carried over
            // untouched; older pairs are added only if they stay open below.
            std::vector<std::pair<int, int>> alive(pairs.begin() + static_cast<long>(polled), pairs.end());
            for (size_t i = 0; i < polled; ++i) {
                bool open = true;
                for (int side = 0; side < 2; ++side) {
                    const pollfd& p = fds[1 + 2 * i + side];
                    // A hang-up or error is handled like readable data: recv then returns 0 or -1,
                    // and the pair is closed.
                    if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[16384];
                    ssize_t n = recv(p.fd, buffer, sizeof buffer, 0);
                    int other = side == 0 ? pairs[i].second : pairs[i].first;
                    // A short send counts as a closed pair rather than being retried. MSG_NOSIGNAL
                    // turns a write to a closed peer into an error instead of a SIGPIPE that would
                    // kill the test process.
                    if (n <= 0 || send(other, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                        open = false;
                        break;
                    }
                    // Only forwarded bytes are captured, from both directions into one string in
                    // arrival order.
                    std::lock_guard<std::mutex> g(lock_);
                    captured_.append(buffer, static_cast<size_t>(n));
                }
                if (open)
                    alive.push_back(pairs[i]);
                else {
                    close(pairs[i].first);
                    close(pairs[i].second);
                }
            }
            // Pairs that hit end of input or an error are dropped here, after both of their
            // sockets were closed above.
            pairs.swap(alive);
        }
        // Closes the pairs still open when stop_ ends the loop.
        for (auto& p : pairs) {
            close(p.first);
            close(p.second);
        }
    }

    std::string to_;
    uint16_t toPort_;
    int listen_ = -1;
    bool ok_ = false;
    // Written by the destructor and read by the relay thread, hence atomic; connections_ is atomic
    // for the same reason with the test thread.
    std::atomic<bool> stop_{false};
    std::atomic<size_t> connections_{0};
    std::thread thread_;
    // Guards captured_ only; everything else in run() belongs to the relay thread.
    std::mutex lock_;
    std::string captured_;
};

// One frame to a connected socket and its answer's status (-1: no answer).
int rawStatus(int fd, const json& request)
{
    // A frame is a 4-byte length written by putLength, followed by the JSON body.
    std::string body = request.dump();
    std::string f(4, '\0');
    mx::remote::putLength(reinterpret_cast<uint8_t*>(f.data()), static_cast<uint32_t>(body.size()));
    f += body;
    if (send(fd, f.data(), f.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(f.size()))
        return -1;
    std::string in;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Waits up to 3 s in total, in 100 ms polls, gathering bytes until one whole frame has
    // arrived.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return -1;
        in.append(buffer, static_cast<size_t>(n));
        // The answer is complete once the 4 header bytes and the body length they announce are all
        // in; any bytes past that frame are ignored.
        if (in.size() >= 4 && in.size() >= 4 + mx::remote::getLength(reinterpret_cast<const uint8_t*>(in.data()))) {
            // Parsing without exceptions gives a discarded value on bad JSON, which is not an
            // object, so a malformed answer returns -1 as a missing one does.
            json a = json::parse(in.substr(4), nullptr, false);
            return a.is_object() && a["status"].is_number_integer() ? a["status"].get<int>() : -1;
        }
    }
    return -1;
}

// A request that changes the demo port's state, used to see whether an unauthenticated caller can
// change the host.
const json kReset = {{"op", "ResetPortStatistics"}, {"in", {{"adapter", kDemoPort}}}};

// In a child process running as the unprivileged user 65534: the statuses of a raw
// changing request over TCP and over the agent's Unix-domain socket, as "TCP UNIX" (999:
// no answer, 998: no connection).
std::string rawRequestsAsNobody(const std::string& address, uint16_t port, const std::string& socketPath)
{
    int out[2];
    if (pipe(out) != 0)
        return "";
    pid_t pid = fork();
    // The child drops its group before its user, because after setuid to 65534 it could no longer
    // change its group; if either fails it exits without writing, so the parent returns an empty
    // string.
    if (pid == 0) {
        close(out[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(1);
        auto statusOver = [](int fd, const sockaddr* a, socklen_t len) {
            if (fd < 0 || connect(fd, a, len) != 0)
                return 998;
            int s = rawStatus(fd, kReset);
            close(fd);
            // Maps rawStatus's -1 to 999 so it cannot be confused with a real status in the text.
            return s < 0 ? 999 : s;
        };
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &in.sin_addr);
        int tcp = statusOver(socket(AF_INET, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&in), sizeof in);
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        // snprintf cuts a path longer than sun_path, and the connect then fails, giving 998.
        std::snprintf(un.sun_path, sizeof un.sun_path, "%s", socketPath.c_str());
        int local = statusOver(socket(AF_UNIX, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&un), sizeof un);
        std::string text = std::to_string(tcp) + " " + std::to_string(local);
        (void)!write(out[1], text.data(), text.size());
        // _exit keeps the child from running the parent's exit handlers and test-framework
        // teardown.
        _exit(0);
    }
    // The parent must close its write end, or read would never see end of file once the child
    // exits.
    close(out[1]);
    std::string text;
    char buffer[64];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

class AgentTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, so no test runs without the agent binary.
        if (!agentBuilt())
            GTEST_SKIP() << "the agent is not built";
        // Host folders any user may pass through, for the tests that run as user 65534.
        chmod(tmp.path.c_str(), 0755);
    }
    TempDir tmp;
};

TEST_F(AgentTrust, ClientsWithoutCredentialsOrWithAWrongPasswordChangeNothing)
{
    fs::path agentDir = agentHost(tmp.path / "agent", "demo", "tlshost");
    secureHost(agentDir, {{"admin", 4, "agent-side-pw"}});
    // Both flags make the agent refuse plain connections and requests without valid credentials.
    Agent agent(agentDir, "127.0.10.1", 24501, {"--require-tls", "--require-auth"});
    ASSERT_TRUE(agent.running()) << agent.log();
    std::string fingerprint = fingerprintOf(agent);
    ASSERT_FALSE(fingerprint.empty()) << agent.log();
    std::string before = hostContent(agentDir);

    // A client host without secure management has no credentials to give.
    fs::path plainClient = makeHost(tmp.path / "plain", "remote1");
    // Pinning first makes the TLS connection succeed, so the refusal comes from the missing
    // credentials.
    pin(plainClient, "127.0.10.1", 24501, fingerprint);
    RunResult r = runKestro({hostArg("127.0.10.1", 24501), "resetportstatistics", kDemoPort}, plainClient);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("170"), std::string::npos) << r.out;
    EXPECT_EQ(hostContent(agentDir), before);

    // The same user on both hosts, with another password on this one.
    fs::path secureClient = makeHost(tmp.path / "secure", "remote1");
    // The same user name on both hosts, but a password that matches only on the client, so kestro
    // sends credentials and the agent rejects them.
    secureHost(secureClient, {{"admin", 4, "client-side-pw"}});
    pin(secureClient, "127.0.10.1", 24501, fingerprint);
    r = runKestro({hostArg("127.0.10.1", 24501), "m=sec", "u=admin", "p=client-side-pw", "resetportstatistics",
                   kDemoPort},
                  secureClient);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("170"), std::string::npos) << r.out;
    EXPECT_EQ(hostContent(agentDir), before);
    std::string log = agent.log();
    EXPECT_NE(log.find("admin"), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1"), std::string::npos) << log;
    EXPECT_EQ(log.find("client-side-pw"), std::string::npos) << log;
    EXPECT_EQ(r.out.find("client-side-pw"), std::string::npos);
    EXPECT_EQ(r.err.find("client-side-pw"), std::string::npos);
}

TEST_F(AgentTrust, GroupsOfTheAgentHostDecideWhatAClientMayDo)
{
    fs::path agentDir = agentHost(tmp.path / "agent", "demo", "tlshost");
    secureHost(agentDir, {{"viewer", 2, "pw-viewer"}, {"admin", 4, "pw-admin"}, {"local", 3, "pw-local"}});
    Agent agent(agentDir, "127.0.10.2", 24502, {"--require-tls", "--require-auth"});
    ASSERT_TRUE(agent.running()) << agent.log();
    std::string fingerprint = fingerprintOf(agent);
    ASSERT_FALSE(fingerprint.empty()) << agent.log();

    // On the client host every user may change adapters: what the agent allows is the
    // agent host's own decision.
    fs::path client = makeHost(tmp.path / "client", "remote1");
    // Every client user is group 4 with the same password as on the agent, so the password check
    // passes and only the agent host's groups decide.
    secureHost(client, {{"viewer", 4, "pw-viewer"}, {"admin", 4, "pw-admin"}, {"local", 4, "pw-local"}});
    pin(client, "127.0.10.2", 24502, fingerprint);
    auto as = [&](const std::string& user, std::vector<std::string> command) {
        // The password follows from the user name, e.g. "viewer" gives "p=pw-viewer".
        std::vector<std::string> args{hostArg("127.0.10.2", 24502), "m=sec", "u=" + user, "p=pw-" + user};
        args.insert(args.end(), command.begin(), command.end());
        return runKestro(args, client);
    };

    std::string before = hostContent(agentDir);
    // Group 2 can read adapter attributes, but its change below is refused with 181 and leaves the
    // host as it was.
    RunResult r = as("viewer", {"hbaattributes", kDemoPort});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kDemoSerial), std::string::npos) << r.out;
    r = as("viewer", {"resetportstatistics", kDemoPort});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("181"), std::string::npos) << r.out;
    EXPECT_EQ(hostContent(agentDir), before);

    // Group 3 manages its own host only: a connection on loopback is from that host.
    r = as("local", {"resetportstatistics", kDemoPort});
    // A loopback connection counts as coming from the agent's own host, so group 3 may change it.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(hostContent(agentDir), before);
    // Takes a new snapshot, since the group 3 reset above changed the host.
    before = hostContent(agentDir);
    r = as("admin", {"resetportstatistics", kDemoPort});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(AgentTrust, APinnedCertificateRefusesAnotherAgentAtTheSameAddress)
{
    fs::path agentDir = agentHost(tmp.path / "agent", "remote1");
    fs::path client = makeHost(tmp.path / "client", "demo");
    fs::path known = client / "opt/VEZuri/mxmgr/known_agents";
    std::string first;
    {
        // Scoped in a unique_ptr and stopped, so the first agent has released the address before
        // the second one binds it.
        auto agent = std::make_unique<Agent>(agentDir, "127.0.10.3", 24503, std::vector<std::string>{"--require-tls"});
        ASSERT_TRUE(agent->running()) << agent->log();
        first = fingerprintOf(*agent);
        ASSERT_FALSE(first.empty()) << agent->log();

        // Not pinned yet: nothing is sent to an agent whose certificate is not known.
        RunResult r = runKestro({hostArg("127.0.10.3", 24503), "hbaattributes", "10:00:00:90:fa:e8:33:10"}, client);
        // Nothing is pinned for this address yet, so kestro refuses with 318 before sending any
        // request.
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("318"), std::string::npos) << r.out;

        // addhost records the agent's current fingerprint in known_agents, after which the same
        // command succeeds.
        r = runKestro({"addhost", "127.0.10.3:24503"}, client);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(readFile(known).find("127.0.10.3 24503 " + first), std::string::npos) << readFile(known);
        r = runKestro({hostArg("127.0.10.3", 24503), "hbaattributes", "10:00:00:90:fa:e8:33:10"}, client);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        agent->stop();
    }

    // Another key and certificate at the same address: refused until the host is removed
    // and added again.
    RunResult made = runProcess({mxhostBin(), "agentcert", agentDir.string()});
    // agentcert is run again on the same host to make a new key and certificate, and the assertion
    // below checks that the fingerprint did change.
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    Agent agent(agentDir, "127.0.10.3", 24503, {"--require-tls"});
    ASSERT_TRUE(agent.running()) << agent.log();
    std::string second = fingerprintOf(agent);
    ASSERT_NE(second, first);
    RunResult r = runKestro({hostArg("127.0.10.3", 24503), "hbaattributes", "10:00:00:90:fa:e8:33:10"}, client);
    // The pin no longer matches: kestro refuses with <317>, and no data from the agent appears in
    // its output.
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("<317>"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("VZ9C1700456"), std::string::npos) << r.out;
    r = runKestro({"listhbas"}, client);
    // listhbas reports the failure for that host and prints none of its adapter data.
    EXPECT_NE(r.out.find("Unable to get HBAs for host 'remhost02'.\n\nERROR: <317>"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Host Name      : remhost02"), std::string::npos) << r.out;

    // removehost drops the old pin; the new addhost then pins the second fingerprint and listing
    // works again.
    r = runKestro({"removehost", "127.0.10.3"}, client);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(known).find("127.0.10.3 24503"), std::string::npos) << readFile(known);
    r = runKestro({"addhost", "127.0.10.3:24503"}, client);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(readFile(known).find("127.0.10.3 24503 " + second), std::string::npos) << readFile(known);
    r = runKestro({"listhbas"}, client);
    EXPECT_NE(r.out.find("Host Name      : remhost02"), std::string::npos) << r.out;
}

TEST_F(AgentTrust, CapturedTrafficHoldsNoPasswordChapNameOrModelText)
{
    fs::path agentDir = agentHost(tmp.path / "agent", "demo", "tlshost");
    secureHost(agentDir, {{"admin", 4, "Capture-Pw-4"}});
    Agent agent(agentDir, "127.0.10.4", 24504, {"--require-tls", "--require-auth"});
    ASSERT_TRUE(agent.running()) << agent.log();
    // kestro talks to the relay's address, and the relay forwards to the agent while recording
    // every byte.
    Relay relay("127.0.10.9", 24509, "127.0.10.4", 24504);
    ASSERT_TRUE(relay.ok());

    fs::path client = makeHost(tmp.path / "client", "remote1");
    secureHost(client, {{"admin", 4, "Capture-Pw-4"}});
    // Commands go through the relay by default; addhost runs on the client itself, so it has no
    // host argument.
    auto run = [&](std::vector<std::string> command, bool remote = true) {
        std::vector<std::string> args;
        if (remote)
            args.push_back(hostArg("127.0.10.9", 24509));
        args.insert(args.end(), {"m=sec", "u=admin", "p=Capture-Pw-4"});
        args.insert(args.end(), command.begin(), command.end());
        return runKestro(args, client);
    };
    // The fingerprint is pinned under the relay's address, because that is the address kestro
    // connects to.
    RunResult r = run({"addhost", "127.0.10.9:24509"}, false);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run({"setinitiatorproperties", kIscsiPort, "Auth=2", "host9-out", "host9-secret-01", "host9-in",
             "host9-mutual-02"});
    // Sets CHAP names and secrets; reading them back below shows they reached the agent, so their
    // absence from the capture is not because they were never sent.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = run({"getinitiatorproperties", kIscsiPort});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("host9-out"), std::string::npos) << r.out;
    r = run({"hbaattributes", kDemoPort});
    EXPECT_NE(r.out.find(kDemoSerial), std::string::npos) << r.out;

    std::string seen = relay.captured();
    ASSERT_GT(relay.connections(), 0u);
    ASSERT_FALSE(seen.empty());
    // The client speaks first, so the first captured byte must start a TLS handshake rather than a
    // plain frame.
    EXPECT_EQ(static_cast<uint8_t>(seen[0]), mx::remote::kTlsHandshakeByte);
    // Covers credentials, CHAP values and model text such as the serial, the host name, an
    // operation name and the user name; none may appear in the raw bytes.
    for (const char* secret : {"Capture-Pw-4", "host9-out", "host9-in", "host9-secret-01", "host9-mutual-02",
                               kDemoSerial, "tlshost", "Authenticate", "admin", "iqn.2026-01"})
        EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " travelled in clear";
}

TEST_F(AgentTrust, AnUnprivilegedLocalUserChangesNothingOnASecureHost)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a request as another user";
    fs::path agentDir = agentHost(tmp.path / "agent", "demo");
    secureHost(agentDir, {{"admin", 4, "pw-admin"}});
    // Started without the TLS or auth flags: the agent host's secure management alone must refuse
    // the changing request.
    Agent agent(agentDir, "127.0.10.5", 24505);
    ASSERT_TRUE(agent.running()) << agent.log();
    std::string socketPath = (agentDir / "var/run/mxagentd.sock").string();
    // Waits up to about 2 s for the agent to create its socket.
    for (int i = 0; i < 100 && !fs::exists(socketPath); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(socketPath));

    std::string before = hostContent(agentDir);
    // kestro refuses such a user itself; a request written straight to the agent, on
    // loopback or on the host's socket, is refused there too.
    RunOptions nobody;
    // Runs kestro as user 65534, which kestro refuses on its own.
    nobody.hostDir = agentDir;
    nobody.asNobody = true;
    RunResult r = runProcess({kestroBin(), "resetportstatistics", kDemoPort}, nobody);
    EXPECT_NE(r.status, 0) << r.out;
    // Both raw requests, over TCP and over the socket, must be refused with the same auth-failure
    // code, e.g. "X X" where X is MX_ERR_AUTH_FAILED.
    EXPECT_EQ(rawRequestsAsNobody("127.0.10.5", 24505, socketPath),
              std::to_string(MX_ERR_AUTH_FAILED) + " " + std::to_string(MX_ERR_AUTH_FAILED));
    EXPECT_EQ(hostContent(agentDir), before);

    // root is known to the agent on its socket by the kernel's word, and manages the host
    // without credentials, as kestro run by root does.
    r = runKestro({"resetportstatistics", kDemoPort}, agentDir);
    // kestro run as root needs no credentials, and its reset does change the host.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(hostContent(agentDir), before);
}

TEST_F(AgentTrust, TheLocalAgentMustBeRunByTheHostOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to serve a socket as another user";
    fs::path host = makeHost(tmp.path / "host", "demo");
    // No agent is started for this host, which leaves the socket path free for another user.
    secureHost(host, {{"admin", 4, "pw-admin"}});
    // With no agent running, any local user could serve the host's socket: here user
    // 65534 does, and answers every request with success.
    fs::path run = host / "var/run";
    fs::create_directories(run);
    // World-writable, so user 65534 can create the socket in it.
    chmod(run.c_str(), 0777);
    std::string socketPath = (run / "mxagentd.sock").string();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(1);
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        std::snprintf(un.sun_path, sizeof un.sun_path, "%s", socketPath.c_str());
        if (bind(s, reinterpret_cast<sockaddr*>(&un), sizeof un) != 0 || listen(s, 4) != 0)
            _exit(2);
        // The socket is opened to every user so that kestro, run as root, can connect to it.
        chmod(socketPath.c_str(), 0666);
        (void)!write(ready[1], "x", 1);
        for (;;) {
            int c = accept(s, nullptr, nullptr);
            if (c < 0)
                _exit(0);
            // Answers every read with a success frame; the length is sizeof answer - 1, which
            // leaves out the terminating NUL.
            const char answer[] = "{\"status\":0,\"out\":{}}";
            std::string f(4, '\0');
            mx::remote::putLength(reinterpret_cast<uint8_t*>(f.data()), sizeof answer - 1);
            f += answer;
            char buffer[4096];
            while (recv(c, buffer, sizeof buffer, 0) > 0)
                (void)!send(c, f.data(), f.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    RunResult r = runKestro({"m=sec", "u=admin", "p=pw-admin", "hbaattributes", kDemoPort}, host);
    // Kills the fake server only after kestro has returned, since it serves connections until it
    // is killed.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_NE(r.status, 0) << r.out;
    // kestro must refuse the socket with 320 and must print no adapter data, even though every
    // answer it got claimed success.
    EXPECT_NE(r.out.find("320"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kDemoSerial), std::string::npos) << r.out;
}

// An agent answers logins from other hosts: how long a refusal takes must not tell a
// name that is a user from one that is not.
TEST(Logins, AnUnknownNameCostsAsMuchAsAWrongPassword)
{
    TempDir tmp;
    fs::path host = makeHost(tmp.path / "host", "demo");
    secureHost(host, {{"admin", 4, "right"}});
    // Points the library at the temporary host for MX_AuthenticateUser and puts the old host
    // folder back before the timing check.
    std::string saved = mx::hostDir();
    mx::setHostDir(host.string());
    auto timeOf = [](const char* user) {
        uint32_t group = 0;
        auto start = std::chrono::steady_clock::now();
        // Five failed logins for each name, timed together.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(MX_AuthenticateUser(user, "wrong", &group), MX_ERR_AUTH_FAILED);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double known = timeOf("admin");
    double unknown = timeOf("nobody-here");
    uint32_t group = 0;
    // The right password succeeds and returns the user's group, 4.
    EXPECT_EQ(MX_AuthenticateUser("admin", "right", &group), MX_OK);
    EXPECT_EQ(group, 4u);
    mx::setHostDir(saved);
    // An unknown name must take more than 30% of a known name's time; e.g. if known is 0.5 s,
    // unknown must exceed 0.15 s.
    EXPECT_GT(unknown, known * 0.3) << "unknown " << unknown << " s, known " << known << " s";
}

}  // namespace
