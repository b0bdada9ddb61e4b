#include "docgen/pages.h"

#include "cli/cmdtable.h"
#include "cli/completion.h"
#include "docgen/roff.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

namespace kestro::docgen {
namespace {

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

std::string trimmed(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string withoutBackquotes(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != '`')
            out += c;
    return out;
}

// The cells of a table row "| a | b |".
std::vector<std::string> cells(std::string_view row)
{
    std::vector<std::string> out;
    std::string t = trimmed(row);
    if (!t.empty() && t.front() == '|')
        t.erase(0, 1);
    if (!t.empty() && t.back() == '|')
        t.pop_back();
    size_t start = 0;
    while (start <= t.size()) {
        size_t bar = t.find('|', start);
        if (bar == std::string::npos)
            bar = t.size();
        out.push_back(trimmed(std::string_view(t).substr(start, bar - start)));
        start = bar + 1;
    }
    return out;
}

bool isTableSeparator(std::string_view line)
{
    std::string t = trimmed(line);
    return !t.empty() && t.front() == '|' && t.find_first_not_of("|-: ") == std::string::npos;
}

// The usage text of a row, as printed by "help <command>", without its trailing blank
// lines; a row whose help is the command summary shows its name there.
std::string usageOf(const CommandDescriptor& row)
{
    std::string text = row.helpText ? row.helpText : row.inSummary.label ? row.inSummary.label : row.name;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Words a completion script may hold unquoted: letters, digits and + - _ = . * ?
// stand for themselves in the generated arrays only when they are plain, so anything
// else is left out.
bool plainWord(const std::string& word)
{
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '_' || c == '=';
    });
}

bool isHelpRow(const CommandDescriptor& row) { return std::strcmp(row.name, "help") == 0; }

// One entry a line: "name shortest-abbreviation kind keyword...", kind being h (help:
// groups and commands), a (an adapter address first, then the keywords) or - (keywords).
std::vector<std::string> completionRows()
{
    std::vector<std::string> rows;
    for (const CommandDescriptor* row : visibleRows()) {
        if (!plainWord(row->name))
            continue;
        std::string entry = std::string(row->name) + " " + std::to_string(row->minAbbrev) + " ";
        entry += isHelpRow(*row) ? "h" : hasAddressFlag(*row) ? "a" : "-";
        std::vector<std::string> words = usageKeywords(row->helpText);
        for (const std::string& k : synopsisKeywords(row->helpText))
            words.push_back(k);
        std::set<std::string> seen;
        for (const std::string& k : words)
            if (plainWord(k) && seen.insert(k).second)
                entry += " " + k;
        rows.push_back(entry);
    }
    return rows;
}

std::string wordList(bool commands)
{
    std::string out;
    if (commands) {
        for (const CommandDescriptor* row : visibleRows())
            if (plainWord(row->name))
                out += std::string(out.empty() ? "" : " ") + row->name;
    } else {
        for (const HelpGroupInfo& g : helpGroups())
            out += std::string(out.empty() ? "" : " ") + g.word;
    }
    return out;
}

std::string rowArray(const char* name)
{
    std::string out = std::string(name) + "=(\n";
    for (const std::string& row : completionRows())
        out += "    '" + row + "'\n";
    return out + ")\n";
}

}  // namespace

