// The completion generator: what may follow the words typed so far, from the command
// table, its help groups and usage texts, and the addresses the caller supplies.
#include "cli/completion.h"

#include "cli/cmdtable.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kestro {
namespace {

// The size check keeps strncasecmp from reading past a shorter text; an empty start matches any
// text.
bool startsWithIgnoringCase(const std::string& text, const std::string& start)
{
    return text.size() >= start.size() && strncasecmp(text.c_str(), start.c_str(), start.size()) == 0;
}

std::string lowercase(const std::string& word)
{
    std::string lower = word;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// A global option of the command line (h=host, m=sec, u=user, p=password), which
// comes before the command word.
bool isGlobalOption(const std::string& word)
{
    // Only the second character is tested, so "h=" alone counts as an option.
    return word.size() >= 2 && word[1] == '=' && std::strchr("hHmMuUpP", word[0]) != nullptr;
}

bool isHelpRow(const CommandDescriptor& row)
{
    return std::strcmp(row.name, "help") == 0 || std::strcmp(row.name, "?") == 0;
}

// These are offered only at the command word, and only in Shell scope.
const char* const kShellWords[] = {"exit", "quit", "setport", "timer"};

void addMatching(std::vector<std::string>& out, const std::string& word, const std::string& candidate)
{
    if (startsWithIgnoringCase(candidate, word))
        out.push_back(candidate);
}

// Only rows that are not hidden are offered, so hidden commands never complete even though they
// still run.
void addCommandWords(std::vector<std::string>& out, const std::string& word)
{
    for (const CommandDescriptor* row : visibleRows())
        addMatching(out, word, row->name);
}

// Where the word being typed stands: the index of the command word and the position
// after it (0: the command word itself).
struct Place {
    size_t first = 0;
    size_t position = 0;
};

// The last word is never skipped, even when it looks like an option, because it is the word being
// typed. For {"h=x","u=y","cmd",""} this gives first 2 and position 1. The caller must pass a
// non-empty vector, or the subtraction wraps.
Place placeOf(const std::vector<std::string>& words, CompletionScope scope)
{
    Place place;
    if (scope == CompletionScope::CommandLine)
        while (place.first + 1 < words.size() && isGlobalOption(words[place.first]))
            ++place.first;
    place.position = words.size() - 1 - place.first;
    return place;
}

}  // namespace

// Follows the same branches as completionCandidates, so the caller fetches addresses exactly when
// they would be offered. The shell's setport and timer are tested before the table lookup, which
// accepts abbreviations.
bool completesAddress(const std::vector<std::string>& words, CompletionScope scope)
{
    if (words.empty())
        return false;
    Place place = placeOf(words, scope);
    if (place.position != 1)
        return false;
    std::string command = lowercase(words[place.first]);
    if (scope == CompletionScope::Shell && command == "setport")
        return true;
    if (scope == CompletionScope::Shell && command == "timer")
        return false;
    const CommandDescriptor* row = FindCmdTableEntry(command.c_str());
    return row && hasAddressFlag(*row);
}

// Each brace pair is split at any character other than a letter, digit, '_', '+' or '-'. "{ X86,
// EFI, OB }" yields X86, EFI and OB, while a token starting with a digit is dropped. An unmatched
// '{' stops the scan, and duplicates stay in the result.
std::vector<std::string> usageKeywords(const char* usageText)
{
    std::vector<std::string> keywords;
    if (!usageText)
        return keywords;
    const char* p = usageText;
    while ((p = std::strchr(p, '{')) != nullptr) {
        const char* end = std::strchr(p, '}');
        if (!end)
            break;
        std::string token;
        auto finish = [&]() {
            if (!token.empty() && std::isalpha(static_cast<unsigned char>(token[0])))
                keywords.push_back(token);
            token.clear();
        };
        for (const char* q = p + 1; q < end; ++q) {
            unsigned char c = static_cast<unsigned char>(*q);
            if (std::isalnum(c) || c == '_' || c == '+' || c == '-')
                token += static_cast<char>(c);
            else
                finish();
        }
        finish();
        p = end + 1;
    }
    return keywords;
}

// Only the first line is read, and scanning starts at its first blank, which skips the command
// word. A line with no blank yields nothing.
std::vector<std::string> synopsisKeywords(const char* usageText)
{
    std::vector<std::string> keywords;
    if (!usageText)
        return keywords;
    const char* end = std::strchr(usageText, '\n');
    std::string line(usageText, end ? static_cast<size_t>(end - usageText) : std::strlen(usageText));
    // Tokens are split at blanks, brackets and bars; `joined` tells that a token follows
    // the previous one after a single blank, as the words of a placeholder phrase do.
    struct Token {
        std::string text;
        bool joinedToPrevious;
    };
    std::vector<Token> tokens;
    std::string current;
    bool joined = false;
    size_t spaces = 0;
    bool separatorSeen = true;
    // The loop runs one step past the end with a blank in place of a character, which flushes the
    // last token.
    for (size_t i = line.find(' ') == std::string::npos ? line.size() : line.find(' '); i <= line.size(); ++i) {
        char c = i < line.size() ? line[i] : ' ';
        if (c == ' ' || c == '[' || c == ']' || c == '<' || c == '>' || c == '|' || c == '{' || c == '}') {
            if (!current.empty()) {
                tokens.push_back({current, joined});
                current.clear();
                spaces = 0;
                separatorSeen = false;
            }
            if (c == ' ')
                ++spaces;
            else
                separatorSeen = true;
            continue;
        }
        if (current.empty())
            joined = !separatorSeen && spaces == 1 && !tokens.empty();
        current += c;
    }
    auto isLowerWord = [](const std::string& t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i].text;
        size_t eq = t.find('=');
        // key=value tokens skip the phrase test. The key must be letters, digits or '_'. An
        // all-digit value keeps the token whole, as "AA=1" does; any other value is cut to the key
        // and "=".
        if (eq != std::string::npos && eq > 0) {
            std::string key = t.substr(0, eq);
            if (!std::all_of(key.begin(), key.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
                continue;
            std::string value = t.substr(eq + 1);
            bool fixed = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
            keywords.push_back(fixed ? t : key + "=");
            continue;
        }
        // A lowercase word is dropped when it is joined to either neighbour. "cmd <WWPN>
        // [ram|uart] [AA=1]" gives ram, uart and AA=1.
        bool phrase = tokens[i].joinedToPrevious || (i + 1 < tokens.size() && tokens[i + 1].joinedToPrevious);
        if (isLowerWord(t) && !phrase)
            keywords.push_back(t);
    }
    // The order of first appearance is kept while repeats are removed.
    std::vector<std::string> unique;
    for (const std::string& k : keywords)
        if (std::find(unique.begin(), unique.end(), k) == unique.end())
            unique.push_back(k);
    return unique;
}

// Shrinks the length to what each candidate shares with the first one, ignoring case.
// {"Boot","bootparams"} gives "Boot", and an empty list gives "".
std::string commonPrefix(const std::vector<std::string>& candidates)
{
    if (candidates.empty())
        return {};
    size_t length = candidates[0].size();
    for (const std::string& c : candidates) {
        size_t n = 0;
        while (n < length && n < c.size() &&
               std::tolower(static_cast<unsigned char>(c[n])) == std::tolower(static_cast<unsigned char>(candidates[0][n])))
            ++n;
        length = n;
    }
    return candidates[0].substr(0, length);
}

std::vector<std::string> completionCandidates(const std::vector<std::string>& words,
                                              const std::vector<std::string>& addresses, CompletionScope scope)
{
    std::vector<std::string> out;
    if (words.empty())
        return out;
    const std::string& word = words.back();
    Place place = placeOf(words, scope);
    size_t first = place.first;
    size_t position = place.position;  // 0: the command word

    // An empty word being typed matches every candidate.
    if (position == 0) {
        addCommandWords(out, word);
        if (scope == CompletionScope::Shell)
            for (const char* w : kShellWords)
                addMatching(out, word, w);
    } else {
        std::string command = lowercase(words[first]);
        // The shell's own setport and timer win over any table row the same word would select.
        if (scope == CompletionScope::Shell && command == "setport") {
            if (position == 1)
                for (const std::string& a : addresses)
                    addMatching(out, word, a);
        } else if (scope == CompletionScope::Shell && command == "timer") {
            if (position == 1) {
                addMatching(out, word, "on");
                addMatching(out, word, "off");
            }
        } else if (const CommandDescriptor* row = FindCmdTableEntry(command.c_str())) {
            // After help, the group words and the command words are offered at position 1 only.
            if (isHelpRow(*row)) {
                if (position == 1) {
                    for (const HelpGroupInfo& g : helpGroups())
                        addMatching(out, word, g.word);
                    addCommandWords(out, word);
                }
            } else if (hasAddressFlag(*row) && position == 1) {
                for (const std::string& a : addresses)
                    addMatching(out, word, a);
            } else {
                for (const std::string& k : usageKeywords(row->helpText))
                    addMatching(out, word, k);
            }
        }
    }
    // The sort uses byte order, so case matters. unique then removes only exact duplicates, such
    // as a word found both as a group word and as a command word.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace kestro
