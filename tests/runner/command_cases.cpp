// Command cases: each case runs the real kestro binary against a host of its own and
// compares standard output and exit status. Cases are data: tests/cases/<area>.json.
//
// A case file: {"cases": [CASE, ...]}. A case:
//   "name":        unique within its file
//   "host":        host template: a folder of hostmodels/ or tests/fixtures/ (default "demo")
//   "patch":       JSON Patch applied to the adapter model (adapters.json)
//   "factsPatch":  JSON Patch applied to the host facts (host.json), e.g. failures
//   "files":       {"relative/path": "content" | null}: files written into (null: removed
//                  from) the host directory before the run
//   "user":        "nobody" runs the binary as an unprivileged user (skipped unless root)
//   "agents":      [{"listen": "127.0.0.2:PORT", "host": ..., "patch": ..., "factsPatch": ...,
//                    "args": [...]}]
//                  agents started for the case, each on a host of its own; with
//                  "self": true an agent serves the case's own host directory instead
//   "steps":       [STEP, ...], or the fields of one step at the case's top level
// A step:
//   "args": [...], "stdin": "text", "stdout": "exact text" or "stdoutContains": [...],
//   "status": exit status (default 0), "expectFiles": {"relative/path": "content" | null}
//   or, in place of "args", "mxhost": ["reboot", ...]: runs `mxhost reboot <hostdir> ...`
//   on the case's host (what happens to the host outside the program)
// "{HOSTDIR}" in args, stdin and expected texts stands for the case's host directory.
// A case file may hold "patches": {"name": [JSON Patch ops]}; a patch given as a name,
// or a list mixing names and ops, takes those named ops in its place.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

struct Case {
    std::string file;
    std::string name;
    json spec;
};

// Replaces named patches by their operations.
json expandPatch(const json& patch, const json& named)
{
    json ops = json::array();
    auto add = [&](const json& item) {
        if (item.is_string()) {
            for (const json& op : named.at(item.get<std::string>()))
                ops.push_back(op);
        } else {
            ops.push_back(item);
        }
    };
    if (patch.is_array())
        for (const json& item : patch)
            add(item);
    else
        add(patch);
    return ops;
}

json expandCase(json c, const json& named)
{
    for (const char* key : {"patch", "factsPatch"})
        if (c.contains(key))
            c[key] = expandPatch(c[key], named);
    if (c.contains("agents"))
        for (json& a : c["agents"])
            a = expandCase(a, named);
    return c;
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<Case> loadCases()
{
    std::vector<Case> cases;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(CASES_DIR))
        if (e.path().extension() == ".json")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        json doc = json::parse(readFile(f), nullptr, true, true);
        json named = doc.value("patches", json::object());
        for (const json& c : doc.at("cases"))
            cases.push_back({f.stem().string(), c.at("name").get<std::string>(), expandCase(c, named)});
    }
    return cases;
}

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
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_directory())
            fs::permissions(e.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        else
            fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
    }
}

void applyPatch(const fs::path& file, const json& patch)
{
    json doc = json::parse(readFile(file), nullptr, true, true);
    doc = doc.patch(patch);
    std::ofstream(file) << doc.dump(2) << "\n";
}

// Lays out a host directory for a case from its template, patches and files.
fs::path makeHost(const json& spec, const fs::path& dir)
{
    fs::create_directories(dir);
    fs::copy(templatePath(spec.value("host", std::string("demo"))), dir, fs::copy_options::recursive);
    fs::path install = dir / "opt/VEZuri/mxmgr";
    if (spec.contains("patch"))
        applyPatch(install / "adapters.json", spec["patch"]);
    if (spec.contains("factsPatch"))
        applyPatch(install / "host.json", spec["factsPatch"]);
    if (spec.contains("files"))
        for (auto& [rel, content] : spec["files"].items()) {
            fs::path p = dir / rel;
            if (content.is_null()) {
                fs::remove(p);
                continue;
            }
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << content.get<std::string>();
        }
    return dir;
}

struct Result {
    std::string out;
    int status = -1;
};

