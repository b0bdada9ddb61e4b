// Command cases: each case runs the real kestro binary against a host of its own and
// compares standard output, exit status and files. Cases are data: tests/cases/<area>.json
// (comments allowed). A key the runner does not know fails its case, naming the key and
// the file, so that a misspelled expectation can never pass unchecked.
//
// A case file: {"patches": {...}, "cases": [CASE, ...]}
//   "patches":  {"name": [JSON Patch ops]}: named patches; a patch given as a name, or a
//               list mixing names and ops, takes those ops in its place
//   "cases":    the cases
// A case:
//   "name":        unique within its file
//   "host":        host template: a folder of tests/fixtures/ or hostmodels/ (default "demo")
//   "patch":       JSON Patch applied to the logical adapter model (the template's
//                  adapters.json, "/adapters/0/ports/1/..."), before it is laid out
//   "factsPatch":  JSON Patch applied to the host facts (host.json), e.g. failures
//   "files":       {"relative/path": "content" | null}: files written into (null: removed
//                  from) the host directory before the run
//   "user":        "nobody" runs kestro as an unprivileged user (skipped unless root)
//   "agents":      [AGENT, ...]: agents started for the case, each on a host of its own,
//                  stopped when the case ends; a case waits until each says it is serving
//   "tgtd":        TGTD: a real iSCSI target (tgtd) started for the case before its agents,
//                  stopped when the case ends. Where tgtd cannot run the case is skipped,
//                  saying why; with KESTRO_REQUIRE_TGTD=1 in the environment it fails instead
//   "steps":       [STEP, ...]; or, without "steps", the keys of one step at the case's
//                  top level
// An agent:
//   "listen":      "ADDR:PORT" or "[ADDR]:PORT" (required)
//   "host", "patch", "factsPatch", "files": its host directory, as for a case
//   "self":        true: serves the case's own host directory instead
//   "args":        further arguments of mxagentd (e.g. ["--read-only"])
// A tgtd:
//   "address":     its portal's IPv4 address (required; loopback, unique to the case file)
//   "port":        its portal's TCP port (required)
//   "targets":     [TARGET, ...]; default: the fixture's three (tests/support/tgtd_fixture.h:
//                  iqn.2026-01.test.kestro:plain, :oneway with one-way CHAP, :mutual)
// A target: each has LUN 0 (the target's controller) and LUN 1, a file-backed disk
//   "name":        its iSCSI name (required)
//   "lunMiB":      the size of LUN 1 (default 4)
//   "chap":        {"user", "secret"}: the account the target checks the initiator against;
//                  with {"targetUser", "targetSecret"} too: what it answers with (mutual)
//   "headerDigest": false: the target takes no CRC32C header digest (default true)
// A step:
//   "args":           kestro's arguments; or
//   "mxhost":         ["reboot", ...]: runs `mxhost reboot <hostdir> ...` on the case's
//                     host instead (what happens to the host outside the program)
//   "agent":          N: the `mxhost` step runs on the host of agent N (from 1) instead
//   "stdin":          standard input (default empty)
//   "stdout":         the exact standard output: a string, or an array of lines (each
//                     element one line, followed by a newline); or
//   "stdoutFile":     the exact standard output, from a file under tests/cases/
//                     (e.g. "golden/help/attributes.txt")
//   "stdoutContains": [texts]: each must occur in standard output
//   "stdoutLacks":    [texts]: none may occur in standard output
//   "status":         exit status (default 0)
//   "expectFiles":    {"relative/path": "content" | null}: files of the host directory
//                     after the step (null: must not exist)
//   "expectListing":  {"relative/folder": [names]}: exactly the entries of a folder of the
//                     host directory after the step, in any order
//   "fileSizeLimit":  bytes: the process may write no file beyond this size
//                     (RLIMIT_FSIZE, with SIGXFSZ ignored so that writes fail with EFBIG)
//   "stdoutTo":       "full" (/dev/full), "closed" (no descriptor 1) or "readerGone"
//                     (a pipe nobody reads any more); default: a pipe read to its end
//   "stderr":         the exact standard error (unchecked when absent)
// "{HOSTDIR}" in args, stdin and expected texts stands for the case's host directory.
#include "lib/core/model.h"
#include "test_support.h"
#include "tgtd_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

