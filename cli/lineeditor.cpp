// The terminal line editor, through the editing library's own interface (loaded with
// dlopen). The terminal's interrupt and suspend characters reach the editor as keys
// while a line is typed: Ctrl-C then drops the line instead of signalling the whole
// pipeline (a `kestro shell | tee log` would lose its tee), and Ctrl-Z suspends the
// job the way the terminal would, the library redrawing the line when it goes on.
#include "cli/lineeditor.h"

#include "cli/completion.h"

#include <histedit.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestro {

struct TerminalEditor::Impl {
    using ElInit = EditLine* (*)(const char*, FILE*, FILE*, FILE*);
    using ElEnd = void (*)(EditLine*);
    using ElGets = const char* (*)(EditLine*, int*);
    using ElSet = int (*)(EditLine*, int, ...);
    using ElLine = const LineInfo* (*)(EditLine*);
    using ElInsertStr = int (*)(EditLine*, const char*);
    using ElDeleteStr = void (*)(EditLine*, int);
    using ElCursor = int (*)(EditLine*, int);
    using HistoryInit = History* (*)();
    using HistoryEnd = void (*)(History*);
    using HistoryFn = int (*)(History*, HistEvent*, int, ...);

    platform::SharedLibrary library;
    ElInit elInit = nullptr;
    ElEnd elEnd = nullptr;
    ElGets elGets = nullptr;
    ElSet elSet = nullptr;
    ElLine elLine = nullptr;
    ElInsertStr elInsertStr = nullptr;
    ElDeleteStr elDeleteStr = nullptr;
    ElCursor elCursor = nullptr;
    HistoryInit historyInit = nullptr;
    HistoryEnd historyEnd = nullptr;
    HistoryFn historyFn = nullptr;

    EditLine* el = nullptr;
    History* hist = nullptr;
    FILE* out = nullptr;             // where the editor draws: standard output or the terminal
    platform::UniqueFile terminal;   // the terminal opened for drawing when standard output is not it
    std::string prompt;              // what the editor draws as the prompt
    bool cancelled = false;
    AddressSource addressSource;
    std::vector<std::string> addresses;
    bool addressesAsked = false;
    HistoryFile historyFile{historyFilePath()};

    bool loadLibrary();
    const std::vector<std::string>& knownAddresses();
    unsigned char complete();
    void listCandidates(const std::vector<std::string>& candidates);
};

namespace {

// The editor of the running shell, for the library's callbacks (one per process).
TerminalEditor::Impl* gEditor = nullptr;

// The prompt's literal-text marker: what lies between two of them is written as it is
// and takes no room on the line.
constexpr char kLiteral = '\1';

char* promptText(EditLine*) { return gEditor ? gEditor->prompt.data() : const_cast<char*>(""); }

unsigned char cancelLine(EditLine*, int)
{
    gEditor->cancelled = true;
    std::fputs("^C", gEditor->out);
    std::fflush(gEditor->out);
    return CC_NEWLINE;
}

// Ctrl-D: the end on an empty line, else deletes the character under the cursor.
unsigned char endOrDelete(EditLine* el, int)
{
    const LineInfo* li = gEditor->elLine(el);
    if (li->buffer == li->lastchar)
        return CC_EOF;
    if (li->cursor == li->lastchar)
        return CC_ERROR;
    gEditor->elCursor(el, 1);
    gEditor->elDeleteStr(el, 1);
    return CC_REFRESH;
}

// Ctrl-Z: the job stops as it would on the terminal's own suspend character; the
// library puts the terminal back for the calling shell and redraws the line when the
// job goes on.
unsigned char suspend(EditLine*, int)
{
    ::kill(0, SIGTSTP);
    return CC_REDISPLAY;
}

unsigned char completeWord(EditLine*, int) { return gEditor->complete(); }

// When standard output is a pipe whose reader copies it to the screen (tee), gives the
// reader a moment to show the prompt before the editor draws over it, so that both
// land on the same line. Waits at most a quarter of a second.
void letReaderShowPrompt()
{
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    for (int i = 0; i < 50; ++i) {
        int pending = 0;
        if (::ioctl(STDOUT_FILENO, FIONREAD, &pending) != 0 || pending == 0)
            break;
        ::usleep(5000);
    }
    ::usleep(10000);
}

}  // namespace