Result run(const std::string& binary, const std::vector<std::string>& args, const std::string& hostDir,
           const std::string& input, bool asNobody)
{
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(inPipe[1]);
        close(outPipe[0]);
        setenv("MX_HOST_DIR", hostDir.c_str(), 1);
        if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    signal(SIGPIPE, SIG_IGN);
    std::thread writer([fd = inPipe[1], input] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
    Result r;
    char buf[65536];
    ssize_t n;
    while ((n = read(outPipe[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(n));
    close(outPipe[0]);
    writer.join();
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

// Agents started for one case, stopped when it ends.
struct Agents {
    std::vector<pid_t> pids;
    ~Agents()
    {
        for (pid_t p : pids) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
    }
};

bool waitForPort(const std::string& listen)
{
    // The agent writes nothing we can wait on, so poll the port with a connect.
    std::string host = listen.substr(0, listen.rfind(':'));
    std::string port = listen.substr(listen.rfind(':') + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);  // IPv6: [ADDR]:PORT
    for (int i = 0; i < 200; ++i) {
        std::string cmd = "exec 3<>/dev/tcp/" + host + "/" + port + " 2>/dev/null";
        if (std::system(("bash -c '" + cmd + "' 2>/dev/null").c_str()) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Shown by GoogleTest for a case: its file and name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file << "/" << c.name; }

class CommandCase : public ::testing::TestWithParam<Case> {};

TEST_P(CommandCase, Run)
{
    const Case& c = GetParam();
    const json& spec = c.spec;
    bool asNobody = spec.value("user", std::string()) == "nobody";
    if (asNobody && geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";

    char tmpl[] = "/tmp/kestro-case-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path root = tmpl;
    fs::path hostDir = makeHost(spec, root / "host");
    makeReadable(root);

    Agents agents;
    if (spec.contains("agents")) {
        ASSERT_STRNE(MXAGENTD_BIN, "") << "the agent is not built";
        int index = 0;
        for (const json& a : spec["agents"]) {
            fs::path dir = a.value("self", false) ? hostDir : makeHost(a, root / ("agent" + std::to_string(index)));
            ++index;
            std::string listen = a.at("listen").get<std::string>();
            pid_t pid = fork();
            if (pid == 0) {
                int devnull = open("/dev/null", O_RDWR);
                dup2(devnull, 0);
                dup2(devnull, 1);
                dup2(devnull, 2);
                std::vector<std::string> args = {MXAGENTD_BIN, "--host-dir", dir.string(), "--listen", listen};
                for (const json& extra : a.value("args", json::array()))
                    args.push_back(extra.get<std::string>());
                std::vector<char*> argv;
                for (auto& s : args)
                    argv.push_back(s.data());
                argv.push_back(nullptr);
                execv(MXAGENTD_BIN, argv.data());
                _exit(127);
            }
            agents.pids.push_back(pid);
            ASSERT_TRUE(waitForPort(listen)) << "agent did not start on " << listen;
        }
    }

    json steps = spec.contains("steps") ? spec["steps"] : json::array({spec});
    std::string hd = hostDir.string();
    int stepNo = 0;
    for (const json& step : steps) {
        ++stepNo;
        bool hostControl = step.contains("mxhost");
        const json& words = hostControl ? step["mxhost"] : step.at("args");
        std::vector<std::string> args;
        for (const json& a : words)
            args.push_back(replaceAll(a.get<std::string>(), "{HOSTDIR}", hd));
        if (hostControl)
            args.insert(args.begin() + (args.empty() ? 0 : 1), hd);
        std::string input = replaceAll(step.value("stdin", std::string()), "{HOSTDIR}", hd);
        Result r = run(hostControl ? MXHOST_BIN : KESTRO_BIN, args, hd, input, asNobody && !hostControl);
        SCOPED_TRACE("step " + std::to_string(stepNo) + (hostControl ? ": mxhost " : ": kestro ") + words.dump());
        if (step.contains("stdout")) {
            EXPECT_EQ(r.out, replaceAll(step["stdout"].get<std::string>(), "{HOSTDIR}", hd));
        }
        for (const json& part : step.value("stdoutContains", json::array())) {
            EXPECT_NE(r.out.find(replaceAll(part.get<std::string>(), "{HOSTDIR}", hd)), std::string::npos)
                << "missing: " << part.get<std::string>() << "\nin output:\n" << r.out;
        }
        for (const json& part : step.value("stdoutLacks", json::array())) {
            EXPECT_EQ(r.out.find(part.get<std::string>()), std::string::npos)
                << "unexpected: " << part.get<std::string>() << "\nin output:\n" << r.out;
        }
        EXPECT_EQ(r.status, step.value("status", 0)) << "output:\n" << r.out;
        if (step.contains("expectFiles"))
            for (auto& [rel, content] : step["expectFiles"].items()) {
                fs::path p = hostDir / rel;
                if (content.is_null()) {
                    EXPECT_FALSE(fs::exists(p)) << rel << " should not exist";
                } else {
                    EXPECT_EQ(readFile(p), replaceAll(content.get<std::string>(), "{HOSTDIR}", hd)) << rel;
                }
            }
    }
    if (!HasFailure())
        fs::remove_all(root);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string n = info.param.file + "_" + info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandCase, ::testing::ValuesIn(loadCases()), caseName);

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