const std::set<std::string> kFileKeys = {"patches", "cases"};
const std::set<std::string> kCaseKeys = {"name",  "host",   "patch", "factsPatch", "files",
                                         "user",  "agents", "tgtd",  "steps"};
const std::set<std::string> kTgtdKeys = {"address", "port", "targets"};
const std::set<std::string> kTargetKeys = {"name", "lunMiB", "chap", "headerDigest"};
const std::set<std::string> kChapKeys = {"user", "secret", "targetUser", "targetSecret"};
const std::set<std::string> kAgentKeys = {"listen", "host", "patch", "factsPatch", "files", "self", "args"};
const std::set<std::string> kStepKeys = {"args",        "mxhost",         "agent",          "stdin",
                                         "stdout",      "stdoutFile",     "stdoutContains", "stdoutLacks",
                                         "status",      "expectFiles",    "expectListing",  "fileSizeLimit",
                                         "stdoutTo",    "stderr"};

struct Case {
    std::string file;
    std::string name;
    json spec;
    std::vector<std::string> errors;  // why the case cannot run as written
};

// ---- loading and checking the case files ---------------------------------------------

// Replaces named patches by their operations.
json expandPatch(const json& patch, const json& named, std::vector<std::string>& errors)
{
    json ops = json::array();
    auto add = [&](const json& item) {
        if (!item.is_string()) {
            ops.push_back(item);
            return;
        }
        std::string name = item.get<std::string>();
        if (!named.contains(name)) {
            errors.push_back("unknown named patch \"" + name + "\"");
            return;
        }
        for (const json& op : named[name])
            ops.push_back(op);
    };
    if (patch.is_array())
        for (const json& item : patch)
            add(item);
    else
        add(patch);
    return ops;
}

void checkKeys(const json& object, const std::set<std::string>& known, const std::string& where,
               std::vector<std::string>& errors)
{
    if (!object.is_object()) {
        errors.push_back(where + " is not an object");
        return;
    }
    for (auto& [key, value] : object.items())
        if (!known.count(key))
            errors.push_back("unknown key \"" + key + "\" in " + where);
}

bool isStringArray(const json& v)
{
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
}

void checkStep(const json& step, const std::string& where, size_t agents, std::vector<std::string>& errors)
{
    checkKeys(step, kStepKeys, where, errors);
    if (!step.is_object())
        return;
    if (step.contains("args") == step.contains("mxhost"))
        errors.push_back(where + " needs exactly one of \"args\" and \"mxhost\"");
    if (step.contains("agent") &&
        (!step.contains("mxhost") || !step["agent"].is_number_unsigned() || step["agent"].get<size_t>() == 0 ||
         step["agent"].get<size_t>() > agents))
        errors.push_back("\"agent\" in " + where + " names no agent of the case for an \"mxhost\" step");
    for (const char* key : {"args", "mxhost", "stdoutContains", "stdoutLacks"})
        if (step.contains(key) && !isStringArray(step[key]))
            errors.push_back("\"" + std::string(key) + "\" in " + where + " is not an array of strings");
    if (step.contains("stdout") && step.contains("stdoutFile"))
        errors.push_back(where + " gives both \"stdout\" and \"stdoutFile\"");
    if (step.contains("stdout") && !step["stdout"].is_string() && !isStringArray(step["stdout"]))
        errors.push_back("\"stdout\" in " + where + " is neither a string nor an array of lines");
    if (step.contains("stdoutFile")) {
        const json& f = step["stdoutFile"];
        fs::path p = f.is_string() ? fs::path(f.get<std::string>()) : fs::path();
        bool inside = !p.empty() && p.is_relative() &&
                      std::none_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
        if (!inside)
            errors.push_back("\"stdoutFile\" in " + where + " must name a file under tests/cases/");
        else if (!fs::is_regular_file(fs::path(CASES_DIR) / p))
            errors.push_back("\"stdoutFile\" in " + where + ": no file tests/cases/" + p.string());
    }
    if (step.contains("status") && !step["status"].is_number_integer())
        errors.push_back("\"status\" in " + where + " is not an integer");
    if (step.contains("stdin") && !step["stdin"].is_string())
        errors.push_back("\"stdin\" in " + where + " is not a string");
    if (step.contains("stdoutTo") && !(step["stdoutTo"] == "full" || step["stdoutTo"] == "closed" ||
                                       step["stdoutTo"] == "readerGone"))
        errors.push_back("\"stdoutTo\" in " + where + " is not one of full, closed, readerGone");
    if (step.contains("stderr") && !step["stderr"].is_string())
        errors.push_back("\"stderr\" in " + where + " is not a string");
    if (step.contains("fileSizeLimit") && !step["fileSizeLimit"].is_number_unsigned())
        errors.push_back("\"fileSizeLimit\" in " + where + " is not a byte count");
    if (step.contains("expectListing")) {
        const json& l = step["expectListing"];
        if (!l.is_object() || !std::all_of(l.begin(), l.end(), isStringArray))
            errors.push_back("\"expectListing\" in " + where + " is not {\"folder\": [names]}");
    }
}