void markdownToRoff(std::string_view markdown, RoffWriter& out)
{
    std::vector<std::string_view> lines = splitLines(markdown);
    std::string paragraph;
    auto flush = [&]() {
        if (!trimmed(paragraph).empty()) {
            out.paragraph();
            out.text(paragraph, true);
        }
        paragraph.clear();
    };
    for (size_t i = 0; i < lines.size();) {
        std::string_view line = lines[i];
        if (startsWith(line, "### ")) {
            flush();
            out.section(upper(line.substr(4)));
            ++i;
        } else if (startsWith(line, "    ") && trimmed(paragraph).empty()) {
            // An indented block after a blank line: code, kept as it is.
            std::string code;
            while (i < lines.size() && (startsWith(lines[i], "    ") || trimmed(lines[i]).empty())) {
                code += std::string(lines[i].substr(std::min<size_t>(4, lines[i].size()))) + "\n";
                ++i;
            }
            out.verbatim(code);
        } else if (startsWith(line, "- ")) {
            flush();
            std::string item(line.substr(2));
            ++i;
            while (i < lines.size() && startsWith(lines[i], "  ") && !trimmed(lines[i]).empty()) {
                item += "\n" + trimmed(lines[i]);
                ++i;
            }
            out.bullet(item, true);
        } else if (startsWith(trimmed(line), "|")) {
            flush();
            // A table: its header row is left out; each row becomes a tagged paragraph,
            // the first cell the tag, the others the text.
            // With more than two columns, each further cell is named by its column's
            // header.
            bool header = true;
            std::vector<std::string> names;
            for (; i < lines.size() && startsWith(trimmed(lines[i]), "|"); ++i) {
                if (isTableSeparator(lines[i]))
                    continue;
                if (header) {
                    header = false;
                    names = cells(lines[i]);
                    continue;
                }
                std::vector<std::string> c = cells(lines[i]);
                std::string body;
                for (size_t k = 1; k < c.size(); ++k) {
                    body += k > 1 ? "; " : "";
                    if (c.size() > 2 && k < names.size())
                        body += names[k] + ": ";
                    body += c[k];
                }
                out.tagged(withoutBackquotes(c.empty() ? "" : c[0]), body, true);
            }
        } else if (trimmed(line).empty()) {
            flush();
            ++i;
        } else {
            paragraph += std::string(line) + "\n";
            ++i;
        }
    }
    flush();
}

std::string kestroPage(std::string_view version)
{
    RoffWriter w;
    w.title("KESTRO", 8, "kestro " + std::string(version), "System Administration");
    w.section("NAME");
    w.text("kestro - manage host bus adapters and converged network adapters, locally and on remote hosts");
    w.section("SYNOPSIS");
    w.verbatim("kestro [h=<host>[:<port>]] [m=sec u=<user> p=<password>] <command> [arguments]\nkestro shell");
    w.section("DESCRIPTION");
    w.text("kestro manages the Fibre Channel, FCoE, iSCSI, NIC and NIC+RoCE functions of host bus adapters and "
           "converged network adapters on this host and, through the management agent mxagentd(8), on remote "
           "hosts. It runs one command and exits, or reads commands in its interactive shell.\n\n"
           "Each command below is shown with its usage, as `kestro help <command>` prints it; "
           "`kestro help <group>` prints the usages of a group.",
           true);
    w.section("GLOBAL OPTIONS");
    w.text("Global options come before the command word.");
    w.tagged("h=<host>[:<port>]", "Manage the adapters of that host, through its agent (IPv6 addresses in "
                                  "brackets when a port follows).");
    w.tagged("m=sec u=<user> p=<password>", "Secure management: the user and password the host checks.");

    w.section("COMMANDS");
    std::set<const CommandDescriptor*> listed;
    for (const SummarySectionInfo& s : summarySections()) {
        std::vector<const CommandDescriptor*> rows;
        for (const CommandDescriptor* row : summaryRows(s.id))
            if (!isHiddenRow(*row) && listed.insert(row).second)
                rows.push_back(row);
        if (rows.empty())
            continue;
        w.subsection(s.title);
        for (const CommandDescriptor* row : rows)
            w.taggedVerbatim(row->name, usageOf(*row));
    }
    // Rows printed by a help group but named in no summary section.
    std::vector<const CommandDescriptor*> others;
    for (const CommandDescriptor* row : visibleRows())
        if (!listed.count(row))
            others.push_back(row);
    if (!others.empty()) {
        w.subsection("Other Commands");
        for (const CommandDescriptor* row : others)
            w.taggedVerbatim(row->name, usageOf(*row));
    }

    w.section("HELP GROUPS");
    w.text("`kestro help <group>` prints the usages of the commands of a group; a group is named by its word "
           "or a leading part of it:",
           true);
    std::string groups;
    for (const HelpGroupInfo& g : helpGroups())
        groups += std::string(groups.empty() ? "" : ", ") + g.word;
    w.paragraph();
    w.text(groups + ".");
    w.section("ENVIRONMENT");
    w.tagged("MX_HOST_DIR", "The emulated host's directory; its files stand for the host's real paths. An "
                            "installed kestro uses the real paths when it is not set.");
    w.section("SEE ALSO");
    w.text("mxagentd(8), mxhost(1)");
    return w.str();
}

