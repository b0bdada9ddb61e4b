/*
 * Checks and converts the JSON text of agent frames. parseMessage refuses oversized or too deeply
 * nested text before the parser sees it, so parsing never recurses past kMaxNesting, and
 * dumpMessage writes compact text.
 */
#include "lib/remote/protocol.h"

namespace mx::remote {

bool nestingWithin(std::string_view text, int maxDepth)
{
    // Counts open brackets outside string literals, so brackets inside strings, even after an
    // escaped quote, are not counted; with maxDepth 1, "[[" fails at its second bracket, while
    // "[\"[\"]" passes.
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

std::optional<json> parseMessage(std::string_view text)
{
    if (text.size() > kMaxMessage || !nestingWithin(text, kMaxNesting))
        return std::nullopt;
    json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

std::string dumpMessage(const json& message)
{
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace mx::remote
