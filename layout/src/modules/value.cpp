/*
 * Builds, searches and takes apart the value tree that layouts read. An Object keeps its members
 * in one vector sorted by key without duplicates, and its searches, its insertions and the
 * index-based bits of m_unlisted all depend on that order. The make functions wrap each node in a
 * shared pointer to a const Value, so one subtree can hang under several parents. The destructor
 * reads those share counts to unwind deep trees with a list instead of recursion.
 */
#include "layout/value.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace layout {

namespace {

// A child whose destruction would recurse: a container nobody else holds.
bool is_sole_container(ValuePtr const& child)
{
    // The null test comes first because the variant is read through the pointer. A count of 1
    // means the parent's pointer is the last one, so dropping it destroys the child on the spot.
    return child && child.use_count() == 1
        && (std::holds_alternative<Array>(child->node) || std::holds_alternative<Object>(child->node));
}

template <typename Visit>
void for_each_child(Value const& value, Visit&& visit)
{
    // Scalars have no children, and a Record is passed over because its members are plain Values
    // reached by pointer, not ValuePtrs.
    if (auto const* array = std::get_if<Array>(&value.node)) {
        for (auto const& child : *array)
            visit(child);
    } else if (auto const* object = std::get_if<Object>(&value.node)) {
        for (auto const& member : *object)
            visit(member.second);
    }
}

// Keys are short names: a loop over the bytes beats a call to memcmp.
bool same_key(std::string const& name, std::string_view key)
{
    // Equal sizes are also what keeps the loop below inside both buffers.
    if (name.size() != key.size())
        return false;
    char const* a = name.data();
    char const* b = key.data();
    for (std::size_t i = 0; i < key.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

}  // namespace

Value const* Record::find(std::string_view key) const
{
    // keys and members run in parallel, so the index of the matching key is the index of its
    // value.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (same_key(keys[i], key))
            return members + i;
    return nullptr;
}

// The hint is an index the caller keeps between lookups. It is checked against the key before use,
// so a stale or out-of-range hint costs a full search but cannot yield the wrong member. A miss
// leaves it as it was.
Value const* Record::find(std::string_view key, std::uint32_t& hint) const
{
    if (hint < keys.size() && same_key(keys[hint], key))
        return members + hint;
    Value const* found = find(key);
    if (found)
        hint = static_cast<std::uint32_t>(found - members);
    return found;
}

Object::Object(std::initializer_list<std::pair<std::string const, ValuePtr>> members)
{
    // Going through emplace sorts the members and lets the first of two equal keys win.
    m_members.reserve(members.size());
    for (auto const& [key, value] : members)
        emplace(key, value);
}

std::vector<Object::value_type>::iterator Object::lower_bound(std::string_view key)
{
    return std::lower_bound(m_members.begin(), m_members.end(), key,
                            [](value_type const& member, std::string_view wanted) { return member.first < wanted; });
}

Object::const_iterator Object::find(std::string_view key) const
{
    // Most objects have a handful of members: comparing lengths first settles nearly every one
    // without touching the text.
    if (m_members.size() <= 8) {
        for (auto member = m_members.begin(); member != m_members.end(); ++member)
            if (same_key(member->first, key))
                return member;
        return m_members.end();
    }
    auto found =
        std::lower_bound(m_members.begin(), m_members.end(), key,
                         [](value_type const& member, std::string_view wanted) { return member.first < wanted; });
    // The search stops at the first key not less than the wanted one: looking for c among b and d
    // stops at d, and this test turns that into a miss.
    if (found != m_members.end() && found->first == key)
        return found;
    return m_members.end();
}

Object::const_iterator Object::find(std::string_view key, std::uint32_t& hint) const
{
    if (hint < m_members.size() && same_key(m_members[hint].first, key))
        return m_members.begin() + hint;
    auto found = find(key);
    if (found != m_members.end())
        hint = static_cast<std::uint32_t>(found - m_members.begin());
    return found;
}

// Marks a member by the bit of its index. A missing key changes nothing, and members from index 64
// on stay listed because the mask has 64 bits. Call it after the last insertion, since inserting
// clears the mask.
void Object::unlist(std::string_view key)
{
    auto const found = find(key);
    auto const index = static_cast<std::size_t>(found - m_members.begin());
    if (found != end() && index < 64)
        m_unlisted |= std::uint64_t{1} << index;
}

bool Object::listed(const_iterator member) const
{
    auto const index = static_cast<std::size_t>(member - m_members.begin());
    // The range test must come first: shifting a 64-bit value by 64 or more is undefined.
    return index >= 64 || (m_unlisted >> index & 1) == 0;
}

ValuePtr const& Object::at(std::string_view key) const
{
    auto found = find(key);
    if (found == end())
        throw std::out_of_range("layout::Object::at");
    return found->second;
}

std::pair<Object::const_iterator, bool> Object::emplace(std::string key, ValuePtr value)
{
    // An insertion shifts the members behind it, so old bits would name the wrong ones: after an
    // insert at index 0, bit 2 would stand for the member that was at index 1.
    m_unlisted = 0;
    // Keys that arrive in ascending order are appended without a search or a shift.
    if (m_members.empty() || m_members.back().first < key) {
        m_members.emplace_back(std::move(key), std::move(value));
        return {m_members.end() - 1, true};
    }
    auto place = lower_bound(key);
    if (place != m_members.end() && place->first == key)
        return {place, false};
    place = m_members.emplace(place, std::move(key), std::move(value));
    return {place, true};
}

Object::const_iterator Object::emplace_hint(const_iterator, std::string key, ValuePtr value)
{
    // The position is ignored because the key order alone decides the place. An existing key keeps
    // its value.
    return emplace(std::move(key), std::move(value)).first;
}

std::pair<Object::const_iterator, bool> Object::insert_or_assign(std::string key, ValuePtr value)
{
    m_unlisted = 0;
    auto place = lower_bound(key);
    if (place != m_members.end() && place->first == key) {
        place->second = std::move(value);
        return {place, false};
    }
    place = m_members.emplace(place, std::move(key), std::move(value));
    return {place, true};
}

Value::~Value()
{
    bool deep = false;
    for_each_child(*this, [&](ValuePtr const& child) { deep = deep || is_sole_container(child); });
    if (!deep)
        return;
    // Each node popped here gets its children copied into the list before it dies, so its own
    // destructor only drops shared references and the stack stays two frames deep.
    std::vector<ValuePtr> pending;
    for_each_child(*this, [&](ValuePtr const& child) {
        if (is_sole_container(child))
            pending.push_back(child);
    });
    // Dropping the originals now leaves the copies in pending as sole owners, which the count test
    // in the loop relies on. The write is allowed because an object created const is no longer
    // const while its destructor runs.
    node = std::monostate{};
    while (!pending.empty()) {
        ValuePtr item = std::move(pending.back());
        pending.pop_back();
        if (item.use_count() == 1) {
            for_each_child(*item, [&](ValuePtr const& child) {
                if (is_sole_container(child))
                    pending.push_back(child);
            });
        }
    }
}

ValuePtr null_value()
{
    static ValuePtr const null = std::make_shared<Value const>();
    return null;
}

ValuePtr make_value(std::string text) { return std::make_shared<Value const>(std::move(text)); }
ValuePtr make_value(std::string_view text) { return make_value(std::string(text)); }
// Without this overload a string literal would become a boolean, since pointer to bool is a
// built-in conversion and beats the one to std::string.
ValuePtr make_value(char const* text) { return make_value(std::string(text)); }
ValuePtr make_value(Array elements) { return std::make_shared<Value const>(std::move(elements)); }
ValuePtr make_value(Object members) { return std::make_shared<Value const>(std::move(members)); }
ValuePtr make_value(bool flag) { return std::make_shared<Value const>(flag); }
ValuePtr make_number(std::int64_t number) { return std::make_shared<Value const>(number); }

std::string_view kind_name(Value const& value)
{
    // Both string forms share one wording, as do Object and Record, so messages do not show how a
    // value is stored.
    struct Visit {
        std::string_view operator()(std::monostate) const { return "null"; }
        std::string_view operator()(bool) const { return "a boolean"; }
        std::string_view operator()(std::int64_t) const { return "a number"; }
        std::string_view operator()(std::string const&) const { return "a string"; }
        std::string_view operator()(std::string_view) const { return "a string"; }
        std::string_view operator()(Array const&) const { return "an array"; }
        std::string_view operator()(Object const&) const { return "an object"; }
        std::string_view operator()(Record const&) const { return "an object"; }
    };
    return std::visit(Visit{}, value.node);
}

}  // namespace layout
