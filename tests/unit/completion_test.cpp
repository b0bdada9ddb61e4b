// The completion generator as a table: words typed so far and the addresses known, and
// the candidates expected.
#include "cli/cmdtable.h"
#include "cli/completion.h"
#include "cli/history.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using kestro::CompletionScope;
using Words = std::vector<std::string>;

namespace {
// Two colon-form WWNs and one dash-form address. Candidates are expected in sorted order, so the
// dash form comes first.
const Words kAddresses = {"10:00:00:90:fa:c7:11:20", "10:00:00:90:fa:c7:11:21", "00-90-fa-5e-10-20"};
}

class Completion : public ::testing::Test {
protected:
    // Set up once for the suite, since command words and usage keywords come from the command
    // table.
    static void SetUpTestSuite() { InitCmdDistpatchTable(); }
};

// One case: a label for failures, the words typed with the last one being completed, whether
// completion runs in the shell or on a command line, and the candidates in order.
struct CompletionCase {
    const char* what;
    Words words;
    CompletionScope scope;
    Words expected;
};

TEST_F(Completion, CandidatesForWhatIsTyped)
{
    const auto Shell = CompletionScope::Shell;
    const auto Line = CompletionScope::CommandLine;
    // A trailing empty word asks for a new word after those typed. The shell adds its own words
    // such as setport and treats h= as a command word, while a command line skips global options
    // before the command.
    const CompletionCase cases[] = {
        {"a command word from its beginning", {"hbaat"}, Shell, {"hbaattributes"}},
        {"case of the typed word ignored", {"HBAat"}, Shell, {"hbaattributes"}},
        {"several command words", {"getdriverparams"}, Shell, {"getdriverparams", "getdriverparamsglobal"}},
        {"hidden rows are never offered", {"2hba"}, Shell, {}},
        {"the shell's own words in the shell", {"setpo"}, Shell, {"setport", "setportenabled"}},
        {"and not on a command line", {"setpo"}, Line, {"setportenabled"}},
        {"address after a command that takes one", {"hbaattributes", "10:"}, Shell,
         {"10:00:00:90:fa:c7:11:20", "10:00:00:90:fa:c7:11:21"}},
        {"address after an abbreviated command", {"hbaattrib", ""}, Shell,
         {"00-90-fa-5e-10-20", "10:00:00:90:fa:c7:11:20", "10:00:00:90:fa:c7:11:21"}},
        {"address after setport", {"setport", "00"}, Shell, {"00-90-fa-5e-10-20"}},
        {"no address where the command takes none", {"listhbas", ""}, Shell, {}},
        {"keywords of the usage text after the address", {"getbootparams", "10:00:00:90:fa:c7:11:20", ""}, Shell,
         {"EFI", "OB", "X86"}},
        {"keywords matched without case", {"setdriverparam", "x", "l", "p"}, Shell, {"P"}},
        {"help groups and commands after help", {"help", "per"}, Shell,
         {"persistentbinding", "personality"}},
        {"the question mark takes groups like help", {"?", "dc"}, Shell, {"dcb"}},
        {"a group that is also a command is offered once", {"help", "dum"}, Shell, {"dump"}},
        {"nothing after the help word's first argument", {"help", "wwn", ""}, Shell, {}},
        {"timer takes on or off", {"timer", "o"}, Shell, {"off", "on"}},
        {"global options are passed over on a command line", {"h=10.1.1.5:23333", "m=sec", "hbaat"}, Line,
         {"hbaattributes"}},
        {"and the address follows the command after them", {"h=host", "hbaattributes", "00"}, Line,
         {"00-90-fa-5e-10-20"}},
        {"a global option is a command word in the shell", {"h=host", "hbaat"}, Shell, {}},
        {"an unknown command completes nothing", {"nosuchcommand", ""}, Shell, {}},
    };
    for (const CompletionCase& c : cases) {
        // The generator asks for addresses only where completesAddress says so.
        const Words noAddresses;
        // If completesAddress says no, the generator gets an empty list, so a wrong answer shows
        // up as addresses missing from, or added to, the expected candidates.
        const Words& known = kestro::completesAddress(c.words, c.scope) ? kAddresses : noAddresses;
        EXPECT_EQ(kestro::completionCandidates(c.words, known, c.scope), c.expected) << c.what;
    }
}

TEST_F(Completion, EveryVisibleCommandFromAnEmptyWord)
{
    // An empty first word on a command line yields each visible row once, sorted, and no hidden
    // row such as shell.
    Words all = kestro::completionCandidates({""}, {}, CompletionScope::CommandLine);
    EXPECT_EQ(all.size(), visibleRows().size());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(std::count(all.begin(), all.end(), "shell"), 0);  // a hidden row
}

