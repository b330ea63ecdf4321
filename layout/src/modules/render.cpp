/*
 * Renders compiled templates by stepping through their instruction list against a tree of values
 * and appending the text to the caller's string. Each instruction yields the index of the next
 * one, so branches and loops are jumps in one flat list. A called template runs in a nested Run
 * that shares the output, the scope stack and the per-render template cache, but gets its own root
 * value. Failures travel back as results, gaining a message at each call they pass, and the
 * outermost render then cuts the output back to its former length.
 */
#include "layout/render.h"

#include "support/try.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace layout {

namespace {

using detail::Keyword;
using detail::Path;

// It lives as long as the program, so references and pointers to it stay valid wherever a scope or
// a lookup keeps them.
Value const null_node{};

// A null pointer in an array or object reads as a null value. A member that is present but null
// therefore counts as found, and only a further step into it fails.
Value const& deref(ValuePtr const& pointer) { return pointer ? *pointer : null_node; }

// One level of the scope stack, at the level its block was given when compiling; the root
// scope is not stored.
struct Scope {
    // Points into the value tree and is not owned, so the tree must outlive the render.
    Value const* value = nullptr;  // a with scope's value
    Array const* array = nullptr;  // a loop's elements; null for a with scope
    // Empty for an unordered loop. An ordered loop over no elements never gets a scope, so
    // emptiness is enough to tell the two apart.
    std::vector<Value const*> ordered;  // an ordered loop's elements in their order
    // The position in the order of iteration; in an ordered loop this is not the element's index
    // in the source array.
    std::size_t index = 0;
    std::size_t count = 0;