std::string mxhostPage(std::string_view usage, std::string_view version)
{
    RoffWriter w;
    w.title("MXHOST", 1, "kestro " + std::string(version), "User Commands");
    w.section("NAME");
    w.text("mxhost - control the emulated host: lay it out, inject failures, reboot it, make outside events happen");
    // The synopsis: the leading lines that begin "usage: " or a blank (continuations
    // keep their place under the line they continue); then the description, where a
    // line "word: ..." begins a paragraph about that subcommand.
    std::vector<std::string_view> lines = splitLines(usage);
    std::string synopsis;
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (startsWith(line, "usage: "))
            line.remove_prefix(7);
        else if (startsWith(line, " "))
            line.remove_prefix(std::min(line.find_first_not_of(' '), size_t{7}));
        else
            break;
        synopsis += std::string(line) + "\n";
    }
    w.section("SYNOPSIS");
    w.verbatim(synopsis);
    w.section("DESCRIPTION");
    std::string tag, body;
    auto flush = [&]() {
        if (tag.empty())
            w.text(body);
        else
            w.tagged(tag, body);
        tag.clear();
        body.clear();
    };
    for (; i < lines.size(); ++i) {
        std::string t = trimmed(lines[i]);
        if (t.empty() || startsWith(t, "mxhost version "))
            continue;
        size_t colon = t.find(": ");
        if (colon != std::string::npos && colon > 0 &&
            std::all_of(t.begin(), t.begin() + static_cast<long>(colon), [](char c) { return c >= 'a' && c <= 'z'; })) {
            flush();
            tag = "mxhost " + t.substr(0, colon);
            body = t.substr(colon + 2) + "\n";
        } else
            body += t + "\n";
    }
    flush();
    w.section("SEE ALSO");
    w.text("kestro(8), mxagentd(8)");
    return w.str();
}

std::string mxagentdPage(std::string_view readme, std::string_view version)
{
    std::vector<std::string_view> lines = splitLines(readme);
    size_t first = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (startsWith(lines[i], "## mxagentd(8)")) {
            first = i;
            break;
        }
    if (first == lines.size())
        return {};
    size_t last = first + 1;
    while (last < lines.size() && !startsWith(lines[last], "## "))
        ++last;
    std::string_view heading = lines[first];
    std::string summary = "the management agent";
    for (const char* dash : {"\xE2\x80\x94 ", "- "})
        if (size_t at = heading.find(dash); at != std::string_view::npos) {
            summary = trimmed(heading.substr(at + std::strlen(dash)));
            break;
        }
    std::string body;
    for (size_t i = first + 1; i < last; ++i)
        body += std::string(lines[i]) + "\n";

    RoffWriter w;
    w.title("MXAGENTD", 8, "kestro " + std::string(version), "System Administration");
    w.section("NAME");
    w.text("mxagentd - " + summary);
    markdownToRoff(body, w);
    w.section("SEE ALSO");
    w.text("kestro(8), mxhost(1), systemctl(1)");
    return w.str();
}

