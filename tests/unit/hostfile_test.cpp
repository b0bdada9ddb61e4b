// The host file: its line parser, its line writer, and how addhost and removehost
// write a new one.
#include "lib/core/host.h"
#include "hosts/hosts.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace kestro::hosts;

namespace {

struct Parsed {
    int result;
    std::string address, name;
    int port;
};

Parsed parse(const std::string& line, int port = -7)
{
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');  // exactly the line: reading past its end is caught by ASan
    char name[kHostLineSize], address[kHostLineSize];
    int result = ParseHostEntry(buffer.data(), name, address, &port);
    return {result, result ? address : "", result ? name : "", port};
}

struct EntryCase {
    const char* line;
    int result;
    const char* address;
    const char* name;
    int port;  // -7: left unchanged
};

TEST(ParseHostEntry, Lines)
{
    const EntryCase cases[] = {
        {"10.1.1.1\n", 1, "10.1.1.1", "", -7},
        {"10.1.1.1:5000                                   # alpha\n", 1, "10.1.1.1", "alpha", 5000},
        {" \t10.1.1.1 \t:0x7d0\t#\t beta gamma\n", 1, "10.1.1.1", "beta", 2000},
        {"10.1.1.1 :010 #x", 1, "10.1.1.1", "x", 8},
        {"10.1.1.1#name", 1, "10.1.1.1", "name", -7},
        {"10.1.1.1 junk # name\n", 1, "10.1.1.1", "name", -7},
        {"10.1.1.1 :", 1, "10.1.1.1", "", 0},
        {"[fe80::1]:6000 # v6\n", 1, "fe80::1", "v6", 6000},
        {"[fe80::1] # v6", 1, "fe80::1", "v6", -7},
        {"fe80::1        # v6\n", 1, "fe80::1", "v6", -7},
        {"fe80::1", 1, "fe80::1", "", -7},
        {"[fe80::1 # x\n", 0, "", "", -7},
        {"[] :5000 # x\n", 0, "", "", -7},
        {"10.1.1 # three parts\n", 0, "", "", -7},
        {"10.1.1.1.1 # five\n", 0, "", "", -7},
        {"10.a.1.1 # letter\n", 0, "", "", -7},
        {"# comment line\n", 0, "", "", -7},
        {"short\n", 0, "", "", -7},
        {"1.2.3.", 0, "", "", -7},
        {"       \n", 0, "", "", -7},
        {"", 0, "", "", -7},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.line);
        Parsed p = parse(c.line);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.address, c.address);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.port, c.port);
    }
}

TEST(ParseHostEntry, RefusesLinesLongerThanItsBuffer)
{
    std::string line = "10.1.1.1 # " + std::string(kHostLineSize, 'n');
    EXPECT_EQ(parse(line).result, 0);
    std::string fits = "10.1.1.1 # " + std::string(kHostLineSize - 12, 'n');
    Parsed p = parse(fits);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.name.size(), kHostLineSize - 12);
}

TEST(HostLine, LayoutAndHostNameWord)
{
    EXPECT_EQ(formatHostLine("10.1.1.1", 0, false, "alpha"), "10.1.1.1" + std::string(40, ' ') + "# alpha\n");
    EXPECT_EQ(formatHostLine("10.1.1.1", 5000, false, "alpha"), "10.1.1.1:5000" + std::string(35, ' ') + "# alpha\n");
    EXPECT_EQ(formatHostLine("fe80::1", 6000, true, "v6"), "[fe80::1]:6000" + std::string(34, ' ') + "# v6\n");
    // An address reaching the column still gets one space.
    std::string wide = "1111:2222:3333:4444:5555:6666:7777:8888";
    EXPECT_EQ(formatHostLine(wide.c_str(), 65535, true, "w"), "[" + wide + "]:65535 # w\n");
    // Only the first word of the name is written: no text of the name can add a line.
    EXPECT_EQ(formatHostLine("10.1.1.1", 0, false, "evil\n10.9.9.9 # x"),
              "10.1.1.1" + std::string(40, ' ') + "# evil\n");
    EXPECT_EQ(hostNameWord(" \tname more"), "name");
    EXPECT_EQ(hostNameWord("a\rb"), "a");
    EXPECT_EQ(hostNameWord("x\x7fy"), "x");
    EXPECT_EQ(hostNameWord("\n"), "");
    // A colon in the name would make the written line read as an IPv6 entry.
    EXPECT_EQ(hostNameWord("beta10.1.1.13:24001"), "beta10.1.1.13");
}