    [[nodiscard]] Value const& current() const
    {
        if (!ordered.empty())
            return *ordered[index];
        return array ? deref((*array)[index]) : *value;
    }
};

support::TextPosition position_of(Place at) { return {at.line, at.character}; }

// A path keeps one line for all its steps, so only the column and character come from the step
// itself.
Place step_place(Path const& path, std::size_t step)
{
    return Place{path.line, path.steps[step].column, path.steps[step].character};
}

TemplateError render_error(Place at, std::string_view reason, TemplateCode code = TemplateCode::Other,
                           std::string subject = {})
{
    TemplateError error{"Encountered rendering error on line " + std::to_string(at.line) + ", column "
                            + std::to_string(at.column) + ". Reason: " + std::string(reason),
                        position_of(at)};
    error.code = code;
    error.subject = std::move(subject);
    return error;
}

// A failure inside a called template or a formatter, told at the tag that called it.
TemplateError wrapped_error(std::string_view kind, std::string const& name, Place at, std::string const& inner)
{
    return TemplateError{std::string(kind) + " \"" + name + "\" on line " + std::to_string(at.line) + ", column "
                             + std::to_string(at.column) + " failed. Reason: " + inner,
                         position_of(at)};
}

// A call's failure, remembering the innermost template it came from.
TemplateError call_error(std::string const& name, Place at, TemplateError const& inner)
{
    TemplateError error = wrapped_error("Call to sub-template", name, at, inner.message);
    // The first wrap names the failing template, and later wraps keep it. If a page calls A, A
    // calls B and B fails, the origin stays B with the position inside B, while the error's own
    // position ends at the page's tag for A.
    error.origin = inner.origin.empty() ? name : inner.origin;
    error.origin_position = inner.origin.empty() ? inner.position : inner.origin_position;
    error.code = inner.code;
    // A recursion is known by where it was entered.
    error.subject = inner.code == TemplateCode::CallTooDeep ? name : inner.subject;
    error.index = inner.index;
    return error;
}

std::string join_steps(Path const& path, std::size_t first)
{
    std::string joined;
    for (std::size_t i = first; i < path.steps.size(); ++i) {
        if (i > first)
            joined.push_back('.');
        joined += path.steps[i].text;
    }
    return joined;
}

// Names the step that failed and lists what was available where it was applied. The first argument
// skips a leading scope name, and from must be the value that follow stopped at, not the one it
// started from.
TemplateError lookup_error(Path const& path, std::size_t first, std::size_t failed, Value const& from)
{
    std::string reason =
        "Failed to find value '" + path.steps[failed].text + "' from path '" + join_steps(path, first) + "'.";
    bool separate = false;
    auto list = [&](std::string const& key) {
        reason += separate ? ", '" : "'";
        separate = true;
        reason += key;
        reason += '\'';
    };
    if (auto const* object = std::get_if<Object>(&from.node)) {
        reason += " Available values at this level are ";
        for (auto member = object->begin(); member != object->end(); ++member)
            if (object->listed(member))
                list(member->first);
    } else if (auto const* record = std::get_if<Record>(&from.node)) {
        reason += " Available values at this level are ";
        for (std::string const& key : record->keys)
            list(key);
    }
    // Stepping into null gets its own code, with the path up to the null as its subject. For
    // "item.user.name" with item a scope and user null, first is 1 and failed is 2, so named is
    // "user" and then becomes "item.user". A failure at the first looked-up step is an ordinary
    // failed lookup even if the scope itself is null.
    if (std::holds_alternative<std::monostate>(from.node) && failed > first) {
        std::string named = path.steps[first].text;
        for (std::size_t i = first + 1; i < failed; ++i)
            named += '.' + path.steps[i].text;
        if (first == 1)
            named = path.steps[0].text + '.' + named;
        return render_error(step_place(path, failed), reason, TemplateCode::LookupInNull, std::move(named));
    }
    return render_error(step_place(path, failed), reason, TemplateCode::FailedLookup, path.steps[failed].text);
}

// Points at the last step, the one that named the value, so the path needs at least one step.
TemplateError not_iterable(Path const& path)
{
    return render_error(step_place(path, path.steps.size() - 1),
                        "Expected an array for path '" + join_steps(path, 0) + "' but found a non-iterable value.",
                        TemplateCode::NotIterable, join_steps(path, 0));
}

TemplateError outside_loop(Path const& path)
{
    return TemplateError{"Used @index outside of a foreach block.", position_of(step_place(path, 0))};
}

// Follows the steps of path from first on, starting at value; null when a step finds nothing,
// with failed set to that step and value to where it was applied.
Value const* follow(Path const& path, std::size_t first, Value const*& value, std::size_t& failed)
{
    for (std::size_t i = first; i < path.steps.size(); ++i) {
        detail::Step const& step = path.steps[i];
        // Only an in-range index step enters an array. With any other step the array matches
        // neither case below and the lookup fails. On an object the same step is looked up by its
        // text, so a member named "0" can still be reached.
        if (auto const* array = std::get_if<Array>(&value->node);
            array && step.is_index && step.index < array->size()) {
            value = &deref((*array)[step.index]);
            continue;
        }
        if (auto const* object = std::get_if<Object>(&value->node)) {
            if (auto const member = object->find(step.text, step.member_hint); member != object->end()) {
                value = &deref(member->second);
                continue;
            }
        } else if (auto const* record = std::get_if<Record>(&value->node)) {
            if (Value const* member = record->find(step.text, step.member_hint)) {
                value = member;
                continue;
            }
        }
        // value still refers to the last place reached, which lets the caller describe what was
        // there.
        failed = i;
        return nullptr;
    }
    return value;
}

// Where a path's names start: the scope its first step names (first is then 1), else the root.
// scopes is the template's own part of the scope stack.
Value const* start_of(Path const& path, Scope const* scopes, Value const& root, std::size_t& first)
{
    // Scope numbers count from the template's own first scope. For a path "item.name" whose first
    // step is a scope, following starts at step 1 in that scope's current value.
    first = path.scope != detail::no_scope ? 1 : 0;
    return first ? &scopes[path.scope].current() : &root;
}

// Resolves a path as ordinary names.
Result<Value const*> resolve(Path const& path, Scope const* scopes, Value const& root)
{
    std::size_t first = 0;
    Value const* value = start_of(path, scopes, root, first);
    std::size_t failed = 0;
    if (Value const* found = follow(path, first, value, failed))
        return found;
    return std::unexpected(lookup_error(path, first, failed, *value));
}

// The value a path names, or null when it names none.
Value const* find(Path const& path, Scope const* scopes, Value const& root)
{
    // The same walk as resolve, but no error text is built, because callers treat a missing value
    // as a normal outcome and go on to another reading of the path.
    std::size_t first = 0;
    Value const* value = start_of(path, scopes, root, first);
    std::size_t failed = 0;
    return follow(path, first, value, failed);
}

// Null, false, 0, empty strings and empty arrays are false. Objects and records are true even when
// they have no members.
bool truth(Value const& value)
{
    struct Visit {
        bool operator()(std::monostate) const { return false; }
        bool operator()(bool flag) const { return flag; }
        bool operator()(std::int64_t number) const { return number != 0; }
        bool operator()(std::string const& text) const { return !text.empty(); }
        bool operator()(std::string_view text) const { return !text.empty(); }
        bool operator()(Array const& elements) const { return !elements.empty(); }
        bool operator()(Object const&) const { return true; }
        bool operator()(Record const&) const { return true; }
    };
    return std::visit(Visit{}, value.node);
}

// Templates read from the source during one render, none for a name it has no text for.
using Partials = std::map<std::string, Template const*, std::less<>>;  // none: no such layout

}  // namespace