TEST(UsageKeywords, WordsInBracesThatBeginWithALetter)
{
    // Only brace items that begin with a letter count: {0, 1} and { 0 - 7 } give nothing. Items
    // split on commas or spaces, and a group may span lines. An unclosed brace or a null text
    // gives an empty list.
    EXPECT_EQ(kestro::usageKeywords("X <T>\n  T: { X86, EFI, OB }\n  F: {0, 1}\n  B: {C L}\n"),
              (Words{"X86", "EFI", "OB", "C", "L"}));
    EXPECT_EQ(kestro::usageKeywords("T: {NIC, NIC+RoCE, iSCSI}\n N: { 0 - 7 }"), (Words{"NIC", "NIC+RoCE", "iSCSI"}));
    EXPECT_EQ(kestro::usageKeywords("L: {disable, all,\n warning}"), (Words{"disable", "all", "warning"}));
    EXPECT_TRUE(kestro::usageKeywords("open { brace only").empty());
    EXPECT_TRUE(kestro::usageKeywords(nullptr).empty());
}

TEST(CommonPrefix, LongestSharedBeginning)
{
    // Letters are compared without case, and the result keeps the first word's spelling: P and p2
    // give P. An empty list gives an empty string.
    EXPECT_EQ(kestro::commonPrefix({"getdriverparams", "getdriverparamsglobal"}), "getdriverparams");
    EXPECT_EQ(kestro::commonPrefix({"off", "on"}), "o");
    EXPECT_EQ(kestro::commonPrefix({"P", "p2"}), "P");
    EXPECT_EQ(kestro::commonPrefix({}), "");
}

// ---- the history file -------------------------------------------------------------------

TEST(HistoryMayKeep, LinesWithAPasswordAreNeverStored)
{
    InitCmdDistpatchTable();
    // A line is refused by its command word alone (setcimcred, SetPassword, setauthconfig,
    // addtarget) or by p= or P= opening a word, even inside quotes or after a tab. Blank lines are
    // never kept.
    const std::pair<const char*, bool> cases[] = {
        {"listhbas", true},
        {"hbaattributes 10:00:00:90:fa:c7:11:20", true},
        {"setcimcred user p=secret ns 5988", false},
        {"addhost P=secret", false},
        {"x \"p=quoted secret\"", false},
        {"x\tp=after-a-tab", false},
        {"getdriverparams up=1", true},  // p= inside a word is no password option
        {"setcimcred user secret ns 5988", false},  // commands that take secrets as words
        {"SetPassword 10:00:00:90:fa:c7:11:20 x 1 1 old 1 new", false},
        {"setauthconfig a b 1 pw mode active", false},
        {"addtarget 00-90-fa-5e-10-20 10.1.1.9 3260 iqn.x 1 name secret", false},
        {"setport 10:00:00:90:fa:c7:11:20", true},
        {"", false},
        {"   ", false},
    };
    for (const auto& [line, keep] : cases)
        EXPECT_EQ(kestro::historyMayKeep(line), keep) << "'" << line << "'";
}

TEST(HistoryFile, AppendsPrivatelyAndLoadsInOrder)
{
    testutil::TempDir dir;
    std::string path = (dir.path / ".kestro_history").string();
    {
        // Bound of 5 lines. append returns false for a line that may not be kept and writes
        // nothing for it.
        kestro::HistoryFile file(path, 5);
        EXPECT_TRUE(file.load().empty());
        EXPECT_TRUE(file.append("listhbas"));
        EXPECT_FALSE(file.append("setcimcred u p=secret n 5988"));
        EXPECT_TRUE(file.append("hbaattributes 10:00:00:90:fa:c7:11:20"));
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(testutil::readFile(path), "listhbas\nhbaattributes 10:00:00:90:fa:c7:11:20\n");
    kestro::HistoryFile again(path, 5);
    EXPECT_EQ(again.load(), (Words{"listhbas", "hbaattributes 10:00:00:90:fa:c7:11:20"}));
}

TEST(HistoryFile, CutBackToItsBoundAndCleanedOfPasswords)
{
    testutil::TempDir dir;
    std::string path = (dir.path / ".kestro_history").string();
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "cmd" + std::to_string(i) + "\n";
    text += "setcimcred u p=old-secret n 5988\n";
    testutil::writeFile(path, text);
    ::chmod(path.c_str(), 0644);
    kestro::HistoryFile file(path, 3);
    EXPECT_EQ(file.load(), (Words{"cmd5", "cmd6", "cmd7"}));
    EXPECT_EQ(testutil::readFile(path), "cmd5\ncmd6\ncmd7\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // During a session the file grows to at most twice its bound.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(file.append("new" + std::to_string(i)));
    // cmd5 to cmd7 plus new0 to new2 make six lines, twice the bound of 3. The fourth append would
    // make seven, so the file is cut back to the newest three.
    EXPECT_EQ(testutil::readFile(path), "new1\nnew2\nnew3\n");
}

TEST(HistoryFile, ALinkInItsPlaceIsNotFollowed)
{
    testutil::TempDir dir;
    std::string target = (dir.path / "elsewhere").string();
    std::string path = (dir.path / ".kestro_history").string();
    testutil::writeFile(target, "");
    // The history path is a link to an empty file. load reads nothing through it, and append
    // refuses, leaving the target empty.
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    kestro::HistoryFile file(path, 5);
    EXPECT_TRUE(file.load().empty());
    EXPECT_FALSE(file.append("listhbas"));
    EXPECT_EQ(testutil::readFile(target), "");
}
