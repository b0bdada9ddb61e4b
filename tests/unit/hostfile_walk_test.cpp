// The host-file walk asks its hosts at the same time but prints exactly what asking
// them one by one prints, in host-file order. Agents on 127.0.6.30, ports 24001-24010,
// each answering with its own delay so that they finish out of order.
#include "hosts/hosts.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

using namespace kestro::hosts;

namespace {

using namespace testutil;

TEST(HostFileWalk, ConcurrentWalkPrintsWhatTheOneByOneWalkPrints)
{
    if (std::string(MXAGENTD_BIN).empty())
        GTEST_SKIP() << "the agent is not built";
    constexpr int kHosts = 10;
    const char* address = "127.0.6.30";
    TempDir tmp;
    std::vector<std::unique_ptr<Agent>> agents;
    int latencySum = 0;
    for (int i = 0; i < kHosts; ++i) {
        fs::path dir = makeHost(tmp.path / ("agent" + std::to_string(i)), "remote1", "walk" + std::to_string(i));
        fs::path facts = dir / "opt/VEZuri/mxmgr/host.json";
        auto j = nlohmann::ordered_json::parse(readFile(facts));
        int latency = 8 * (kHosts - i);  // the first hosts answer last
        latencySum += latency;
        j["agent"] = {{"latencyMs", latency}};
        writeFile(facts, j.dump(2));
        agents.push_back(std::make_unique<Agent>(dir, address, 24001 + i));
        ASSERT_TRUE(agents.back()->running());
    }

    // The host file: entries mixed with comments, invalid lines and a host nobody serves.
    std::vector<std::string> lines = {"# walk test\n"};
    for (int i = 0; i < kHosts; ++i) {
        lines.push_back(formatHostLine(address, 24001 + i, false, "walk" + std::to_string(i)));
        if (i == 3)
            lines.push_back("no entry here\n");
        if (i == 6)
            lines.push_back(formatHostLine(address, 24099, false, "nobody"));
        if (i == 8)
            lines.push_back(formatHostLine(address, 80, false, "lowport"));
    }

    // One by one: a host file of each line alone, its heading left out.
    const std::string heading = "\nManageable TCP/IP HBA List\n\n";
    std::string oneByOne = heading;
    for (size_t k = 1; k < lines.size(); ++k) {
        fs::path host = tmp.path / ("single" + std::to_string(k));
        makeHost(host, "demo");
        writeFile(host / "opt/VEZuri/mxmgr/hbahosts.lst", lines[k]);
        RunResult r = runKestro({"listhbas", "pt=nic+roce"}, host);
        ASSERT_EQ(r.status, 0);
        std::string local = r.out.substr(0, r.out.find(heading));
        ASSERT_EQ(r.out.compare(local.size(), heading.size(), heading), 0) << r.out;
        oneByOne += r.out.substr(local.size() + heading.size());
    }

    fs::path all = makeHost(tmp.path / "all", "demo");
    std::string content;
    for (const auto& l : lines)
        content += l;
    writeFile(all / "opt/VEZuri/mxmgr/hbahosts.lst", content);
    auto start = std::chrono::steady_clock::now();
    RunResult r = runKestro({"listhbas", "pt=nic+roce"}, all);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0);
    size_t at = r.out.find(heading);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.out.substr(at), oneByOne);
    for (int i = 0; i < kHosts; ++i)
        EXPECT_NE(r.out.find("Host Name      : walk" + std::to_string(i) + "\n"), std::string::npos) << i;

    // Each host answers eight requests (its node list, the discovery attributes and driver
    // type of each of its three ports, and whether it is a CIM host): asked one by one the
    // delays add up; asked together the walk costs little more than the slowest host.
    double sumOfDelays = 8 * latencySum / 1000.0;
    EXPECT_LT(seconds, sumOfDelays / 2) << "walk took " << seconds << " s, one by one would take " << sumOfDelays;
}

}  // namespace