// One template being rendered: its scopes and where its output goes. A called template stacks
// its scopes above its caller's in the same vector, from m_base on, and sees only its own.
class Registry::Run {
public:
    // The base is taken from the stack's size at construction, so the caller's scopes must already
    // be pushed by then. Everything is held by reference and has to outlive the run.
    Run(Registry const& registry, Partials& partials, Value const& root, std::string& out, std::size_t depth,
        std::vector<Scope>& scopes)
        : m_registry(registry),
          m_partials(partials),
          m_root(root),
          m_out(out),
          m_depth(depth),
          m_scopes(scopes),
          m_base(scopes.size())
    {}

    // Runs until the index reaches the end of the list, so a jump to one past the last instruction
    // ends the template normally. On an error, scopes still open stay on the stack; that error
    // also ends every calling run, and the stack is dropped with the render.
    [[nodiscard]] Result<void> operator()(Template const& compiled)
    {
        auto const& code = compiled.instructions;
        std::size_t at = 0;
        while (at < code.size()) {
            auto next = std::visit([&](auto const& instruction) { return execute(instruction, at); }, code[at]);
            if (!next)
                return std::unexpected(std::move(next).error());
            at = *next;
        }
        return {};
    }

private:
    // Each instruction runs and yields the index of the next one.
    [[nodiscard]] Result<std::size_t> execute(detail::Literal const& literal, std::size_t at);
    [[nodiscard]] Result<std::size_t> execute(detail::Print const& print, std::size_t at);
    [[nodiscard]] Result<std::size_t> execute(detail::Branch const& branch, std::size_t at);
    [[nodiscard]] Result<std::size_t> execute(detail::Jump const& jump, std::size_t at);
    [[nodiscard]] Result<std::size_t> execute(detail::LoopStart const& start, std::size_t at);
    [[nodiscard]] Result<std::size_t> execute(detail::LoopEnd const& end, std::size_t at);
    [[nodiscard]] Result<std::size_t> execute(detail::ScopeStart const& scope, std::size_t at);
    [[nodiscard]] Result<std::size_t> execute(detail::ScopeEnd const& end, std::size_t at);
    [[nodiscard]] Result<std::size_t> execute(detail::Call const& call, std::size_t at);

    // May return a pointer to the keyword argument, so the caller has to keep that Value alive as
    // long as it uses the result.
    [[nodiscard]] Result<Value const*> value_of(Path const& path, Value& keyword) const;
    [[nodiscard]] Result<std::optional<std::string_view>> comparable(detail::Operand const& operand,
                                                                     Value& keyword) const;
    [[nodiscard]] Result<std::vector<Value const*>> ordered(detail::LoopStart const& start,
                                                            Array const& elements) const;
    [[nodiscard]] Result<Template const*> callee(detail::Call const& call);
    [[nodiscard]] Result<Formatter const*> formatter_named(std::string const& name, Place at) const;
    [[nodiscard]] Result<std::size_t> chained(detail::Print const& print, Value const& value, std::size_t at);

    Registry const& m_registry;
    Partials& m_partials;
    Value const& m_root;
    std::string& m_out;
    std::size_t m_depth;
    std::vector<Scope>& m_scopes;
    std::size_t m_base;

