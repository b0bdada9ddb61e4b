// What the program takes from the operating system, in one place. Fixed file paths
// resolve inside the emulated host directory (MX_HOST_DIR, or the build tree's demo
// host), so the program can run against a host of its own. Every file descriptor,
// FILE* and loaded library the program opens is owned by one of the types below, so
// that it is closed on every path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kestro::platform {

// The path of a fixed file of the host, e.g. hostPath("/etc/vardenDiscConfig").
std::string hostPath(const char* absolute);
// True when the real user id is 0.
bool isPrivilegedUser();
// Writes one message to the system log at error priority.
void logError(const char* message);
void sleepSeconds(unsigned seconds);

// The program's own waits (polls, retries). The library's sleep (vdn_usleep) does the
// waiting, so an emulated host may shorten it (host fact "waitScale"); a real host waits
// the time asked. While an InterruptWatch is active, an interrupt ends the wait early.
void sleepMicroseconds(uint32_t microseconds);

// Interrupts (SIGINT, SIGTERM) while an operation that can be stopped runs. While the
// watch lives, either signal only sets its flag (a handler does nothing else, and a
// second signal adds nothing); the loop that runs the operation asks interrupted() and
// stops the operation itself. The previous handlers come back when the watch goes. One
// watch at a time.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The signal that arrived (SIGINT or SIGTERM) since the watch began or was last
    // cleared, or 0.
    int interrupted() const;
    // Forgets an interrupt that was dealt with, so that the next one counts again.
    void clear();

private:
    bool savedInt_ = false;
    bool savedTerm_ = false;
    struct Saved;
    std::unique_ptr<Saved> saved_;
};
// Makes sure descriptors 0, 1 and 2 are open before anything else opens a file, so
// that a file the program opens can never take the place of a closed standard stream
// (output meant for the screen would land in it). A closed standard output is
// replaced by an anonymous in-memory file, so that output written to it can still be
// reported as lost at exit; closed input and error streams by /dev/null.
void guardStandardDescriptors();
// Flushes standard output and tells whether everything written to it got out. On
// failure `reason` says why, as the system words it.
bool standardOutputWritten(std::string& reason);
// Writes all of `bytes` to `fd` (retrying interrupted and short writes); false on an error.
bool writeAll(int fd, const std::string& bytes);

// An owned file descriptor (-1: none).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1);
    // Closes the descriptor now; false when close reports an error (a write that
    // did not reach the file).
    bool close();

private:
    int fd_ = -1;
};

// An owned FILE*, closed with fclose.
struct FileCloser {
    void operator()(FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// A shared library loaded on demand (dlopen), closed when it goes.
class SharedLibrary {
public:
    SharedLibrary() = default;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    // Loads `name` with local symbols, resolved now. False when it cannot be loaded.
    // With `keepLoaded` the library stays in the process after close (for libraries
    // whose dependencies keep process-wide state).
    bool open(const char* name, bool keepLoaded = false);
    // The address of a symbol, or nullptr.
    void* symbol(const char* name) const;
    explicit operator bool() const { return handle_ != nullptr; }
    void close();

private:
    void* handle_ = nullptr;
};

}  // namespace kestro::platform
