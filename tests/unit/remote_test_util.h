// Helpers of the tests that run real processes: host directories laid out from a
// template, agents started on loopback addresses, kestro runs with their output.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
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

extern char** environ;

namespace testutil {

namespace fs = std::filesystem;

// Reads the whole file as bytes; when it cannot be opened, nothing is streamed and the result is
// an empty string.
inline std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates any missing parent directories, then truncates or creates the file; failures are not
// reported.
inline void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A fresh directory under /tmp, removed with all its contents when the object goes. mkdtemp
// rewrites the XXXXXX in place, so tmpl then holds the created name; on failure path stays empty
// and the destructor removes nothing.
struct TempDir {
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/kestro-unit-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

// Lays out a host directory from a template of hostmodels/, with another host name when given.
inline fs::path makeHost(const fs::path& dir, const std::string& from, const std::string& hostName = "")
{
    fs::create_directories(dir);
    // Without an overwrite option fs::copy throws on any file that already exists, so dir should
    // be new or empty.
    fs::copy(fs::path(HOSTMODELS_DIR) / from, dir, fs::copy_options::recursive);
    if (!hostName.empty()) {
        fs::path facts = dir / "opt/VEZuri/mxmgr/host.json";
        // ordered_json keeps keys in file order, so the rewritten facts differ only in hostName
        // and in the two-space layout of dump(2).
        auto j = nlohmann::ordered_json::parse(readFile(facts));
        j["hostName"] = hostName;
        writeFile(facts, j.dump(2));
    }
    return dir;
}

// True only when a TCP connect to the address and port succeeds at once, that is, when something
// is listening; the socket is closed either way.
inline bool canConnect(const std::string& address, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Starts args[0] as a path, since posix_spawn does not search PATH, and returns its pid, or -1
// when it cannot start. The child's stdin and stderr go to /dev/null, and stdout goes to outFd, or
// to /dev/null when outFd is negative.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int outFd)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // 12 is the length of "MX_HOST_DIR=": an inherited host directory is dropped so that only
    // extraEnv can choose one.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "MX_HOST_DIR=", 12) != 0)
            env.push_back(*e);
    for (const auto& e : extraEnv)
        env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs kestro against a host directory; safe to call from several threads.
inline RunResult runKestro(const std::vector<std::string>& args, const fs::path& hostDir)
{
    RunResult r;
    int pipeFds[2];
    // O_CLOEXEC keeps children spawned by other threads from inheriting this pipe, since a stray
    // copy of the write end would stop the read below from ever seeing end of file. The child
    // still gets the write end, because dup2 onto stdout clears the flag on the copy.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return r;
    std::vector<std::string> all = {KESTRO_BIN};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = spawn(all, {"MX_HOST_DIR=" + hostDir.string()}, pipeFds[1]);
    // The parent's own write end must close first, or the read loop never ends.
    close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    // All output is drained before waitpid, so a child writing more than the pipe holds cannot
    // block on a full pipe.
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // status stays -1 when the spawn failed or the child ended by a signal.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

// An agent serving a host directory, stopped with SIGTERM when the object goes.
class Agent {
public:
    // Waits up to 250 tries of 20 ms, about five seconds, for the port to accept a connection; if
    // it never does, the constructor returns anyway, and running() tells whether the process is
    // still there.
    Agent(const fs::path& hostDir, const std::string& address, uint16_t port) : address_(address), port_(port)
    {
        pid_ = spawn({MXAGENTD_BIN, "--host-dir", hostDir.string(), "--listen", address + ":" + std::to_string(port)},
                     {}, -1);
        for (int i = 0; i < 250 && pid_ > 0; ++i) {
            if (canConnect(address, port))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Agent() { stop(); }
    // Signal 0 only checks that the pid exists, so an exited but unreaped child still counts as
    // running.
    bool running() const { return pid_ > 0 && kill(pid_, 0) == 0; }
    // Stops the agent; returns its exit status, or -1 when it did not end by itself
    // within two seconds of SIGTERM (it is then killed).
    int stop()
    {
        if (pid_ <= 0)
            return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        // 200 polls of 10 ms make the two seconds.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The blocking waitpid after SIGKILL reaps the child, so no zombie is left.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        // With pid_ at -1, later calls, including the one from the destructor, return -1 at once.
        pid_ = -1;
        return -1;
    }

private:
    std::string address_;
    uint16_t port_;
    pid_t pid_ = -1;
};

}  // namespace testutil