    // Computed anew at each use, since pushing a scope can move the vector's storage and would
    // leave a kept pointer dangling.
    [[nodiscard]] Scope const* own_scopes() const { return m_scopes.data() + m_base; }
    // Asked only at the end of a loop pass and before a call, so a stretch of instructions without
    // either runs on to its end. Relaxed order is enough because the flag guards no other data.
    [[nodiscard]] bool cancelled() const
    {
        return m_registry.m_cancel && m_registry.m_cancel->load(std::memory_order_relaxed);
    }
};

namespace {

TemplateError cancelled_error()
{
    // Call errors copy the code of the inner error, so a cancellation inside a nested template
    // still arrives at the top as Cancelled although its message has been wrapped.
    return TemplateError{"The render was cancelled", {}, {}, {}, TemplateCode::Cancelled};
}

}  // namespace

// The value a path names, the loop keywords included: their value is put in keyword.
Result<Value const*> Registry::Run::value_of(Path const& path, Value& keyword) const
{
    switch (path.keyword) {
    case Keyword::None: return resolve(path, own_scopes(), m_root);
    case Keyword::Root: return &m_root;
    case Keyword::Index:
    case Keyword::First:
    case Keyword::Last: break;
    }
    if (path.loop == detail::no_scope)
        return std::unexpected(outside_loop(path));
    // With a count of 3, the index runs from 0 to 2: First holds at 0, and Last holds at 2 because
    // 2 + 1 equals 3. A single element is both first and last.
    Scope const& loop = own_scopes()[path.loop];
    if (path.keyword == Keyword::Index)
        keyword.node = static_cast<std::int64_t>(loop.index);
    else
        keyword.node = path.keyword == Keyword::First ? loop.index == 0 : loop.index + 1 == loop.count;
    return &keyword;
}

Result<std::size_t> Registry::Run::execute(detail::Literal const& literal, std::size_t at)
{
    m_out += literal.text;
    return at + 1;
}

Result<std::size_t> Registry::Run::execute(detail::Print const& print, std::size_t at)
{
    if (!print.has_formatter) {
        Value keyword;
        Value const* value = TRY(value_of(print.path, keyword));
        // A printer takes precedence over the default formatter, which is used only while no print
        // function is set.
        Printer const& printer = m_registry.m_default_printer;
        auto printed = printer.print ? printer.print(printer.context, *value, m_out)
                                     : m_registry.m_default_formatter(*value, m_out);
        if (!printed) {
            TemplateError error = std::move(printed).error();
            // A position given by the printer is kept; the tag's place only fills in a missing
            // one.
            if (!error.position.known())
                error.position = position_of(print.tag);
            return std::unexpected(std::move(error));
        }
        return at + 1;
    }
    Value const* value = TRY(resolve(print.path, own_scopes(), m_root));
    if (print.chain)
        return chained(print, *value, at);
    // Looked up after the value is resolved, so when both are missing the error is about the
    // value.
    Formatter const* formatter = TRY(formatter_named(print.formatter, print.formatter_place));
    auto formatted = (*formatter)(*value, m_out);
    if (!formatted)
        return std::unexpected(
            wrapped_error("Call to value formatter", print.formatter, print.tag, formatted.error().message));
    return at + 1;
}

Result<Formatter const*> Registry::Run::formatter_named(std::string const& name, Place at) const
{
    auto const formatter = m_registry.m_formatters.find(name);
    if (formatter == m_registry.m_formatters.end())
        return std::unexpected(render_error(at, "Tried to call an unknown formatter '" + name + "'"));
    return &formatter->second;
}

// Each formatter of a chain but the last prints into a string that the next one is given; every
// name is known before the first one runs.
Result<std::size_t> Registry::Run::chained(detail::Print const& print, Value const& value, std::size_t at)
{
    std::vector<std::pair<std::string const*, Formatter const*>> stages;
    stages.reserve(print.chain->size() + 1);
    stages.emplace_back(&print.formatter, TRY(formatter_named(print.formatter, print.formatter_place)));
    for (detail::Stage const& stage : *print.chain)
        stages.emplace_back(&stage.name, TRY(formatter_named(stage.name, stage.place)));
    // Declared outside the loop because input points to it across passes. Each stage writes to a
    // fresh string that is moved in here only afterwards, so a formatter never writes into the
    // string it is reading. With two stages, the first fills text, and the second reads it from
    // passed and writes to the output.
    Value passed;
    Value const* input = &value;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        bool const last = i + 1 == stages.size();
        std::string text;
        auto formatted = (*stages[i].second)(*input, last ? m_out : text);
        if (!formatted)
            return std::unexpected(
                wrapped_error("Call to value formatter", *stages[i].first, print.tag, formatted.error().message));
        if (!last) {
            passed.node = std::move(text);
            input = &passed;
        }
    }
    return at + 1;
}