std::string bashCompletion()
{
    std::string s =
        "# bash completion for kestro. Generated from kestro's command table: do not edit.\n"
        "# Each row: command word, shortest abbreviation, kind (h: help groups and commands,\n"
        "# a: an adapter address first, -: none), the keywords its usage lists.\n";
    s += rowArray("_kestro_rows");
    s += "_kestro_commands='" + wordList(true) + "'\n";
    s += "_kestro_groups='" + wordList(false) + "'\n";
    s += R"SH(
# The row a command word selects: the first whose name it is, or begins with at least
# the row's shortest abbreviation (case ignored).
_kestro_row()
{
    local word=${1,,} row name abbrev
    for row in "${_kestro_rows[@]}"; do
        name=${row%% *}
        abbrev=${row#* }
        abbrev=${abbrev%% *}
        if [[ $name == "$word" ]] || { [[ $name == "$word"* ]] && (( ${#word} >= abbrev )); }; then
            printf '%s\n' "$row"
            return 0
        fi
    done
    return 1
}

# The port addresses of the host in effect: kestro [global options] listhbas local.
_kestro_addresses()
{
    "$@" listhbas local 2>/dev/null | awk '/^(Port WWN|Permanent MAC)[ ]*:/ { print $NF }'
}

_kestro()
{
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words
    read -ra words <<< "$line"
    [[ -z $line || $line == *[[:space:]] ]] && words+=("")
    local cur=${words[${#words[@]}-1]} i=1 last=$(( ${#words[@]} - 1 ))
    local -a globals=() candidates=() fields=()
    while (( i < last )) && [[ ${words[i]} == [hHmMuUpP]=* ]]; do
        globals+=("${words[i]}")
        (( i++ ))
    done
    if (( i == last )); then
        candidates=(h= m=sec u= p= $_kestro_commands)
    else
        local row
        row=$(_kestro_row "${words[i]}") || return 0
        read -ra fields <<< "$row"
        local position=$(( last - i ))
        case ${fields[2]} in
        h) (( position == 1 )) && candidates=($_kestro_groups $_kestro_commands) ;;
        a) if (( position == 1 )); then
               local program=${words[0]}
               [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
               candidates=($(_kestro_addresses "$program" "${globals[@]}"))
           else
               candidates=("${fields[@]:3}")
           fi ;;
        *) candidates=("${fields[@]:3}") ;;
        esac
    fi
    COMPREPLY=()
    local c seen=" "
    for c in "${candidates[@]}"; do
        [[ $cur == *=* && $c == *= ]] && continue
        [[ $seen == *" $c "* ]] && continue
        seen+="$c "
        [[ ${c,,} == "${cur,,}"* ]] && COMPREPLY+=("$c")
    done
    # bash splits words at "=": what it replaces begins after the last "=" typed.
    if [[ $cur == *=* && $COMP_WORDBREAKS == *=* ]]; then
        local typed=${cur%=*}=
        COMPREPLY=("${COMPREPLY[@]#"$typed"}")
    fi
    # A word ending in "=" waits for its value: no space after it.
    if (( ${#COMPREPLY[@]} == 1 )) && [[ ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}
complete -F _kestro kestro
)SH";
    return s;
}

std::string zshCompletion()
{
    std::string s =
        "#compdef kestro\n"
        "# zsh completion for kestro. Generated from kestro's command table: do not edit.\n"
        "# Each row: command word, shortest abbreviation, kind (h: help groups and commands,\n"
        "# a: an adapter address first, -: none), the keywords its usage lists.\n";
    s += rowArray("local -a _kestro_rows; _kestro_rows");
    s += "local -a _kestro_commands; _kestro_commands=(" + wordList(true) + ")\n";
    s += "local -a _kestro_groups; _kestro_groups=(" + wordList(false) + ")\n";
    s += R"SH(
local -a globals fields keywords
local i=2 row word position k
while (( i < CURRENT )) && [[ ${words[i]} == [hHmMuUpP]=* ]]; do
    globals+=(${words[i]})
    (( i++ ))
done
if (( i == CURRENT )); then
    compadd -S '' -- h= u= p=
    compadd -- m=sec $_kestro_commands
    return
fi
word=${(L)words[i]}
position=$(( CURRENT - i ))
for row in $_kestro_rows; do
    fields=(${=row})
    if [[ $fields[1] == $word ]] || { [[ $fields[1] == ${word}* ]] && (( ${#word} >= fields[2] )) }; then
        keywords=(${fields[4,-1]})
        case $fields[3] in
        h) (( position == 1 )) && compadd -- $_kestro_groups $_kestro_commands ;;
        a) if (( position == 1 )); then
               compadd -- ${(f)"$(${~words[1]} $globals listhbas local 2>/dev/null |
                                  awk '/^(Port WWN|Permanent MAC)[ ]*:/ { print $NF }')"}
               return
           fi ;|
        *) for k in $keywords; do
               if [[ $k == *= ]]; then compadd -S '' -- $k; else compadd -- $k; fi
           done ;;
        esac
        return
    fi
done
)SH";
    return s;
}

}  // namespace kestro::docgen