void checkTgtd(const json& t, std::vector<std::string>& errors)
{
    checkKeys(t, kTgtdKeys, "\"tgtd\"", errors);
    if (!t.is_object())
        return;
    if (!t.contains("address") || !t["address"].is_string())
        errors.push_back("\"tgtd\" has no \"address\"");
    if (!t.contains("port") || !t["port"].is_number_unsigned() || t["port"].get<uint64_t>() == 0 ||
        t["port"].get<uint64_t>() > 65535)
        errors.push_back("\"tgtd\" has no \"port\" from 1 to 65535");
    if (!t.contains("targets"))
        return;
    if (!t["targets"].is_array() || t["targets"].empty()) {
        errors.push_back("\"targets\" of \"tgtd\" is not a list of targets");
        return;
    }
    for (size_t i = 0; i < t["targets"].size(); ++i) {
        const json& target = t["targets"][i];
        const std::string where = "target " + std::to_string(i + 1) + " of \"tgtd\"";
        checkKeys(target, kTargetKeys, where, errors);
        if (!target.is_object())
            continue;
        if (!target.contains("name") || !target["name"].is_string())
            errors.push_back(where + " has no \"name\"");
        if (target.contains("lunMiB") && (!target["lunMiB"].is_number_unsigned() || target["lunMiB"] == 0))
            errors.push_back("\"lunMiB\" of " + where + " is not a size in MiB");
        if (target.contains("headerDigest") && !target["headerDigest"].is_boolean())
            errors.push_back("\"headerDigest\" of " + where + " is not true or false");
        if (target.contains("chap")) {
            const json& chap = target["chap"];
            checkKeys(chap, kChapKeys, "\"chap\" of " + where, errors);
            if (chap.is_object() && !std::all_of(chap.begin(), chap.end(), [](const json& v) { return v.is_string(); }))
                errors.push_back("\"chap\" of " + where + " holds a value that is not a string");
        }
    }
}

// The fixture's targets from a case's "tgtd" (checked by checkTgtd).
std::vector<testutil::TgtdTarget> tgtdTargets(const json& t)
{
    if (!t.contains("targets"))
        return testutil::Tgtd::defaultTargets();
    std::vector<testutil::TgtdTarget> targets;
    for (const json& target : t["targets"]) {
        testutil::TgtdTarget out;
        out.name = target["name"].get<std::string>();
        out.lunMiB = target.value("lunMiB", 4u);
        out.headerDigest = target.value("headerDigest", true);
        const json chap = target.value("chap", json::object());
        out.chap = {chap.value("user", ""), chap.value("secret", ""), chap.value("targetUser", ""),
                    chap.value("targetSecret", "")};
        targets.push_back(std::move(out));
    }
    return targets;
}