// A string operand's text, or none for a null value; anything else cannot be compared.
Result<std::optional<std::string_view>> Registry::Run::comparable(detail::Operand const& operand, Value& keyword) const
{
    if (operand.is_literal)
        return std::optional<std::string_view>{operand.literal};
    // The returned text is a view, so it must not outlive the value it came from, which may be the
    // caller's keyword.
    Value const* value = TRY(value_of(operand.path, keyword));
    if (auto text = text_of(*value))
        return text;
    if (std::holds_alternative<std::monostate>(value->node))
        return std::nullopt;
    return std::unexpected(render_error(step_place(operand.path, 0),
                                        "Expected a string or null to compare, but '" + join_steps(operand.path, 0)
                                            + "' is " + std::string(kind_name(*value)) + "."));
}

Result<std::size_t> Registry::Run::execute(detail::Branch const& branch, std::size_t at)
{
    bool holds = false;
    if (!branch.comparison) {
        Value keyword;
        Value const* value = TRY(value_of(branch.path, keyword));
        // When the whole comparison read as one path names a value, that value's truth decides and
        // nothing is compared. A member holding null counts as named and is false. Finding nothing
        // is no error here and leads on to the comparison.
        holds = truth(*value);
    } else if (Value const* whole =
                   branch.comparison->whole ? find(*branch.comparison->whole, own_scopes(), m_root) : nullptr) {
        holds = truth(*whole);
    } else {
        detail::Comparison const& comparison = *branch.comparison;
        Value left_keyword;
        Value right_keyword;
        std::optional<std::string_view> const left = TRY(comparable(comparison.left, left_keyword));
        std::optional<std::string_view> const right = TRY(comparable(comparison.right, right_keyword));
        // Two nulls are equal, and null differs from any string, the empty one included. Only when
        // both sides have text is the text compared.
        bool const equal = left && right ? *left == *right : left.has_value() == right.has_value();
        holds = equal == (comparison.test == detail::Test::Equal);
    }
    // Falls into the block when the condition differs from negated. A true condition with negated
    // set gives true == true and goes to on_false; without negated it gives true == false and goes
    // on to the next instruction.
    return holds == branch.negated ? branch.on_false : at + 1;
}

Result<std::size_t> Registry::Run::execute(detail::Jump const& jump, std::size_t) { return jump.target; }

// The elements of an ordered loop, stably sorted by the byte order of each one's key string.
Result<std::vector<Value const*>> Registry::Run::ordered(detail::LoopStart const& start, Array const& elements) const
{
    detail::Ordering const& ordering = *start.ordering;
    std::vector<std::pair<std::string_view, Value const*>> keyed;
    keyed.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        Value const* element = &deref(elements[i]);
        // A copy, because follow moves it along the key's steps while element must stay the whole
        // element for the result.
        Value const* from = element;
        std::size_t failed = 0;
        Value const* key = follow(ordering.key, 0, from, failed);
        std::optional<std::string_view> const text = key ? text_of(*key) : std::nullopt;
        // One element without a string key fails the whole loop, before any of it is printed.
        if (!text) {
            TemplateError error =
                render_error(step_place(ordering.key, 0),
                             "Cannot order '" + join_steps(start.path, 0) + "' by '" + join_steps(ordering.key, 0)
                                 + "': the element at index " + std::to_string(i) + " has no string there.",
                             TemplateCode::UnorderedElement, join_steps(start.path, 0));
            error.index = i;
            return std::unexpected(std::move(error));
        }
        keyed.emplace_back(*text, element);
    }
    // Descending has its own comparison instead of reversing an ascending sort, which would also
    // turn round elements with equal keys. Both directions leave those in source order. The order
    // is by bytes, so "B" comes before "a".
    if (ordering.order == detail::Order::Descending)
        std::stable_sort(keyed.begin(), keyed.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    std::vector<Value const*> result;
    result.reserve(keyed.size());
    for (auto const& entry : keyed)
        result.push_back(entry.second);
    return result;
}

