// Eight kestro processes add and remove hosts at the same time: the host file must end
// exactly as the commands that succeeded describe, with no line lost, doubled or mixed.
// Agents listen on 127.0.6.1, ports 24001-24008.
#include "hosts/hosts.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace kestro::hosts;

namespace {

using namespace testutil;

// Eight workers run concurrently, and each is its own kestro process per command. Each worker runs
// three commands per round, plus one more in round 0, so 8 × (3 × 3 + 1) = 80 runs touch the same
// host file.
constexpr int kWorkers = 8;
constexpr int kRounds = 3;
const char kAddress[] = "127.0.6.1";

std::string agentText(int i) { return std::string(kAddress) + ":" + std::to_string(24001 + i); }
std::string agentName(int i) { return "conc" + std::to_string(i); }
// This is the exact line addhost must write for agent i, named conc<i>, which is the host name its
// agent's host was made with.
std::string agentLine(int i) { return formatHostLine(kAddress, 24001 + i, false, agentName(i)); }
std::string oldLine(int i) { return formatHostLine(("10.2.0." + std::to_string(i + 1)).c_str(), 0, false, "old" + std::to_string(i)); }

TEST(HostFileConcurrency, EightProcessesAddAndRemove)
{
    if (std::string(MXAGENTD_BIN).empty())
        GTEST_SKIP() << "the agent is not built";
    TempDir tmp;
    fs::path local = makeHost(tmp.path / "local", "demo");
    std::vector<std::unique_ptr<Agent>> agents;
    for (int i = 0; i < kWorkers; ++i) {
        fs::path dir = makeHost(tmp.path / ("agent" + std::to_string(i)), "remote1", agentName(i));
        agents.push_back(std::make_unique<Agent>(dir, kAddress, 24001 + i));
        ASSERT_TRUE(agents.back()->running());
    }
    fs::path list = local / "opt/VEZuri/mxmgr/hbahosts.lst";
    std::string initial = "# hosts managed from here\n";
    for (int i = 0; i < kWorkers; ++i)
        initial += oldLine(i);
    writeFile(list, initial);

    // Per host: successful adds minus successful removals is whether it is in the file.
    std::mutex lock;
    std::map<std::string, int> net;
    std::vector<std::string> unexpected;
    // Status 0 counts the change. Status 1 is tolerated only where losing a race is allowed. Any
    // other status, with its output, is kept for the report. The mutex is needed because all
    // workers share net and unexpected.
    auto record = [&](const std::string& key, int delta, const RunResult& r, bool mayFail) {
        std::lock_guard<std::mutex> guard(lock);
        if (r.status == 0)
            net[key] += delta;
        else if (!mayFail || r.status != 1)
            unexpected.push_back(key + " status " + std::to_string(r.status) + ": " + r.out);
    };

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                // Worker w adds its own host and its neighbour's, so each host is added by two
                // workers per round. It removes the host three places on. For example, w = 6 adds
                // 6 and 7 and removes (6 + 3) % 8 = 1.
                int mine = w, next = (w + 1) % kWorkers, other = (w + 3) % kWorkers;
                // Two workers race to add the same host: exactly one may succeed.
                record(agentName(mine), +1, runKestro({"addhost", agentText(mine)}, local), true);
                record(agentName(next), +1, runKestro({"addhost", agentText(next)}, local), true);
                if (round == 0)
                    record("old" + std::to_string(w), -1, runKestro({"removehost", "OLD" + std::to_string(w)}, local),
                           false);
                // Status 1 is allowed here because the host may already be absent.
                record(agentName(other), -1, runKestro({"removehost", agentName(other)}, local), true);
            }
        });
    for (auto& t : workers)
        t.join();
    // The message, and with it front(), is only evaluated when the list is not empty.
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();

    std::string content = readFile(list);
    std::vector<std::string> lines;
    // Each line keeps its newline, so a torn or merged write shows up as a mismatched line.
    for (size_t pos = 0; pos < content.size();) {
        size_t end = content.find('\n', pos);
        ASSERT_NE(end, std::string::npos) << "last line without newline";
        lines.push_back(content.substr(pos, end - pos + 1));
        pos = end + 1;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "# hosts managed from here\n");

    std::vector<std::string> expected;
    for (int i = 0; i < kWorkers; ++i) {
        EXPECT_EQ(net["old" + std::to_string(i)], -1);
        int present = net[agentName(i)];
        // More than 1 would mean two adds of one host both succeeded. A negative count would mean
        // a removal succeeded on an absent host.
        ASSERT_TRUE(present == 0 || present == 1) << agentName(i) << " net " << present;
        if (present)
            expected.push_back(agentLine(i));
    }
    // The order in which the processes appended is not fixed, so only the sorted sets of lines are
    // compared.
    std::vector<std::string> rest(lines.begin() + 1, lines.end());
    std::sort(rest.begin(), rest.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rest, expected);
    // No run may leave the temporary file behind.
    EXPECT_FALSE(fs::exists(local / "opt/VEZuri/mxmgr/hbahosts.tmp"));
}

}  // namespace