// Checks a case against the keys the runner knows and expands its named patches.
Case makeCase(const std::string& file, const json& c, const json& named, size_t index)
{
    Case out{file, "case " + std::to_string(index + 1), json::object(), {}};
    if (!c.is_object() || !c.contains("name") || !c["name"].is_string()) {
        out.errors.push_back("case " + std::to_string(index + 1) + " has no \"name\"");
        return out;
    }
    out.name = c["name"].get<std::string>();
    out.spec = c;
    std::vector<std::string>& errors = out.errors;
    bool hasSteps = c.contains("steps");
    size_t agents = c.contains("agents") && c["agents"].is_array() ? c["agents"].size() : 0;
    std::set<std::string> known = kCaseKeys;
    if (!hasSteps)
        known.insert(kStepKeys.begin(), kStepKeys.end());
    checkKeys(c, known, "the case", errors);
    if (hasSteps) {
        if (!c["steps"].is_array() || c["steps"].empty())
            errors.push_back("\"steps\" is not a list of steps");
        else
            for (size_t i = 0; i < c["steps"].size(); ++i)
                checkStep(c["steps"][i], "step " + std::to_string(i + 1), agents, errors);
    } else {
        json step = json::object();
        for (auto& [key, value] : c.items())
            if (kStepKeys.count(key))
                step[key] = value;
        checkStep(step, "the case", agents, errors);
    }
    if (c.contains("user") && c["user"] != "nobody")
        errors.push_back("\"user\" may only be \"nobody\"");
    if (c.contains("tgtd"))
        checkTgtd(c["tgtd"], errors);
    for (const char* key : {"patch", "factsPatch"})
        if (c.contains(key))
            out.spec[key] = expandPatch(c[key], named, errors);
    if (c.contains("agents")) {
        if (!c["agents"].is_array())
            errors.push_back("\"agents\" is not a list");
        else
            for (size_t i = 0; i < c["agents"].size(); ++i) {
                json& a = out.spec["agents"][i];
                std::string where = "agent " + std::to_string(i + 1);
                checkKeys(a, kAgentKeys, where, errors);
                if (!a.is_object())
                    continue;
                if (!a.contains("listen") || !a["listen"].is_string())
                    errors.push_back(where + " has no \"listen\" address");
                if (a.contains("args") && !isStringArray(a["args"]))
                    errors.push_back("\"args\" of " + where + " is not an array of strings");
                for (const char* key : {"patch", "factsPatch"})
                    if (a.contains(key))
                        a[key] = expandPatch(a[key], named, errors);
            }
    }
    return out;
}

