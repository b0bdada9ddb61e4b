// Runs the real kestro binary against a demo host of its own, with a given standard
// input, for unit tests that need the whole program (stdin handling, help output).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kestro_test {

// status stays -1 when the pipes cannot be made, because the function then returns before forking.
struct RunResult {
    std::string out;
    int status = -1;
};

// A demo host laid out once per test program, removed at exit.
inline const std::string& demoHostDir()
{
    // A function-local static: the lambda runs only on the first call in a process, and later
    // calls get the same path.
    static const std::string dir = [] {
        char tmpl[] = "/tmp/kestro-unit-XXXXXX";
        // If mkdtemp fails, root falls back to /tmp and the host is created as /tmp/host.
        std::string root = mkdtemp(tmpl) ? tmpl : "/tmp";
        std::string host = root + "/host";
        std::string cmd = std::string(MXHOST_BIN) + " create " + host + " --from demo >/dev/null 2>&1";
        // A failed create returns an empty path, and no cleanup is registered for it.
        if (std::system(cmd.c_str()) != 0)
            return std::string();
        // atexit takes a plain function pointer, so the lambda cannot capture; it reaches the root
        // through this static instead.
        static const std::string cleanup = root;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(cleanup, ec);
        });
        return host;
    }();
    return dir;
}

// Forks the binary with stdin and stdout on pipes and stderr sent to /dev/null. It returns
// everything the child wrote to stdout, plus its exit status.
inline RunResult runKestro(const std::vector<std::string>& args, const std::string& input = std::string())
{
    RunResult r;
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0)
        return r;
    if (pipe(outPipe) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(inPipe[1]);
        close(outPipe[0]);
        // The child is pointed at the demo host through the environment before exec.
        setenv("MX_HOST_DIR", demoHostDir().c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KESTRO_BIN));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KESTRO_BIN, argv.data());
        // Reached only when execv fails; 127 follows the shell convention for a command that could
        // not be run.
        _exit(127);
    }
    // The parent closes its copies of the child's ends, so the read loop sees end of file once the
    // child has closed its stdout.
    close(inPipe[0]);
    close(outPipe[1]);
    // A child that exits before reading all its input then makes write fail with EPIPE, instead of
    // the signal killing the test process.
    signal(SIGPIPE, SIG_IGN);
    // Input is written on a separate thread while this thread drains stdout. With a single thread,
    // a full output pipe could stall the child while the parent is blocked writing its input.
    std::thread writer([fd = inPipe[1], &input] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
    char buf[65536];
    ssize_t n;
    while ((n = read(outPipe[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(n));
    close(outPipe[0]);
    writer.join();
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A death by signal is reported as 128 plus the signal number, as shells do.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

}  // namespace kestro_test
