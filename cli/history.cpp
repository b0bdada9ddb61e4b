// The history file: plain lines, appended one write each so that sessions running at
// the same time do not mix their lines, and opened without following a link so that a
// link placed in the home directory cannot send the lines elsewhere.
#include "cli/history.h"

#include "cli/cmdtable.h"
#include "cli/platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestro {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool mentions(const char* text, const char* word)
{
    for (const char* p = text; p && *p; ++p)
        if (strncasecmp(p, word, std::strlen(word)) == 0)
            return true;
    return false;
}

// Commands whose arguments carry a password or a secret in plain words (their usage
// texts name one: CHAP secrets, DH-CHAP passwords, CIM credentials).
bool takesSecrets(const std::string& commandWord)
{
    std::string lower;
    for (char c : commandWord)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const CommandDescriptor* row = FindCmdTableEntry(lower.c_str());
    return row && (mentions(row->helpText, "password") || mentions(row->helpText, "secret"));
}

// Opens the file for `flags` without following a link; refuses anything but a regular
// file and makes it private to its owner.
platform::UniqueFd openPrivate(const std::string& path, int flags)
{
    platform::UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return fd;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return platform::UniqueFd();
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0)
        return platform::UniqueFd();
    return fd;
}

}  // namespace

bool historyMayKeep(const std::string& line)
{
    size_t i = 0;
    bool any = false;
    bool first = true;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        any = true;
        size_t start = line[i] == '"' ? i + 1 : i;
        if (line.size() - start >= 2 && (line[start] == 'p' || line[start] == 'P') && line[start + 1] == '=')
            return false;
        size_t end = i;
        while (end < line.size() && !isBlank(line[end]))
            ++end;
        if (first && takesSecrets(line.substr(start, end - start)))
            return false;
        first = false;
        i = end;
    }
    return any;
}

std::string historyFilePath()
{
    const char* home = std::getenv("HOME");
    std::string dir;
    if (home && home[0] == '/') {
        dir = home;
    } else if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
        dir = pw->pw_dir;
    }
    if (dir.empty())
        return {};
    if (dir.back() != '/')
        dir += '/';
    return dir + ".kestro_history";
}

std::vector<std::string> HistoryFile::load()
{
    recent_.clear();
    fileLines_ = 0;
    if (path_.empty())
        return recent_;
    platform::UniqueFd fd = openPrivate(path_, O_RDONLY);
    if (!fd)
        return recent_;
    platform::UniqueFile in(::fdopen(fd.get(), "r"));
    if (!in)
        return recent_;
    fd.release();
    std::vector<std::string> kept;
    bool dropped = false;
    char* buffer = nullptr;
    size_t size = 0;
    ssize_t n;
    while ((n = ::getline(&buffer, &size, in.get())) >= 0) {
        std::string line(buffer, static_cast<size_t>(n));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        ++fileLines_;
        if (!historyMayKeep(line)) {
            dropped = !line.empty() || dropped;
            continue;
        }
        kept.push_back(std::move(line));
    }
    std::free(buffer);
    in.reset();
    if (kept.size() > limit_)
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(limit_));
    if (fileLines_ > limit_ || dropped)
        rewrite(kept);
    recent_ = kept;
    return kept;
}

bool HistoryFile::append(const std::string& line)
{
    if (path_.empty() || !historyMayKeep(line) || line.find('\n') != std::string::npos)
        return false;
    platform::UniqueFd fd = openPrivate(path_, O_WRONLY | O_APPEND | O_CREAT);
    if (!fd || !platform::writeAll(fd.get(), line + "\n") || !fd.close())
        return false;
    recent_.push_back(line);
    if (recent_.size() > limit_)
        recent_.erase(recent_.begin());
    if (++fileLines_ > 2 * limit_)
        rewrite(recent_);
    return true;
}

// Writes the lines to a new private file beside the old one and renames it over it.
bool HistoryFile::rewrite(const std::vector<std::string>& lines)
{
    std::string temp = path_ + ".XXXXXX";
    platform::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd)
        return false;
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    bool ok = ::fchmod(fd.get(), 0600) == 0 && platform::writeAll(fd.get(), text) && fd.close() &&
              ::rename(temp.c_str(), path_.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    fileLines_ = lines.size();
    return true;
}

}  // namespace kestro
