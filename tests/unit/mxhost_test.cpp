// mxhost, the emulated host's control command, through its real binary.
#include "lib/core/host.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mx::json;

namespace {

// Each test starts from a fresh host made by the real binary's create subcommand under its own
// temporary root, and facts() and model() read the files that binary writes.
class MxHost : public ::testing::Test {
protected:
    // Create must succeed here, because every test below reads or changes the host it lays out.
    void SetUp() override
    {
        ASSERT_FALSE(root_.path.empty());
        ASSERT_EQ(run("create " + dir_), 0);
    }

    // Runs mxhost with the words of `args`; `input`, when given, is one line of input.
    int run(const std::string& args, const std::string& input = "")
    {
        // The binary path goes first, then args split on whitespace, so no single word can contain
        // a space.
        std::vector<std::string> argv = {testutil::mxhostBin()};
        std::istringstream words(args);
        for (std::string w; words >> w;)
            argv.push_back(w);
        testutil::RunOptions options;
        // Empty input gives the process no input line at all; otherwise the text is
        // newline-terminated, e.g. "pw-of-alice" is sent as "pw-of-alice\n".
        options.input = input.empty() ? input : input + "\n";
        return testutil::runProcess(argv, options).status;
    }
    // Reads host.json afresh on each call, so a call after run() sees what the binary just wrote.
    json facts() { return *mx::readJsonFile(dir_ + "/opt/VEZuri/mxmgr/host.json"); }
    json model() { return testutil::readModel(dir_); }

    testutil::TempDir root_;
    const std::string dir_ = (root_.path / "host").string();
};

// SetUp already created the host, so a plain second create must be refused, the same with --force
// replaces it, and an unknown template fails.
TEST_F(MxHost, CreateRefusesToReplaceWithoutForce)
{
    EXPECT_TRUE(fs::exists(dir_ + "/etc/vardenDiscConfig"));
    EXPECT_NE(run("create " + dir_), 0);
    EXPECT_EQ(run("create " + dir_ + " --force"), 0);
    EXPECT_NE(run("create " + dir_ + "-x --from no-such-template"), 0);
}

TEST_F(MxHost, FailAndClear)
{
    // Failures are appended in the order given, so f[0] below is the MX_GetHBAAttributes entry
    // with its adapter and count.
    ASSERT_EQ(run("fail " + dir_ + " MX_GetHBAAttributes 5 --adapter 10:00:00:90:fa:c7:11:20 --count 2"), 0);
    ASSERT_EQ(run("fail " + dir_ + " MX_InitLib 202"), 0);
    json f = facts()["failures"];
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0]["call"], "MX_GetHBAAttributes");
    EXPECT_EQ(f[0]["status"], 5);
    EXPECT_EQ(f[0]["count"], 2);
    EXPECT_EQ(f[0]["adapter"], "10:00:00:90:fa:c7:11:20");
    // Clearing by call name removes only that call's entries; clearing with no name removes every
    // entry.
    ASSERT_EQ(run("clear " + dir_ + " MX_InitLib"), 0);
    EXPECT_EQ(facts()["failures"].size(), 1u);
    ASSERT_EQ(run("clear " + dir_), 0);
    EXPECT_TRUE(facts()["failures"].empty());
}

TEST_F(MxHost, AddUserStoresOnlyASaltedHash)
{
    ASSERT_EQ(run("adduser " + dir_ + " alice 4", "pw-of-alice"), 0);
    // Both users get the same password, so only a per-user salt can make the two stored hashes
    // differ.
    ASSERT_EQ(run("adduser " + dir_ + " bob 4", "pw-of-alice"), 0);
    std::string text = facts().dump();
    EXPECT_EQ(text.find("pw-of-alice"), std::string::npos);
    json users = facts()["secureManagement"]["users"];
    ASSERT_EQ(users.size(), 2u);
    // Same password, different salts: different hashes.
    EXPECT_NE(users[0]["passwordHash"], users[1]["passwordHash"]);
    // With no input line there is no password, and adduser must fail.
    EXPECT_NE(run("adduser " + dir_ + " carol 4", ""), 0);
}