Result<std::size_t> Registry::Run::execute(detail::LoopStart const& start, std::size_t at)
{
    Value const* source = &m_root;
    // If the loop's whole expression, ordering included, names a value as one path, that value is
    // looped over, and the sort below is skipped.
    Value const* whole =
        start.ordering && start.ordering->whole ? find(*start.ordering->whole, own_scopes(), m_root) : nullptr;
    if (whole)
        source = whole;
    else if (start.path.keyword == Keyword::None)
        source = TRY(resolve(start.path, own_scopes(), m_root));
    else if (start.path.keyword != Keyword::Root)
        return std::unexpected(not_iterable(start.path));
    auto const* elements = std::get_if<Array>(&source->node);
    if (!elements)
        return std::unexpected(not_iterable(whole ? *start.ordering->whole : start.path));
    // No scope is pushed here, so the jump has to land past the matching LoopEnd, which would
    // otherwise advance or pop a scope belonging to something else.
    if (elements->empty())
        return start.after;
    Scope scope{nullptr, elements, {}, 0, elements->size()};
    if (start.ordering && !whole)
        scope.ordered = TRY(ordered(start, *elements));
    // Pushed only after the path and the ordering are resolved, so both are read in the
    // surrounding scopes.
    m_scopes.push_back(std::move(scope));
    return at + 1;
}

Result<std::size_t> Registry::Run::execute(detail::LoopEnd const& end, std::size_t at)
{
    Scope& scope = m_scopes.back();
    if (cancelled())
        return std::unexpected(cancelled_error());
    // Goes back to the instruction after LoopStart, so the source is neither resolved nor sorted
    // again. With a count of 3, the third pass raises the index to 3, and the scope is popped.
    if (++scope.index < scope.count)
        return end.start + 1;
    m_scopes.pop_back();
    return at + 1;
}

Result<std::size_t> Registry::Run::execute(detail::ScopeStart const& scope, std::size_t at)
{
    Value const* value = TRY(resolve(scope.path, own_scopes(), m_root));
    // The null array is what makes current() return the value itself. Every push needs its
    // matching pop, since paths address scopes by their place in the stack.
    m_scopes.push_back(Scope{value, nullptr, {}, 0, 0});
    return at + 1;
}

Result<std::size_t> Registry::Run::execute(detail::ScopeEnd const&, std::size_t at)
{
    m_scopes.pop_back();
    return at + 1;
}

// The template a call names: a registered one, else one the source has text for (read and
// at most once per render, compiled again only when its text changed), else none.
Result<Template const*> Registry::Run::callee(detail::Call const& call)
{
    // A registered template wins over the source, which is then not asked at all.
    if (auto const found = m_registry.m_templates.find(call.name); found != m_registry.m_templates.end())
        return &found->second;
    if (!m_registry.m_source)
        return nullptr;
    auto cached = m_partials.find(call.name);
    // A missing entry means the name was not asked for yet, while a null one records that the
    // source has no text for it. Both answers last for the whole render, so a name keeps the same
    // template throughout.
    if (cached == m_partials.end()) {
        auto text = m_registry.m_source(call.name);
        if (!text)
            return std::unexpected(call_error(call.name, call.tag, TemplateError{text.error().message}));
        Template const* compiled = nullptr;
        if (*text) {
            // Compiled again only when the text differs from the one compiled last under this name.
            auto known = m_registry.m_called.find(call.name);
            if (known == m_registry.m_called.end() || known->second.first != **text) {
                auto result = compile(**text);
                if (!result)
                    return std::unexpected(call_error(call.name, call.tag, result.error()));
                known =
                    m_registry.m_called.insert_or_assign(call.name, std::pair{std::move(**text), std::move(*result)})
                        .first;
            }
            // This pointer is kept for the rest of the render while other names may be added, so
            // m_called has to leave its elements in place when it grows.
            compiled = &known->second.second;
        }
        cached = m_partials.emplace(call.name, compiled).first;
    }
    return cached->second;
}

