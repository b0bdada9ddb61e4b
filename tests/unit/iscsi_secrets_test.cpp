// CHAP secrets end to end: kestro sets mutual CHAP for a real target through h= to an
// agent, whose host logs in with them. The secrets reach the agent host's secret store
// (mode 0600) and nothing else: no command output, no model file, no line of the agent's log.
#include <gtest/gtest.h>

#include "mgmt/mx_iscsi.h"
#include "test_support.h"
#include "tgtd_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace testutil;

namespace {

// The agent host's iSCSI port: the demo host's, renamed so that it is not also an adapter
// of the client's host.
const char* const kPort = "00-90-fa-5e-99-20";

void renameIscsiPort(const fs::path& hostDir)
{
    auto model = readModel(hostDir);
    auto& port = model["adapters"][2]["ports"][0];
    ASSERT_EQ(port["mac"], "00-90-fa-5e-10-20");
    port["mac"] = port["port"]["portMac"] = port["hba"]["currentMac"] = kPort;
    writeModel(hostDir, model);
}

// Every file of a host directory but the secret store, and what it holds.
std::string everyFileButTheStore(const fs::path& hostDir)
{
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(hostDir))
        if (entry.is_regular_file() && entry.path().filename() != "secrets.json")
            all += readFile(entry.path());
    return all;
}

TEST(IscsiSecrets, ChapSecretsSetThroughAnAgentStayInItsSecretStore)
{
    if (!agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    Tgtd tgtd("127.0.30.40");
    KESTRO_NEED_TGTD(tgtd);
    TempDir scratch;
    fs::path agentHost = makeHost(scratch.path / "agent", "demo");
    fs::path clientHost = makeHost(scratch.path / "client", "demo");
    renameIscsiPort(agentHost);
    Agent agent(agentHost, "127.0.30.41", 23333);
    ASSERT_TRUE(agent.running()) << agent.log();

    const std::string h = "h=127.0.30.41";
    const std::string port = std::to_string(tgtd.port());
    using namespace tgtd_defaults;
    std::string output;
    auto run = [&](std::vector<std::string> args, int status) {
        args.insert(args.begin(), h);
        RunResult r = runKestro(args, clientHost);
        EXPECT_EQ(r.status, status) << args[1] << ": " << r.out;
        output += r.out;
    };
    run({"addtargetportal", kPort, tgtd.address(), port}, 0);
    // A wrong target secret first: the login fails, the secret given is not kept anywhere
    // but the store either.
    run({"settargetloginproperties", kPort, kMutual, "Auth=2", kMutualUser, kMutualSecret, kMutualTargetUser,
         "wrong-secret-00"},
        0);
    run({"targetlogin", kPort, kMutual}, MX_ERR_ISCSI_LOGIN_AUTH);
    run({"settargetloginproperties", kPort, kMutual, "Auth=2", kMutualUser, kMutualSecret, kMutualTargetUser,
         kMutualTargetSecret},
        0);
    run({"targetlogin", kPort, kMutual}, 0);
    run({"listsessions", kPort, kMutual}, 0);
    run({"showtarget", kPort, kMutual}, 0);
    EXPECT_NE(output.find("Total Sessions: 1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Mutual CHAP"), std::string::npos) << output;

    std::string agentLog = agent.log();
    std::string files = everyFileButTheStore(agentHost) + everyFileButTheStore(clientHost);
    for (const char* secret : {kMutualSecret, kMutualTargetSecret, "wrong-secret-00"}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in the output";
        EXPECT_EQ(agentLog.find(secret), std::string::npos) << secret << " in the agent's log";
        EXPECT_EQ(files.find(secret), std::string::npos) << secret << " in a host file";
    }
    // The store holds them, readable by its owner only.
    fs::path store;
    for (const auto& entry : fs::recursive_directory_iterator(agentHost))
        if (entry.path().filename() == "secrets.json")
            store = entry.path();
    ASSERT_FALSE(store.empty());
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(store).find("mutual"), std::string::npos);
    agent.stop();
}

}  // namespace
