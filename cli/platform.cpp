#include "cli/platform.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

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

}  // namespace platform
