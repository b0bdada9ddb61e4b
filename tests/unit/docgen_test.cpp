// The manual page writer, the pages made from the command table and the README, the
// keywords completion takes from usage texts, and the agent's bounded refusal log.
#include "agent/refusallog.h"
#include "cli/cmdtable.h"
#include "cli/completion.h"
#include "docgen/pages.h"
#include "docgen/roff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

using kestro::docgen::roffEscape;
using Words = std::vector<std::string>;

// Each row gives the rule, the input, whether backquote and star marks are turned into bold, and
// the expected roff. A byte that does not begin a valid UTF-8 sequence is written as \[u00XX] on
// its own, and the bytes after it are handled afresh.
TEST(RoffEscape, TextPrintsAsGiven)
{
    const struct {
        const char* what;
        const char* text;
        bool marks;
        const char* expected;
    } cases[] = {
        {"backslash", "C:\\path", false, "C:\\epath"},
        {"hyphens, so options can be copied", "--host-dir", false, "\\-\\-host\\-dir"},
        {"a leading dot is no request", ".TH x", false, "\\&.TH x"},
        {"a leading quote is no request", "'br", false, "\\&'br"},
        {"a dot elsewhere stays", "a.b", false, "a.b"},
        {"characters beyond ASCII by code point", "a \xE2\x80\x94 b", false, "a \\[u2014] b"},
        {"an invalid byte is passed over as one", "\xC3(", false, "\\[u00C3]("},
        {"control characters dropped, tab a space", "a\tb\x01", false, "a b"},
        {"backquotes set in bold", "run `kestro help`", true, "run \\fBkestro help\\fR"},
        {"an open backquote is closed", "`open", true, "\\fBopen\\fR"},
        {"backquotes as text without marks", "`x`", false, "`x`"},
        {"strong text in bold", "**Pinning.** A client", true, "\\fBPinning.\\fR A client"},
        {"one star stays", "a * b", true, "a * b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roffEscape(c.text, c.marks), c.expected) << c.what;
}

TEST(RoffWriter, RunningTextAndVerbatimLines)
{
    kestro::docgen::RoffWriter w;
    // Leading spaces are dropped from running text, and the dot they exposed is then protected
    // with \&. A blank line becomes .PP.
    w.text("  .indented\n\nnext");
    // Verbatim lines keep their indentation inside .RS 4/.nf and .fi/.RE. A backslash becomes \e,
    // and trailing blank lines are dropped.
    w.verbatim("usage:\n  .x \\ y\n\n");
    w.tagged("--flag", "the `body`", true);
    EXPECT_EQ(w.str(), "\\&.indented\n.PP\nnext\n"
                       ".RS 4\n.nf\nusage:\n  .x \\e y\n.fi\n.RE\n"
                       ".TP\n\\fB\\-\\-flag\\fR\nthe \\fBbody\\fR\n");
}

// Header and separator rows print nothing. A two-column table gives one .TP per row with the first
// cell in bold and its backquotes removed. With more columns, each further cell is printed as
// "Heading: cell", joined by "; ". A four-space block becomes verbatim without its indent, and a
// continuation line joins its "- " item.
TEST(MarkdownToRoff, TheReadmeSubset)
{
    kestro::docgen::RoffWriter w;
    kestro::docgen::markdownToRoff("### Options\n\n"
                                   "| Option | Meaning |\n|---|---|\n| `--a N` | first |\n\n"
                                   "| Group | Here | There |\n|---|---|---|\n| 4 | full | none |\n\n"
                                   "Text `x`\ngoes on.\n\n"
                                   "    code -x\n    more\n\n"
                                   "- item one\n  continued\n- two\n",
                                   w);
    EXPECT_EQ(w.str(), ".SH \"OPTIONS\"\n"
                       ".TP\n\\fB\\-\\-a N\\fR\nfirst\n"
                       ".TP\n\\fB4\\fR\nHere: full; There: none\n"
                       ".PP\nText \\fBx\\fR\ngoes on.\n"
                       ".RS 4\n.nf\ncode \\-x\nmore\n.fi\n.RE\n"
                       ".IP \\(bu 2\nitem one\ncontinued\n"
                       ".IP \\(bu 2\ntwo\n");
}

class Pages : public ::testing::Test {
protected:
    // Fills gKestroDispatchTable once for the suite; the page builders and visibleRows() read it.
    static void SetUpTestSuite() { InitCmdDistpatchTable(); }
};

TEST_F(Pages, KestroPageListsEveryVisibleCommandWithItsUsage)
{
    std::string page = kestro::docgen::kestroPage("9.9.9");
    EXPECT_EQ(page.rfind(".TH \"KESTRO\" 8 \"\" \"kestro 9.9.9\"", 0), 0u);
    // Each visible row must appear exactly once as a .TP entry with its escaped name in bold and
    // .nf after it, followed directly by the escaped first line of its help text.
    for (const CommandDescriptor* row : visibleRows()) {
        std::string entry = ".TP\n\\fB" + roffEscape(row->name) + "\\fR\n.nf\n";
        size_t at = page.find(entry);
        ASSERT_NE(at, std::string::npos) << row->name;
        EXPECT_EQ(page.find(entry, at + 1), std::string::npos) << row->name << " listed twice";
        if (row->helpText) {
            std::string first(row->helpText, std::strcspn(row->helpText, "\n"));
            EXPECT_EQ(page.compare(at + entry.size(), roffEscape(first).size(), roffEscape(first)), 0) << row->name;
        }
    }
    // Hidden rows must have no .TP entry anywhere on the page.
    for (const CommandDescriptor& row : std::span(gKestroDispatchTable.rows, gKestroDispatchTable.count)) {
        if (isHiddenRow(row)) {
            EXPECT_EQ(page.find(".TP\n\\fB" + roffEscape(row.name) + "\\fR\n"), std::string::npos) << row.name;
        }
    }
    for (const HelpGroupInfo& g : helpGroups())
        EXPECT_NE(page.find(g.word), std::string::npos) << g.word;
}

TEST_F(Pages, AgentPageIsTheReadmeSection)
{
    // SOURCE_DIR locates the README in the source tree, so the page is built from the real file.
    std::ifstream in(std::string(SOURCE_DIR) + "/README.md");
    std::stringstream readme;
    readme << in.rdbuf();
    std::string page = kestro::docgen::mxagentdPage(readme.str(), "1.2.3");
    EXPECT_NE(page.find(".SH \"NAME\"\nmxagentd \\- the management agent\n"), std::string::npos);
    for (const char* heading : {".SH \"SYNOPSIS\"", ".SH \"OPTIONS\"", ".SH \"PROTOCOL\"", ".SH \"SECURITY\""})
        EXPECT_NE(page.find(heading), std::string::npos) << heading;
    EXPECT_NE(page.find("\\fB\\-\\-read\\-only\\fR"), std::string::npos);
    EXPECT_EQ(page.find("## "), std::string::npos);  // nothing of the next README section
    // Text without the agent's section gives an empty string, not a page with only a header.
    EXPECT_TRUE(kestro::docgen::mxagentdPage("# other\n", "1").empty());
}

TEST(SynopsisKeywords, FixedWordsOfTheFirstLine)
{
    const struct {
        const char* usage;
        Words expected;
    } cases[] = {
        {"ListHBAs [local] [m=modelname[*]] [pt=type]\n  local: x\n", {"local", "m=", "pt="}},
        {"CreateVPort <physical WWPN> auto [vname]\n", {"auto", "vname"}},
        {"SetX <WWPN|MAC> <tracelevel=Level> <ram|uart> [ram|uart]\n", {"tracelevel=", "ram", "uart"}},
        {"SetY <MAC> [initiator_name=Name] [Login options] [Authentication]\n", {"initiator_name="}},
        {"SetZ <MAC> [AA=1 | AA=0 LL=Address [RA1=Address]]\n", {"AA=1", "AA=0", "LL=", "RA1="}},
        {"ShowTarget <MAC> [Target | refreshtargets | quick]\n", {"refreshtargets", "quick"}},
        {"RegMgmtHost host_addr [unreg]\n", {"unreg"}},
        {"HBAAttrib <WWPN | MAC>\n", {}},
    };
    // Only the usage's first line is read. "<tracelevel=Level>" gives "tracelevel=" even inside
    // angle brackets, "m=modelname[*]" is cut after the '=', a repeated "ram|uart" adds nothing
    // new, and "Target", "Login options", "Authentication" and "host_addr" are left out.
    for (const auto& c : cases)
        EXPECT_EQ(kestro::synopsisKeywords(c.usage), c.expected) << c.usage;
    // A null usage text gives an empty list.
    EXPECT_TRUE(kestro::synopsisKeywords(nullptr).empty());
}

TEST(RefusalLog, BoundedPerWindowAndTellsWhatItLeftOut)
{
    using namespace std::chrono_literals;
    // At most two refusals are logged in each 1000 ms window; later ones in the same window are
    // only counted.
    agent::RefusalLog log(2, 1000ms);
    // Time points are passed in by the caller, so the test never reads the real clock.
    auto t0 = agent::RefusalLog::Clock::time_point{} + 5s;
    EXPECT_EQ(log.refusal(t0, "10.0.0.1", "malformed request"), Words{"mxagentd: refused 10.0.0.1: malformed request"});
    EXPECT_EQ(log.refusal(t0 + 1ms, "10.0.0.1", "x").size(), 1u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(log.refusal(t0 + 2ms, "10.0.0.2", "x").empty());
    // The two lines at t0 and t0 + 1 ms fill the first window, and the 1000 refusals at t0 + 2 ms
    // are counted. The first refusal at t0 + 1000 ms opens a new window: it reports that count and
    // then its own line.
    EXPECT_EQ(log.refusal(t0 + 1000ms, "10.0.0.3", "y"),
              (Words{"mxagentd: 1000 more refusals not logged", "mxagentd: refused 10.0.0.3: y"}));
    EXPECT_EQ(log.refusal(t0 + 2500ms, "10.0.0.3", "y").size(), 1u);  // nothing left out since
}