// Runs the callee with the named value as its root, so "@root" inside it means that value. Output
// room grows at least twofold: with capacity 1000, size 900 and 200 literal bytes, 1100 are wanted
// and 2000 reserved, which keeps many small calls from reallocating each time.
Result<std::size_t> Registry::Run::execute(detail::Call const& call, std::size_t at)
{
    // "@root" hands the whole tree on, so a called layout sees what its caller sees.
    if (cancelled())
        return std::unexpected(cancelled_error());
    Value const* value = &m_root;
    if (call.path.keyword != Keyword::Root)
        value = TRY(resolve(call.path, own_scopes(), m_root));
    Template const* callee = TRY(this->callee(call));
    if (!callee)
        return std::unexpected(render_error(call.name_place, "Tried to call an unknown template '" + call.name + "'",
                                            TemplateCode::UnknownTemplate, call.name));
    // The outermost template has depth 0, so a limit of 2 would let depths 0 and 1 call and refuse
    // at depth 2. This is what ends a template that calls itself without end.
    if (m_depth >= max_call_depth)
        return std::unexpected(render_error(call.name_place,
                                            "Tried to call template '" + call.name + "' deeper than "
                                                + std::to_string(max_call_depth) + " nested calls",
                                            TemplateCode::CallTooDeep, call.name));
    // Room for the callee's text in one step, as a page's own text gets before its render.
    if (std::size_t const wanted = m_out.size() + callee->literal_bytes; wanted > m_out.capacity())
        m_out.reserve(std::max(wanted, 2 * m_out.capacity()));
    Run inner(m_registry, m_partials, *value, m_out, m_depth + 1, m_scopes);
    auto called = inner(*callee);
    if (!called)
        return std::unexpected(call_error(call.name, call.tag, called.error()));
    return at + 1;
}

// Null prints nothing and succeeds; arrays, objects and records are errors. The error has no
// position, so the print instruction adds its tag's place.
Result<void> print_unescaped(Value const& value, std::string& out)
{
    if (auto const text = text_of(value)) {
        out += *text;
    } else if (auto const* flag = std::get_if<bool>(&value.node)) {
        out += *flag ? "true" : "false";
    } else if (auto const* number = std::get_if<std::int64_t>(&value.node)) {
        // The longest 64-bit number has 19 digits and a sign, 20 characters in all, so the
        // conversion cannot run out of room.
        char digits[24];
        auto const printed = std::to_chars(digits, digits + sizeof digits, *number);
        out.append(digits, printed.ptr);
    } else if (!std::holds_alternative<std::monostate>(value.node)) {
        return std::unexpected(TemplateError{"Expected a printable value but found array or object."});
    }
    return {};
}

// A name already present is overwritten in place, so this must not be called while a render is
// running that template.
void Registry::add_template(std::string name, Template compiled)
{
    m_templates.insert_or_assign(std::move(name), std::move(compiled));
}

void Registry::add_formatter(std::string name, Formatter formatter)
{
    m_formatters.insert_or_assign(std::move(name), std::move(formatter));
}

void Registry::set_default_formatter(Formatter formatter)
{
    m_default_formatter = std::move(formatter);
    // Cleared because a set printer would otherwise still be preferred and the new formatter would
    // never run.
    m_default_printer = {};
}

void Registry::set_default_printer(Printer printer) { m_default_printer = printer; }

// Templates compiled from an earlier source are kept, but each is reused only if the new source
// returns the same text for its name.
void Registry::set_template_source(TemplateSource source) { m_source = std::move(source); }

Result<void> Registry::render(std::string_view name, ValuePtr const& root, std::string& out) const
{
    // Only registered templates can start a render; the template source is consulted for calls
    // alone.
    auto const found = m_templates.find(name);
    if (found == m_templates.end())
        return std::unexpected(TemplateError{"Tried to call an unknown template '" + std::string(name) + "'"});
    std::size_t const before = out.size();
    out.reserve(before + found->second.literal_bytes);
    Partials partials;
    std::vector<Scope> scopes;
    auto rendered = Run(*this, partials, deref(root), out, 0, scopes)(found->second);
    // Drops whatever was written before the failure but keeps the text the caller already had in
    // the string.
    if (!rendered)
        out.resize(before);
    return rendered;
}

Result<std::string> Registry::render(std::string_view name, ValuePtr const& root) const
{
    std::string out;
    TRY_VOID(render(name, root, out));
    return out;
}

}  // namespace layout
