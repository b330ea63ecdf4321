// Tag balance of the HTML the markup compiler writes. Text, code and attribute values never hold
// '<' or '>', and a code block escapes them, so every '<' starts a tag.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "invariants.h"

namespace fuzz {

// Walks from one '<' to the next with a stack of open tag names, so each closing tag must match
// the latest one still open. A heading name is 'h' and digits without a leading zero, with no
// upper bound: "h12" passes, "h0" and "h" do not.
inline bool known_tag(std::string_view name)
{
    if (name == "p" || name == "ul" || name == "li" || name == "strong" || name == "i" || name == "code" || name == "a"
        || name == "blockquote" || name == "pre")
        return true;
    return name.size() > 1 && name[0] == 'h' && name[1] != '0'
        && name.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

inline void check_tags_balance(std::string_view html)
{
    std::vector<std::string_view> open;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        std::size_t end = html.find('>', at);
        check(end != std::string_view::npos, "a tag is never closed", html);
        std::string_view tag = html.substr(at + 1, end - at - 1);
        at = end + 1;
        if (tag.starts_with('/')) {
            // The check aborts on an empty stack, so the pop always has an element.
            check(!open.empty() && open.back() == tag.substr(1), "a closing tag does not match", html);
            open.pop_back();
        } else if (tag.ends_with('/')) {
            check(tag.starts_with("img alt=\""), "a self-closing tag other than img", html);
        } else {
            std::string_view name = tag.substr(0, tag.find(' '));
            check(known_tag(name), "an unknown tag", html);
            // The next '<' after a code tag must begin its own closing tag. If neither is found,
            // both sides are npos and the final check on open catches it.
            check(name != "code" || html.substr(at).find('<') == html.substr(at).find("</code>"), "code holds a tag",
                  html);
            open.push_back(name);
        }
    }
    check(open.empty(), "tags left open", html);
}

}  // namespace fuzz
