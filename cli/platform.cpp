#include "cli/platform.h"

#include <dlfcn.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>

namespace kestro::platform {

static const std::string& hostDir()
{
    static const std::string dir = [] {
        std::string d;
        if (const char* env = std::getenv("MX_HOST_DIR"); env && *env)
            d = env;
        else {
#ifdef KESTRO_DEFAULT_HOST_DIR
            d = KESTRO_DEFAULT_HOST_DIR;
#endif
        }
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

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

bool UniqueFd::close()
{
    if (fd_ < 0)
        return true;
    int fd = release();
    return ::close(fd) == 0;
}

SharedLibrary::~SharedLibrary() { close(); }

bool SharedLibrary::open(const char* name)
{
    close();
    handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void SharedLibrary::close()
{
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace kestro::platform