bool TerminalEditor::Impl::loadLibrary()
{
    // Kept loaded to the end of the process: the terminal library it brings keeps the
    // terminal's description in process-wide state.
    if (!library.open("libedit.so.2", true))
        return false;
    auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.symbol(name));
        return fn != nullptr;
    };
    bool ok = get(elInit, "el_init") && get(elEnd, "el_end") && get(elGets, "el_gets") && get(elSet, "el_set") &&
              get(elLine, "el_line") && get(elInsertStr, "el_insertstr") && get(elDeleteStr, "el_deletestr") &&
              get(elCursor, "el_cursor") && get(historyInit, "history_init") && get(historyEnd, "history_end") &&
              get(historyFn, "history");
    if (!ok)
        library.close();
    return ok;
}

const std::vector<std::string>& TerminalEditor::Impl::knownAddresses()
{
    if (!addressesAsked && addressSource) {
        addresses = addressSource();
        addressesAsked = true;
    }
    return addresses;
}

void TerminalEditor::Impl::listCandidates(const std::vector<std::string>& candidates)
{
    size_t width = 0;
    for (const std::string& c : candidates)
        width = std::max(width, c.size());
    width += 2;
    size_t columns = std::max<size_t>(1, 80 / width);
    std::fputs("\n", out);
    for (size_t i = 0; i < candidates.size(); ++i) {
        bool last = (i + 1) % columns == 0 || i + 1 == candidates.size();
        if (last)
            std::fprintf(out, "%s\n", candidates[i].c_str());
        else
            std::fprintf(out, "%-*s", static_cast<int>(width), candidates[i].c_str());
    }
    std::fflush(out);
}

unsigned char TerminalEditor::Impl::complete()
{
    const LineInfo* li = elLine(el);
    std::string before(li->buffer, static_cast<size_t>(li->cursor - li->buffer));
    std::vector<std::string> words;
    size_t i = 0;
    for (;;) {
        while (i < before.size() && (before[i] == ' ' || before[i] == '\t'))
            ++i;
        if (i >= before.size())
            break;
        size_t start = i;
        while (i < before.size() && before[i] != ' ' && before[i] != '\t')
            ++i;
        words.push_back(before.substr(start, i - start));
    }
    if (before.empty() || before.back() == ' ' || before.back() == '\t')
        words.emplace_back();
    const std::vector<std::string> none;
    const std::vector<std::string>& known =
        completesAddress(words, CompletionScope::Shell) ? knownAddresses() : none;
    std::vector<std::string> candidates = completionCandidates(words, known, CompletionScope::Shell);
    if (candidates.empty())
        return CC_ERROR;
    const std::string& typed = words.back();
    if (candidates.size() == 1) {
        std::string rest = candidates[0].substr(typed.size()) + " ";
        elInsertStr(el, rest.c_str());
        return CC_REFRESH;
    }
    std::string shared = commonPrefix(candidates);
    if (shared.size() > typed.size()) {
        elInsertStr(el, shared.substr(typed.size()).c_str());
        return CC_REFRESH;
    }
    listCandidates(candidates);
    return CC_REDISPLAY;
}

TerminalEditor::TerminalEditor() = default;

TerminalEditor::~TerminalEditor()
{
    if (!impl_)
        return;
    if (impl_->el)
        impl_->elEnd(impl_->el);
    if (impl_->hist)
        impl_->historyEnd(impl_->hist);
    if (gEditor == impl_.get())
        gEditor = nullptr;
}

