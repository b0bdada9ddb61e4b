/*
 * Gathers the program's operating-system calls behind small functions and owner types.
 * guardStandardDescriptors runs first and records in gStdoutWasClosed whether output goes to an
 * in-memory file, and standardOutputWritten reads that flag at exit to tell lost output from
 * written output. An InterruptWatch installs a handler that only stores the signal in gInterrupt
 * and sets gWatching, and sleepMicroseconds checks both between short steps so a wait ends soon
 * after an interrupt. Host paths come from one directory resolved on first use.
 */
#include "cli/platform.h"

#include "mgmt/mx_core.h"
#include "paths/paths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestro::platform {

namespace {
// True when standard output was closed when the program started: output then goes
// to an in-memory file and counts as not written.
bool gStdoutWasClosed = false;

// F_GETFD fails with EBADF only for a closed descriptor; any other failure still counts as open.
bool descriptorOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Puts the newly opened descriptor `fd` at number `target`.
void occupy(int target, int fd)
{
    // A failed open (negative) leaves the target closed; open returns the lowest free number, so
    // the new descriptor is often the target itself and needs no move.
    if (fd < 0 || fd == target)
        return;
    ::dup2(fd, target);
    ::close(fd);
}
}  // namespace

void guardStandardDescriptors()
{
    // Goes upward from 0 so that each open fills the lowest closed slot, which is the one being
    // checked.
    for (int fd = 0; fd <= 2; ++fd) {
        if (descriptorOpen(fd))
            continue;
        if (fd == 1) {
            gStdoutWasClosed = true;
            int memory = ::memfd_create("kestro-stdout", MFD_CLOEXEC);
            occupy(1, memory >= 0 ? memory : ::open("/dev/null", O_WRONLY));
        } else {
            occupy(fd, ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
        }
    }
}

bool standardOutputWritten(std::string& reason)
{
    // Cleared first so that a stale errno is not reported; when fflush fails without setting
    // errno, EIO is reported.
    errno = 0;
    int flushed = std::fflush(stdout);
    int error = errno;
    if (flushed != 0 || std::ferror(stdout)) {
        reason = std::strerror(error != 0 ? error : EIO);
        return false;
    }
    // Any byte in the in-memory file is output that never reached a real stream, so only size 0
    // counts as written.
    if (gStdoutWasClosed) {
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) != 0 || st.st_size > 0) {
            reason = std::strerror(EBADF);
            return false;
        }
    }
    return true;
}

static const std::string& hostDir()
{
    // Resolved once, on the first call; a later change to MX_HOST_DIR has no effect.
    static const std::string dir = [] {
        std::string d;
        if (const char* env = std::getenv("MX_HOST_DIR"); env && *env)
            d = env;
        else
            d = kestro::paths::defaultHostDir();
        // Trailing slashes go so that joining gives one slash: "/srv/h/" plus "/etc/a" is
        // "/srv/h/etc/a"; a directory of only "/" becomes empty, so paths resolve from the real
        // root.
        while (!d.empty() && d.back() == '/')
            d.pop_back();
        return d;
    }();
    return dir;
}

std::string hostPath(const char* absolute) { return hostDir() + absolute; }

bool isPrivilegedUser() { return getuid() == 0; }

void logError(const char* message)
{
    openlog("kestro", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", message);
    closelog();
}

void sleepSeconds(unsigned seconds) { ::sleep(seconds); }

namespace {

// The signal an InterruptWatch caught; the only thing its handler touches.
volatile sig_atomic_t gInterrupt = 0;
bool gWatching = false;

void onInterrupt(int signal) { gInterrupt = signal; }

// Waits in short steps so that an interrupt ends a long wait soon.
constexpr uint32_t kWaitStep = 20000;

}  // namespace

void sleepMicroseconds(uint32_t microseconds)
{
    while (microseconds > 0) {
        // Checked before each step, so an interrupt ends the wait within one step, and only while
        // a watch is active.
        if (gWatching && gInterrupt)
            return;
        // E.g. 50000 µs is waited as 20000, 20000 and 10000.
        uint32_t step = microseconds < kWaitStep ? microseconds : kWaitStep;
        vdn_usleep(step);
        microseconds -= step;
    }
}

struct InterruptWatch::Saved {
    struct sigaction intAction {};
    struct sigaction termAction {};
};

InterruptWatch::InterruptWatch() : saved_(std::make_unique<Saved>())
{
    // Cleared before the handlers go in, so an interrupt from an earlier watch does not count.
    gInterrupt = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: output written while a signal arrives is not lost.
    action.sa_flags = SA_RESTART;
    // Each old handler is restored later only when its own installation succeeded.
    savedInt_ = sigaction(SIGINT, &action, &saved_->intAction) == 0;
    savedTerm_ = sigaction(SIGTERM, &action, &saved_->termAction) == 0;
    gWatching = true;
}

InterruptWatch::~InterruptWatch()
{
    if (savedInt_)
        sigaction(SIGINT, &saved_->intAction, nullptr);
    if (savedTerm_)
        sigaction(SIGTERM, &saved_->termAction, nullptr);
    gWatching = false;
    gInterrupt = 0;
}

int InterruptWatch::interrupted() const { return gInterrupt; }

void InterruptWatch::clear() { gInterrupt = 0; }

void UniqueFd::reset(int fd)
{
    // Skipping an equal number lets reset(get()) keep the descriptor instead of closing what it
    // then holds.
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

bool UniqueFd::close()
{
    if (fd_ < 0)
        return true;
    // Released before closing, so the object is empty even when close fails and the descriptor is
    // never closed twice.
    int fd = release();
    return ::close(fd) == 0;
}

SharedLibrary::~SharedLibrary() { close(); }

bool SharedLibrary::open(const char* name, bool keepLoaded)
{
    close();
    // RTLD_NOW makes unresolved symbols fail the load here rather than at first use; RTLD_LOCAL
    // keeps its symbols out of lookups by libraries loaded later.
    handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL | (keepLoaded ? RTLD_NODELETE : 0));
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void SharedLibrary::close()
{
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is a failure too, so the loop cannot spin without progress; a partial
        // write moves on to the rest.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace kestro::platform
