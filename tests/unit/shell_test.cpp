#include "cli/globals.h"
#include "cli/shell.h"
#include "cli/tokenize.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
testutil::RunResult runKestro(const std::vector<std::string>& args, const std::string& input)
{
    return testutil::runKestro(args, testutil::demoHostDir(), input);
}
}  // namespace

// ---- option tokenizer --------------------------------------------------------------

struct TokenCase {
    const char* text;
    int result;
    const char* name;
    const char* string;
    uint32_t number;
    int kind;
};

TEST(TokenizeString, SplitsNameAndValue)
{
    const std::string long255 = "n=" + std::string(253, 'v');  // 255 characters
    const std::string long256 = "n=" + std::string(254, 'v');  // 256 characters
    const TokenCase cases[] = {
        {"HeaderDigest=1", 0, "HeaderDigest", "", 1, kTokenNumber},
        {"vlan_id=4094", 0, "vlan_id", "", 4094, kTokenNumber},
        {"vlan_id=   17", 0, "vlan_id", "", 17, kTokenNumber},  // blanks after "=" are skipped
        {"vlan_id=12a", 0, "vlan_id", "12a", 0, kTokenString},
        {"vlan_id=-5", 0, "vlan_id", "-5", 0, kTokenString},
        {"vlan_id=99999999999", 0, "vlan_id", "", 0xFFFFFFFFu, kTokenNumber},  // saturates, never wraps
        {"auth=", 0, "auth", "", 0, kTokenString},
        {"auth=   ", 0, "auth", "", 0, kTokenString},
        {"initiator_alias=123", 0, "initiator_alias", "123", 0, kTokenString},
        {"initiator_name=iqn.2001-04.com.example:a=b", 0, "initiator_name", "iqn.2001-04.com.example:a=b", 0,
         kTokenString},
        {"header digest=1", 0, "header digest", "", 1, kTokenNumber},  // the name is kept as typed
        {"=5", 0, "", "", 5, kTokenNumber},
        {"HeaderDigest", 1, "", "", 0, -1},
        {"", 1, "", "", 0, -1},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.text);
        char name[256] = "x";
        char value[256] = "x";
        uint32_t number = 77;
        int kind = -1;
        EXPECT_EQ(tokenize_string(c.text, name, value, &number, &kind), c.result);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(value, c.string);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(kind, c.kind);
    }

    char name[256], value[256];
    uint32_t number = 0;
    int kind = 0;
    EXPECT_EQ(tokenize_string(long255.c_str(), name, value, &number, &kind), 0);
    EXPECT_EQ(std::string(value), long255.substr(2));
    EXPECT_EQ(tokenize_string(long256.c_str(), name, value, &number, &kind), 1);
}

// ---- word splitter -----------------------------------------------------------------

struct SplitCase {
    const char* line;
    ShellSplit result;
    std::vector<std::string> words;
};