bool TerminalEditor::open(AddressSource addresses)
{
    if (!::isatty(STDIN_FILENO) || gEditor)
        return false;
    auto impl = std::make_unique<Impl>();
    if (!impl->loadLibrary())
        return false;
    if (::isatty(STDOUT_FILENO)) {
        impl->out = stdout;
    } else {
        // Standard output goes elsewhere (a pipe to tee, say): the editor draws on the
        // terminal, and the prompt reaches the screen through standard output.
        impl->terminal.reset(std::fopen("/dev/tty", "we"));
        if (!impl->terminal)
            return false;
        impl->out = impl->terminal.get();
    }
    impl->el = impl->elInit("kestro", stdin, impl->out, stderr);
    impl->hist = impl->historyInit();
    if (!impl->el || !impl->hist) {
        if (impl->el)
            impl->elEnd(impl->el);
        if (impl->hist)
            impl->historyEnd(impl->hist);
        impl->el = nullptr;
        impl->hist = nullptr;
        return false;
    }
    EditLine* el = impl->el;
    HistEvent event;
    impl->historyFn(impl->hist, &event, H_SETSIZE, static_cast<int>(kHistoryLines));
    impl->historyFn(impl->hist, &event, H_SETUNIQUE, 1);
    impl->elSet(el, EL_EDITOR, "emacs");
    impl->elSet(el, EL_SIGNAL, 1);
    impl->elSet(el, EL_PROMPT_ESC, promptText, kLiteral);
    impl->elSet(el, EL_HIST, impl->historyFn, impl->hist);
    impl->elSet(el, EL_SETTY, "-d", "-isig", static_cast<char*>(nullptr));
    impl->elSet(el, EL_ADDFN, "kestro-cancel", "Drop the line being typed", cancelLine);
    impl->elSet(el, EL_ADDFN, "kestro-eof", "End on an empty line, else delete a character", endOrDelete);
    impl->elSet(el, EL_ADDFN, "kestro-suspend", "Suspend the job", suspend);
    impl->elSet(el, EL_ADDFN, "kestro-complete", "Complete the word being typed", completeWord);
    impl->elSet(el, EL_BIND, "^C", "kestro-cancel", static_cast<char*>(nullptr));
    impl->elSet(el, EL_BIND, "^D", "kestro-eof", static_cast<char*>(nullptr));
    impl->elSet(el, EL_BIND, "^Z", "kestro-suspend", static_cast<char*>(nullptr));
    impl->elSet(el, EL_BIND, "^I", "kestro-complete", static_cast<char*>(nullptr));
    for (const std::string& line : impl->historyFile.load())
        impl->historyFn(impl->hist, &event, H_ENTER, line.c_str());
    impl->addressSource = std::move(addresses);
    impl_ = std::move(impl);
    gEditor = impl_.get();
    return true;
}

bool TerminalEditor::showsPrompt() const { return impl_ && impl_->out == stdout; }

TerminalEditor::Read TerminalEditor::read(const std::string& prompt, std::string& line)
{
    Impl& e = *impl_;
    // Drawn on the terminal beside standard output, the prompt is written over the copy
    // that came through standard output: the editor knows where the line starts.
    e.prompt = showsPrompt() ? prompt : std::string{kLiteral, '\r', kLiteral} + prompt;
    e.cancelled = false;
    if (!showsPrompt())
        letReaderShowPrompt();
    int count = 0;
    const char* text = e.elGets(e.el, &count);
    if (e.cancelled)
        return Read::Cancelled;
    if (!text || count <= 0)
        return Read::End;
    line.assign(text, static_cast<size_t>(count));
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return Read::Line;
}

void TerminalEditor::remember(const std::string& line)
{
    if (!historyMayKeep(line))
        return;
    HistEvent event;
    impl_->historyFn(impl_->hist, &event, H_ENTER, line.c_str());
    impl_->historyFile.append(line);
}

}  // namespace kestro
