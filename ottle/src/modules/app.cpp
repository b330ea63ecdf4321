/*
 * Keeps arguments in order of registration and answers queries about them and about the parsed
 * entries. add_arg fills the list and both maps in step, and name lookups go through index_of. The
 * queries on parsed entries build on find_parsed, which reads what parse_args stored.
 */
#include "ottle/app.h"

#include <utility>

#include "support/try.h"
#include "support/utf8.h"

namespace ottle {

App::App(std::string name, std::string version) : m_name(std::move(name)), m_version(std::move(version)) {}

Result<void> App::add_arg(std::string name, bool takes_data, std::string description)
{
    // Checked before anything changes, so a rejected duplicate leaves the list and both maps as
    // they were.
    if (index_of(name))
        return std::unexpected(OttleError{"The argument \"" + name + "\" has already been set."});

    std::size_t const index = m_args.size();
    // An empty name has no letter and can only be given as a plain word.
    if (std::string_view const letter = support::utf8::first_character(name); !letter.empty()) {
        auto [entry, inserted] = m_by_letter.try_emplace(std::string(letter));
        if (inserted)
            entry->second.first = index;
        // After "test" and "testing" the count for t is 2, which makes the parser refuse -t.
        ++entry->second.count;
    }
    // Must copy the name before the next line moves it away.
    m_by_name.emplace(name, index);
    m_args.push_back({std::move(name), std::move(description), takes_data});
    return {};
}

Result<Arg> App::find_arg(std::string_view name) const
{
    if (m_args.empty())
        return std::unexpected(OttleError{"No arguments set."});
    if (auto index = index_of(name))
        return m_args[*index];
    return std::unexpected(OttleError{"The argument \"" + std::string(name) + "\" was not set."});
}

Result<ParsedArg> App::find_parsed(std::string_view name) const
{
    if (m_parsed.empty())
        return std::unexpected(OttleError{"Arguments not parsed yet."});
    // The first match wins: after "build a build b" the data for build is "a".
    for (ParsedArg const& parsed : m_parsed) {
        if (parsed.name == name)
            return parsed;
    }
    return std::unexpected(OttleError{"The argument \"" + std::string(name) + "\" was not parsed."});
}

bool App::was_used(std::string_view name) const { return find_parsed(name).has_value(); }

Result<std::string> App::get_data(std::string_view name) const
{
    // Checks the registry, not the parse; with nothing registered nothing can have been parsed.
    if (m_args.empty())
        return std::unexpected(OttleError{"Arguments not parsed yet."});
    ParsedArg parsed = TRY(find_parsed(name));
    if (!parsed.data)
        return std::unexpected(OttleError{"Data could not be retrieved."});
    // parsed is a local copy, so moving out of it leaves m_parsed intact.
    return std::move(*parsed.data);
}

std::optional<std::size_t> App::index_of(std::string_view name) const
{
    if (auto found = m_by_name.find(name); found != m_by_name.end())
        return found->second;
    return std::nullopt;
}

}  // namespace ottle