TEST(ShellSplit, QuotingRules)
{
    const SplitCase cases[] = {
        {"hbaattributes 10:00:00:90:fa:c7:11:20", ShellSplit::Ok, {"hbaattributes", "10:00:00:90:fa:c7:11:20"}},
        {"getxcvrdata \"10 00 00 90 fa c7 11 20\"", ShellSplit::Ok, {"getxcvrdata", "10 00 00 90 fa c7 11 20"}},
        {"a\t \tb   c  ", ShellSplit::Ok, {"a", "b", "c"}},
        {" exit", ShellSplit::Ok, {"", "exit"}},  // a leading blank gives an empty first word
        {"\"a b\" \"c\"\td", ShellSplit::Ok, {"a b", "c", "d"}},
        {"x \"tab\tinside\"", ShellSplit::Ok, {"x", "tab\tinside"}},
        {"x \"\"", ShellSplit::BadlyQuoted, {}},        // empty quotes
        {"x \"\" y", ShellSplit::BadlyQuoted, {}},
        {"x a\"b", ShellSplit::BadlyQuoted, {}},         // quote inside an unquoted word
        {"x \"ab\"c", ShellSplit::BadlyQuoted, {}},      // closing quote not followed by a blank
        {"x \"a b", ShellSplit::MissingQuote, {}},
        {"\"", ShellSplit::MissingQuote, {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        char* words[kShellMaxWords];
        int count = -1;
        ShellSplit result = splitShellLine(line.data(), words, &count);
        EXPECT_EQ(result, c.result);
        if (result != ShellSplit::Ok)
            continue;
        ASSERT_EQ(count, static_cast<int>(c.words.size()));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(words[i], c.words[i]);
    }
}

TEST(ShellSplit, AtMost255Words)
{
    std::string line;
    for (int i = 0; i < 255; ++i)
        line += "w" + std::to_string(i) + " ";
    char* words[kShellMaxWords];
    int count = 0;
    std::string ok = line;
    ASSERT_EQ(splitShellLine(ok.data(), words, &count), ShellSplit::Ok);
    EXPECT_EQ(count, 255);
    EXPECT_STREQ(words[254], "w254");

    std::string tooMany = line + "w255";
    EXPECT_EQ(splitShellLine(tooMany.data(), words, &count), ShellSplit::TooManyArguments);
}

// ---- remote host of the invocation -------------------------------------------------

TEST(ShellRemoteHost, EveryLineStartsFromTheInvocationsHost)
{
    const std::string host = "host-" + std::string(200, 'h') + ".example.net";
    gCurrRemoteIpAddr = host;
    gCurrRemoteIpPortNumber = 5000;
    gpRemoteIpAddr = "changed.by.a.command";
    gRemoteIpPortNumber = 1;
    int32_t timing = gbTimeCmds;
    char line[] = "timer on";
    ParseAndRunCmd(line, sizeof line - 1);
    ASSERT_NE(gpRemoteIpAddr, nullptr);
    EXPECT_EQ(std::string(gpRemoteIpAddr), host);  // whole, however long
    EXPECT_EQ(gRemoteIpPortNumber, 5000);

    gCurrRemoteIpAddr.clear();
    char again[] = "timer on";
    ParseAndRunCmd(again, sizeof again - 1);
    EXPECT_EQ(gpRemoteIpAddr, nullptr);  // no remote host: this host

    gbTimeCmds = timing;
    gCurrRemoteIpPortNumber = 0;
    gRemoteIpPortNumber = 0;
}

// ---- line reading, through the real program ---------------------------------------

static const char kBanner[] = "\nCorvane Manager Command Shell Version 11.1.218.18";
static const char kPortPrompt[] = "\nKESTRO 10:00:00:90:fa:c7:11:20>";

TEST(ShellInput, OverlongLineIsDiscardedWhole)
{
    // The part of the line past the buffer would be a valid command of its own; it must
    // not run.
    std::string overlong = std::string(4095, 'x') + "setport 10:00:00:90:fa:c7:11:20\n";
    auto r = runKestro({"shell"}, overlong + "exit\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "\nKESTRO>input overflow!\n\nKESTRO>");
}

TEST(ShellInput, LineLengthLimits)
{
    // 4094 characters and the newline fit: an invalid command of that name.
    std::string fits(4094, 'y');
    auto r = runKestro({"shell"}, "timer off\n" + fits + "\n");
    EXPECT_EQ(r.out, std::string(kBanner) + "\nKESTRO>\nKESTRO>\nInvalid command: " + std::string(255, 'y') +
                         "\nTo view valid commands, type 'help'.\n\nKESTRO>");

    // 4095 characters and the newline do not fit.
    std::string tooLong(4095, 'y');
    r = runKestro({"shell"}, "timer off\n" + tooLong + "\nsetport 10:00:00:90:fa:c7:11:20\n");
    EXPECT_EQ(r.out, std::string(kBanner) + "\nKESTRO>\nKESTRO>input overflow!\n\nKESTRO>" + kPortPrompt);

    // 4095 characters ended by the end of input: a complete last line, then the end.
    r = runKestro({"shell"}, "timer off\n" + tooLong);
    EXPECT_EQ(r.out, std::string(kBanner) + "\nKESTRO>\nKESTRO>\nInvalid command: " + std::string(255, 'y') +
                         "\nTo view valid commands, type 'help'.\n\nKESTRO>");
    EXPECT_EQ(r.status, 0);
}

TEST(ShellInput, TooManyWordsDropTheLine)
{
    std::string line = "help";  // and 255 more words
    for (int i = 0; i < 255; ++i)
        line += " x";
    auto r = runKestro({"shell"}, line + "\n");
    EXPECT_EQ(r.out, std::string(kBanner) + "\nKESTRO>Too many arguments!\nKESTRO>");
}

// ---- a session and other processes -------------------------------------------------

namespace {

// A shell session driven line by line: what it prints up to its next prompt.
class ShellSession {
public:
    explicit ShellSession(const std::filesystem::path& host)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        std::string env = "MX_HOST_DIR=" + host.string();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            putenv(env.data());
            execl(testutil::kestroBin(), testutil::kestroBin(), "shell", nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        untilPrompt();
    }
    ~ShellSession()
    {
        if (to_ >= 0)
            close(to_);
        if (from_ >= 0)
            close(from_);
        if (pid_ <= 0)
            return;
        // The shell ends at the end of its input; one that does not is killed.
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            usleep(10000);
        }
        ADD_FAILURE() << "the shell did not end at the end of its input";
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::string run(const std::string& line)
    {
        std::string text = line + "\n";
        if (write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return {};
        return untilPrompt();
    }

private:
    // Gives up after 30 seconds without output, so a shell that stops answering fails the
    // test instead of stalling it.
    std::string untilPrompt()
    {
        std::string got;
        char buffer[4096];
        while (got.size() < 8 || got.compare(got.size() - 8, 8, "\nKESTRO>") != 0) {
            pollfd ready{from_, POLLIN, 0};
            if (poll(&ready, 1, 30000) <= 0) {
                ADD_FAILURE() << "the shell printed no prompt within 30 s; it printed:\n" << got;
                break;
            }
            ssize_t n = read(from_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// The value of "Tx Frame Count" in a portstatistics report; -1 when absent.
long long txFrames(const std::string& report)
{
    const std::string label = "Tx Frame Count          :  ";
    size_t at = report.find(label);
    return at == std::string::npos ? -1 : std::stoll(report.substr(at + label.size()));
}

}  // namespace

TEST(ShellSession, SeesCountersResetByAnotherProcess)
{
    testutil::TempDir tmp;
    std::filesystem::path host = testutil::makeHost(tmp.path / "host", "demo");
    auto model = testutil::readModel(host);
    for (auto& adapter : model["adapters"])
        for (auto& port : adapter["ports"])
            port.erase("traffic");  // counters that stay as they are
    testutil::writeModel(host, model);

    ShellSession shell(host);
    const std::string show = "portstatistics 10:00:00:90:fa:c7:11:20";
    const long long before = txFrames(shell.run(show));
    ASSERT_GT(before, 0);
    EXPECT_EQ(txFrames(shell.run(show)), before);  // counters without traffic stay put
    auto reset = testutil::runKestro({"resetportstatistics", "10:00:00:90:fa:c7:11:20"}, host);
    ASSERT_EQ(reset.status, 0) << reset.out;
    EXPECT_EQ(txFrames(shell.run(show)), 0);
    // A change of the host facts too: an injected failure reaches the next line.
    ASSERT_EQ(testutil::runProcess({testutil::mxhostBin(), "fail", host.string(), "MX_GetPortStatistics", "5"}).status,
              0);
    EXPECT_NE(shell.run(show).find("(5)"), std::string::npos);
}