std::string testName(const std::string& file, const std::string& name)
{
    std::string n = file + "_" + name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

// CTest runs every case as a process of its own with a filter naming that one case: such a
// process reads only the case file the name can come from, not every file of the folder
// (which made the whole run quadratic in the number of cases). Any other filter (a
// pattern, several names, none) reads them all.
bool fileCanHoldFilteredCase(const std::string& file)
{
    const std::string filter = ::testing::GTEST_FLAG(filter);
    const std::string prefix = "Cases/CommandCase.Run/";
    if (filter.rfind(prefix, 0) != 0 || filter.find_first_of("*?:-") != std::string::npos)
        return true;
    const std::string start = testName(file, "");
    return filter.compare(prefix.size(), start.size(), start) == 0;
}

std::vector<Case> loadCases()
{
    std::vector<Case> cases;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(CASES_DIR))
        if (e.path().extension() == ".json" && fileCanHoldFilteredCase(e.path().stem().string()))
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::set<std::string> names;
    for (const auto& f : files) {
        std::string file = f.stem().string();
        json doc = json::parse(testutil::readFile(f), nullptr, false, true);
        std::vector<std::string> fileErrors;
        if (doc.is_discarded())
            fileErrors.push_back("not valid JSON");
        else
            checkKeys(doc, kFileKeys, "the file", fileErrors);
        bool hasCases = !doc.is_discarded() && doc.is_object() && doc.contains("cases") && doc["cases"].is_array();
        if (!doc.is_discarded() && !hasCases)
            fileErrors.push_back("no \"cases\" list");
        if (!fileErrors.empty())  // one failing entry names what is wrong with the file itself
            cases.push_back({file, "file", json::object(), fileErrors});
        if (!hasCases)
            continue;
        json named = doc.value("patches", json::object());
        for (size_t i = 0; i < doc["cases"].size(); ++i) {
            Case c = makeCase(file, doc["cases"][i], named, i);
            std::string base = c.name;
            for (int n = 2; !names.insert(testName(file, c.name)).second; ++n)
                c.name = base + " " + std::to_string(n);
            if (c.name != base)
                c.errors.push_back("another case of the file has the name \"" + base + "\"");
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// ---- running a case --------------------------------------------------------------------

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

fs::path templatePath(const std::string& name)
{
    fs::path fixture = fs::path(FIXTURES_DIR) / name;
    if (fs::is_directory(fixture))
        return fixture;
    return fs::path(HOSTMODELS_DIR) / name;
}

void makeReadable(const fs::path& root)
{
    const fs::perms dir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    const fs::perms file =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(root, dir);
    for (const auto& e : fs::recursive_directory_iterator(root))
        fs::permissions(e.path(), e.is_directory() ? dir : file);
}

void applyPatch(const fs::path& file, const json& patch)
{
    json doc = json::parse(testutil::readFile(file), nullptr, true, true);
    testutil::writeFile(file, doc.patch(patch).dump(2) + "\n");
}

// Lays out a host directory for a case or an agent from its template, patches and files.
fs::path makeHost(const json& spec, const fs::path& dir)
{
    // Patches apply to the model in the form the template holds it, which is then laid
    // out in the model's files as mxhost lays it out.
    testutil::copyTemplate(templatePath(spec.value("host", std::string("demo"))), dir);
    fs::path install = dir / "opt/VEZuri/mxmgr";
    if (spec.contains("patch"))
        applyPatch(install / "adapters.json", spec["patch"]);
    if (spec.contains("factsPatch"))
        applyPatch(install / "host.json", spec["factsPatch"]);
    // Files are written before the layout, so that a host state given as state.json is
    // laid out with the model; a case that gives adapters.json itself keeps the
    // single-file form (it shows what the library makes of exactly that file).
    bool ownModel = false;
    if (spec.contains("files"))
        for (auto& [rel, content] : spec["files"].items()) {
            ownModel |= fs::path(rel).lexically_normal() == "opt/VEZuri/mxmgr/adapters.json";
            if (content.is_null())
                fs::remove(dir / rel);
            else
                testutil::writeFile(dir / rel, content.get<std::string>());
        }
    // A model the library refuses to read stays in the single-file form the case made:
    // the case shows what commands make of it.
    if (!ownModel) {
        try {
            testutil::layOutModel(dir);
        } catch (const mx::ModelUnreadable&) {
        }
    }
    return dir;
}

// The exact output a step expects, when it gives one.
std::optional<std::string> expectedOutput(const json& step)
{
    if (step.contains("stdoutFile"))
        return testutil::readFile(fs::path(CASES_DIR) / step["stdoutFile"].get<std::string>());
    if (!step.contains("stdout"))
        return std::nullopt;
    const json& s = step["stdout"];
    if (s.is_string())
        return s.get<std::string>();
    std::string text;
    for (const json& line : s)
        text += line.get<std::string>() + "\n";
    return text;
}

// Shown by GoogleTest for a case: its file and name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file << "/" << c.name; }

class CommandCase : public ::testing::TestWithParam<Case> {};

TEST_P(CommandCase, Run)
{
    const Case& c = GetParam();
    if (!c.errors.empty()) {
        for (const std::string& e : c.errors)
            ADD_FAILURE() << "tests/cases/" << c.file << ".json, case \"" << c.name << "\": " << e;
        return;
    }
    const json& spec = c.spec;
    bool asNobody = spec.value("user", std::string()) == "nobody";
    if (asNobody && geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";

    testutil::TempDir root;
    ASSERT_FALSE(root.path.empty());
    fs::path hostDir = makeHost(spec, root.path / "host");
    makeReadable(root.path);
    std::string hd = hostDir.string();
    auto expand = [&](const json& text) { return replaceAll(text.get<std::string>(), "{HOSTDIR}", hd); };

    std::unique_ptr<testutil::Tgtd> tgtd;
    if (spec.contains("tgtd")) {
        const json& t = spec["tgtd"];
        tgtd = std::make_unique<testutil::Tgtd>(t["address"].get<std::string>(), t["port"].get<uint16_t>(),
                                                tgtdTargets(t));
        KESTRO_NEED_TGTD(*tgtd);
    }

    std::vector<std::unique_ptr<testutil::Agent>> agents;
    std::vector<std::string> agentDirs;
    if (spec.contains("agents")) {
        ASSERT_TRUE(testutil::agentBuilt()) << "the agent is not built";
        int index = 0;
        for (const json& a : spec["agents"]) {
            fs::path dir = a.value("self", false) ? hostDir : makeHost(a, root.path / ("agent" + std::to_string(index)));
            ++index;
            std::vector<std::string> extra;
            for (const json& arg : a.value("args", json::array()))
                extra.push_back(arg.get<std::string>());
            std::string listen = a["listen"].get<std::string>();
            agents.push_back(std::make_unique<testutil::Agent>(dir, listen, extra));
            agentDirs.push_back(dir.string());
            ASSERT_TRUE(agents.back()->running()) << "the agent did not start on " << listen << ":\n"
                                                  << agents.back()->log();
        }
    }

    json steps = spec.contains("steps") ? spec["steps"] : json::array({spec});
    int stepNo = 0;
    for (const json& step : steps) {
        ++stepNo;
        bool hostControl = step.contains("mxhost");
        const json& words = hostControl ? step["mxhost"] : step["args"];
        SCOPED_TRACE("step " + std::to_string(stepNo) + (hostControl ? ": mxhost " : ": kestro ") + words.dump());
        std::vector<std::string> argv = {hostControl ? testutil::mxhostBin() : testutil::kestroBin()};
        for (const json& a : words)
            argv.push_back(expand(a));
        if (hostControl)
            argv.insert(argv.begin() + (argv.size() > 1 ? 2 : 1),
                        step.contains("agent") ? agentDirs.at(step["agent"].get<size_t>() - 1) : hd);
        testutil::RunOptions options;
        options.hostDir = hostDir;
        options.input = step.contains("stdin") ? expand(step["stdin"]) : std::string();
        options.asNobody = asNobody && !hostControl;
        options.fileSizeLimit = step.value("fileSizeLimit", -1LL);
        const std::string to = step.value("stdoutTo", "");
        using Stdout = testutil::RunOptions::Stdout;
        options.stdoutTo = to == "full" ? Stdout::Full : to == "closed" ? Stdout::Closed
                         : to == "readerGone" ? Stdout::ReaderGone : Stdout::Pipe;
        testutil::RunResult r = testutil::runProcess(argv, options);

        if (auto expected = expectedOutput(step)) {
            EXPECT_EQ(r.out, replaceAll(*expected, "{HOSTDIR}", hd));
        }
        for (const json& part : step.value("stdoutContains", json::array()))
            EXPECT_NE(r.out.find(expand(part)), std::string::npos) << "missing: " << expand(part)
                                                                   << "\nin output:\n" << r.out;
        for (const json& part : step.value("stdoutLacks", json::array()))
            EXPECT_EQ(r.out.find(expand(part)), std::string::npos) << "unexpected: " << expand(part)
                                                                   << "\nin output:\n" << r.out;
        if (step.contains("stderr")) {
            EXPECT_EQ(r.err, expand(step["stderr"]));
        }
        EXPECT_EQ(r.status, step.value("status", 0)) << "output:\n" << r.out << "\nerrors:\n" << r.err;
        const json expectFiles = step.value("expectFiles", json::object());
        for (auto& [rel, content] : expectFiles.items()) {
            fs::path p = hostDir / rel;
            if (content.is_null()) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << rel << " should not exist";
            } else {
                EXPECT_EQ(testutil::readFile(p), expand(content)) << rel;
            }
        }
        const json listings = step.value("expectListing", json::object());
        for (auto& [rel, names] : listings.items()) {
            std::set<std::string> want, got;
            for (const json& n : names)
                want.insert(n.get<std::string>());
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(hostDir / rel, ec))
                got.insert(e.path().filename().string());
            EXPECT_EQ(got, want) << "entries of " << rel;
        }
    }
    if (HasFailure())
        root.keep();
}

// The runner's own checks: a case it cannot take as written fails, saying why.
TEST(CaseFiles, MisspelledOrMisplacedKeysAreRefused)
{
    const json named = {{"secure", json::array()}};
    struct Probe {
        const char* spec;
        const char* error;  // expected among the case's errors
    } probes[] = {
        {R"({"name": "n", "args": ["help"], "stdot": "x"})", "unknown key \"stdot\" in the case"},
        {R"({"name": "n", "steps": [{"args": ["help"], "stdoutContain": ["x"]}]})",
         "unknown key \"stdoutContain\" in step 1"},
        {R"({"name": "n", "steps": [{"args": ["help"]}], "stdout": "x"})", "unknown key \"stdout\" in the case"},
        {R"({"name": "n", "args": ["help"], "agents": [{"listen": "127.0.0.2:1", "hots": "demo"}]})",
         "unknown key \"hots\" in agent 1"},
        {R"({"name": "n", "args": ["help"], "stdout": "x", "stdoutFile": "golden/none.txt"})",
         "gives both \"stdout\" and \"stdoutFile\""},
        {R"({"name": "n", "args": ["help"], "stdoutFile": "../runner/command_cases.cpp"})",
         "must name a file under tests/cases/"},
        {R"({"name": "n", "args": ["help"], "stdout": ["line", 2]})", "neither a string nor an array of lines"},
        {R"({"name": "n", "args": ["help"], "factsPatch": ["secrue"]})", "unknown named patch \"secrue\""},
        {R"({"name": "n", "status": 1})", "needs exactly one of \"args\" and \"mxhost\""},
        {R"({"name": "n", "args": ["help"], "agent": 1, "agents": [{"listen": "127.0.0.2:1"}]})",
         "names no agent of the case"},
        {R"({"name": "n", "mxhost": ["reboot"], "agent": 2, "agents": [{"listen": "127.0.0.2:1"}]})",
         "names no agent of the case"},
        {R"({"name": "n", "args": ["help"], "tgtd": {"address": "127.0.30.9", "port": 3260, "portal": 1}})",
         "unknown key \"portal\" in \"tgtd\""},
        {R"({"name": "n", "args": ["help"], "tgtd": {"address": "127.0.30.9"}})", "\"tgtd\" has no \"port\""},
        {R"({"name": "n", "args": ["help"], "tgtd": {"address": "127.0.30.9", "port": 3260,
             "targets": [{"name": "iqn.x", "chap": {"user": "u", "secrt": "s"}}]}})",
         "unknown key \"secrt\" in \"chap\" of target 1 of \"tgtd\""},
        {R"({"name": "n", "args": ["help"], "tgtd": {"address": "127.0.30.9", "port": 3260,
             "targets": [{"lunMiB": 4}]}})",
         "target 1 of \"tgtd\" has no \"name\""},
    };
    for (const Probe& p : probes) {
        Case c = makeCase("probe", json::parse(p.spec), named, 0);
        std::string all;
        for (const std::string& e : c.errors)
            all += e + "\n";
        EXPECT_NE(all.find(p.error), std::string::npos) << p.spec << "\nerrors:\n" << all;
    }
    Case fine = makeCase("probe", json::parse(R"({"name": "n", "args": ["help"], "stdout": ["a", ""],
                                                 "stdoutLacks": ["b"], "factsPatch": ["secure"]})"),
                         named, 0);
    EXPECT_TRUE(fine.errors.empty()) << fine.errors.front();
    EXPECT_EQ(expectedOutput(fine.spec), "a\n\n");
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return testName(info.param.file, info.param.name); }

INSTANTIATE_TEST_SUITE_P(Cases, CommandCase, ::testing::ValuesIn(loadCases()), caseName);

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
