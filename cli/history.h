// The shell's history file: the lines typed at a terminal, kept in the user's home
// between sessions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestro {

// Most lines the history file keeps: it is cut back to this many when a session
// starts, and during a session it never grows beyond twice as many.
constexpr size_t kHistoryLines = 500;

// False for a line that must never be stored: empty, carrying a password (a word that
// begins with p=, in either case, quoted or not), or a command whose arguments carry
// passwords or secrets (its usage text names one: setcimcred, the DH-CHAP commands, the
// iSCSI commands that take CHAP secrets).
bool historyMayKeep(const std::string& line);

// The history file of the user: .kestro_history in the home directory (HOME when it
// is an absolute path, else the password database's entry). Empty when unknown.
std::string historyFilePath();

class HistoryFile {
public:
    explicit HistoryFile(std::string path, size_t limit = kHistoryLines) : path_(std::move(path)), limit_(limit) {}

    // Reads the last `limit` lines worth keeping. A file longer than that, or holding
    // lines that must not be stored, is rewritten with just those lines. The file is
    // private to its owner (0600) whatever its mode was.
    std::vector<std::string> load();
    // Adds a line at the end of the file (created 0600 when missing), unless it must
    // not be stored. Returns whether it was written.
    bool append(const std::string& line);

private:
    bool rewrite(const std::vector<std::string>& lines);

    std::string path_;
    size_t limit_;
    std::vector<std::string> recent_;  // the last lines of the file, at most limit_
    size_t fileLines_ = 0;             // lines in the file as far as this session knows
};

}  // namespace kestro