TEST_F(MxHost, RebootClearsCounters)
{
    // Precondition: the demo model's first port starts with a nonzero transmit count, otherwise
    // the reboot check below would prove nothing.
    ASSERT_GT(model()["adapters"][0]["ports"][0]["statistics"]["txFrameCount"].get<long>(), 0);
    ASSERT_EQ(run("reboot " + dir_), 0);
    EXPECT_EQ(model()["adapters"][0]["ports"][0]["statistics"]["txFrameCount"], 0);
}

}  // namespace

// Options of mxhost and mxagentd (getopt_long): anywhere among a subcommand's words, a
// missing or bad value and an unknown option are usage errors (2), --help and --version
// print on standard output.
TEST_F(MxHost, OptionsAreParsedWithTheirValues)
{
    // Each row pairs the words of a run with its expected exit status; rows such as "--count 3"
    // before the operands check that options are accepted anywhere among the words.
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"fail " + dir_ + " MX_GetHBAAttributes 5 --adapter", 2},
        {"fail " + dir_ + " MX_GetHBAAttributes 5 --count 2x", 2},
        {"fail " + dir_ + " MX_GetHBAAttributes 5 --colour red", 2},
        {"fail " + dir_ + " --count 3 MX_GetHBAAttributes 5", 0},
        {"fail " + dir_ + " MX_GetHBAAttributes 5x", 2},
        {"fail " + dir_ + " MX_GetHBAAttributes abc", 2},
        {"fail " + dir_ + " MX_GetHBAAttributes +5", 2},
        {"firmware " + dir_ + " fw.img VZ-FC32 1.0.0 --size", 2},
        {"firmware " + dir_ + " fw.img VZ-FC32 1.0.0 --size 12q", 2},
        {"firmware " + dir_ + " fw.img VZ-FC32 --size 64", 2},
        {"firmware " + dir_ + " --unsigned fw.img VZ-FC32 1.0.0 --size 64", 0},
        {"create " + dir_ + " --force --from", 2},
        {"create " + dir_ + " extra --force", 2},
        {"--bogus create " + dir_, 2},
        {"--help", 0},
        {"--version", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.args), c.status) << c.args;
    json f = facts()["failures"];
    ASSERT_EQ(f.size(), 1u);  // only the good line added a failure
    EXPECT_EQ(f[0]["count"], 3);
    EXPECT_EQ(fs::file_size(fs::path(dir_) / "fw.img") > 64, true);  // the good firmware line wrote its image
    // The level "4x" is a usage error even when a valid password is supplied.
    EXPECT_EQ(run("adduser " + dir_ + " carol 4x", "pw-of-carol"), 2);

    // Runs with default options and no input, keeping the output so the text can be checked.
    auto out = [](const std::vector<std::string>& argv) { return testutil::runProcess(argv); };
    // rfind with position 0 returns 0 only when the output begins with the prefix.
    EXPECT_EQ(out({testutil::mxhostBin(), "--version"}).out.rfind("mxhost version ", 0), 0u);
    if (testutil::agentBuilt()) {
        const std::string agent = testutil::mxagentdBin();
        testutil::RunResult version = out({agent, "--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out.rfind("mxagentd (kestro) ", 0), 0u);
        EXPECT_EQ(out({agent, "--help"}).status, 0);
        // Every bad agent invocation must exit with 2; bad[1] names the failing case in the
        // message.
        for (const std::vector<std::string>& bad :
             {std::vector<std::string>{agent, "--bogus"}, {agent, "operand"}, {agent, "--listen"},
              {agent, "--max-clients", "0"}, {agent, "--max-per-peer", "x"}})
            EXPECT_EQ(out(bad).status, 2) << bad[1];
    }
}