TEST(HostLine, NameWrittenOnlyWhileTheLineStaysUnder1024)
{
    // 48 columns, "# ", the name and the newline.
    std::string fits(kHostLineSize - 48 - 2 - 2, 'n');
    std::string line = formatHostLine("10.1.1.1", 0, false, fits);
    EXPECT_EQ(line.size(), kHostLineSize - 1);
    std::string tooLong = fits + "n";
    EXPECT_EQ(formatHostLine("10.1.1.1", 0, false, tooLong), "10.1.1.1" + std::string(40, ' ') + "\n");
}

TEST(HostLine, WhatIsWrittenReadsBack)
{
    struct Entry {
        const char* address;
        int port;
        bool ipv6;
        const char* name;
    };
    const Entry entries[] = {
        {"10.1.1.1", 0, false, "alpha"},
        {"192.168.100.200", 65535, false, "h-2.example"},
        {"fe80::290:faff:fed4:5002", 1024, true, "v6host"},
        {"::1", 0, true, "loop"},
        {"10.1.2.3", 2000, false, "beta10.1.1.13:24001"},  // the name is written up to its colon
    };
    for (const Entry& e : entries) {
        std::string line = formatHostLine(e.address, e.port, e.ipv6, e.name);
        SCOPED_TRACE(line);
        Parsed p = parse(line, 0);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.address, e.address);
        EXPECT_EQ(p.port, e.port);
        EXPECT_EQ(p.name, hostNameWord(e.name));
    }
}

// addhost and removehost write the new host file under a name of their own, created
// exclusively: a link someone placed at the old temporary name "hbahosts.tmp" is never
// followed, and the host file stays a regular file with its permission bits.
class HostFileEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = mx::hostDir();
        testutil::makeHost(host_, "demo");
        mx::setHostDir(host_.string());
        testutil::writeFile(victim_, "precious\n");
        std::filesystem::create_symlink(victim_, folder_ / "hbahosts.tmp");
    }
    void TearDown() override { mx::setHostDir(saved_); }

    // Runs an edit, returning its status and leaving its output in `out`.
    int edit(int (*fn)(const char*), const char* argument)
    {
        ::testing::internal::CaptureStdout();
        int status = fn(argument);
        out = ::testing::internal::GetCapturedStdout();
        return status;
    }
    // The link and its target as they were, the host file a regular file with `mode`,
    // and nothing else left in the folder.
    void expectUntouchedLinkAndNoLeftovers(std::filesystem::perms mode)
    {
        namespace fs = std::filesystem;
        EXPECT_EQ(testutil::readFile(victim_), "precious\n");
        EXPECT_TRUE(fs::is_symlink(folder_ / "hbahosts.tmp"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(list_)));
        EXPECT_EQ(fs::status(list_).permissions(), mode);
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_))
            names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"model", "host.json", "hbahosts.lst", "hbahosts.tmp"}));
    }

    testutil::TempDir dir_;
    const std::filesystem::path host_ = dir_.path / "host";
    const std::filesystem::path folder_ = host_ / "opt/VEZuri/mxmgr";
    const std::filesystem::path list_ = folder_ / "hbahosts.lst";
    const std::filesystem::path victim_ = dir_.path / "victim";
    std::string saved_;
    std::string out;
};

TEST_F(HostFileEdits, RemoveHostNeverFollowsALinkAtTheTemporaryName)
{
    std::string content = "# hosts\n" + formatHostLine("10.1.1.1", 0, false, "alpha") +
                          formatHostLine("10.1.1.2", 0, false, "beta");
    testutil::writeFile(list_, content);
    std::filesystem::permissions(list_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read);

    EXPECT_EQ(edit(RemoveOOBHost, "alpha"), 0);
    EXPECT_EQ(out, "Host removed from host file.\n");
    EXPECT_EQ(testutil::readFile(list_), "# hosts\n" + formatHostLine("10.1.1.2", 0, false, "beta"));
    expectUntouchedLinkAndNoLeftovers(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                      std::filesystem::perms::group_read);
}

TEST_F(HostFileEdits, AddHostNeverFollowsALinkAtTheTemporaryName)
{
    if (!testutil::agentBuilt())
        GTEST_SKIP() << "the agent is not built";
    testutil::TempDir remote;
    testutil::Agent agent(testutil::makeHost(remote.path / "host", "remote1"), "127.0.6.70", 24001);
    ASSERT_TRUE(agent.running()) << agent.log();
    testutil::writeFile(list_, "# hosts\n");

    EXPECT_EQ(edit(AddOOBHost, "127.0.6.70:24001"), 0);
    EXPECT_EQ(out, "Added 127.0.6.70 (remhost02) to host file\n");
    EXPECT_EQ(testutil::readFile(list_), "# hosts\n" + formatHostLine("127.0.6.70", 24001, false, "remhost02"));
    mode_t mask = umask(0);
    umask(mask);
    expectUntouchedLinkAndNoLeftovers(static_cast<std::filesystem::perms>(0666 & ~mask));
}

}  // namespace
