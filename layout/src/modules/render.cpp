#include "layout/render.h"

#include "support/try.h"

#include <charconv>
#include <utility>
#include <vector>

namespace layout {

namespace {

using detail::Keyword;
using detail::Path;

Value const null_node{};

Value const& deref(ValuePtr const& pointer) { return pointer ? *pointer : null_node; }

// One level of the scope stack, at the level its block was given when compiling; the root
// scope is not stored.
struct Scope {
    Value const* value = nullptr;   // a with scope's value
    Array const* array = nullptr;   // a loop's elements; null for a with scope
    std::size_t index = 0;

    [[nodiscard]] Value const& current() const { return array ? deref((*array)[index]) : *value; }
};

TemplateError render_error(std::size_t line, std::size_t column, std::string_view reason)
{
    return TemplateError{"Encountered rendering error on line " + std::to_string(line) + ", column "
                         + std::to_string(column) + ". Reason: " + std::string(reason)};
}

TemplateError render_error(Place at, std::string_view reason) { return render_error(at.line, at.column, reason); }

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

TemplateError lookup_error(Path const& path, std::size_t first, std::size_t failed, Value const& from)
{
    std::string reason = "Failed to find value '" + path.steps[failed].text + "' from path '" + join_steps(path, first) + "'.";
    if (auto const* object = std::get_if<Object>(&from.node)) {
        reason += " Available values at this level are ";
        bool separate = false;
        for (auto const& member : *object) {
            if (separate)
                reason += ", ";
            separate = true;
            reason += '\'';
            reason += member.first;
            reason += '\'';
        }
    }
    return render_error(path.line, path.steps[failed].column, reason);
}

TemplateError not_iterable(Path const& path)
{
    return render_error(path.line, path.steps.back().column,
                        "Expected an array for path '" + join_steps(path, 0) + "' but found a non-iterable value.");
}

TemplateError outside_loop() { return TemplateError{"Used @index outside of a foreach block."}; }

// Resolves a path as ordinary names: from the scope its first step names, else from the root.
Result<Value const*> resolve(Path const& path, std::vector<Scope> const& scopes, Value const& root)
{
    Value const* value = &root;
    std::size_t first = 0;
    if (path.scope != detail::no_scope) {
        value = &scopes[path.scope].current();
        first = 1;
    }
    for (std::size_t i = first; i < path.steps.size(); ++i) {
        detail::Step const& step = path.steps[i];
        if (auto const* array = std::get_if<Array>(&value->node); array && step.is_index && step.index < array->size()) {
            value = &deref((*array)[step.index]);
            continue;
        }
        if (auto const* object = std::get_if<Object>(&value->node)) {
            if (auto const member = object->find(step.text); member != object->end()) {
                value = &deref(member->second);
                continue;
            }
        }
        return std::unexpected(lookup_error(path, first, i, *value));
    }
    return value;
}

bool truth(Value const& value)
{
    struct Visit {
        bool operator()(std::monostate) const { return false; }
        bool operator()(bool flag) const { return flag; }
        bool operator()(std::int64_t number) const { return number != 0; }
        bool operator()(std::string const& text) const { return !text.empty(); }
        bool operator()(Array const& elements) const { return !elements.empty(); }
        bool operator()(Object const&) const { return true; }
    };
    return std::visit(Visit{}, value.node);
}

} // namespace

Result<void> print_unescaped(Value const& value, std::string& out)
{
    if (auto const* text = std::get_if<std::string>(&value.node)) {
        out += *text;
    } else if (auto const* flag = std::get_if<bool>(&value.node)) {
        out += *flag ? "true" : "false";
    } else if (auto const* number = std::get_if<std::int64_t>(&value.node)) {
        char digits[24];
        auto const printed = std::to_chars(digits, digits + sizeof digits, *number);
        out.append(digits, printed.ptr);
    } else if (!std::holds_alternative<std::monostate>(value.node)) {
        return std::unexpected(TemplateError{"Expected a printable value but found array or object."});
    }
    return {};
}

void Registry::add_template(std::string name, Template compiled)
{
    m_templates.insert_or_assign(std::move(name), std::move(compiled));
}

void Registry::add_formatter(std::string name, Formatter formatter)
{
    m_formatters.insert_or_assign(std::move(name), std::move(formatter));
}

void Registry::set_default_formatter(Formatter formatter) { m_default_formatter = std::move(formatter); }

Result<void> Registry::render(std::string_view name, ValuePtr const& root, std::string& out) const
{
    auto const found = m_templates.find(name);
    if (found == m_templates.end())
        return std::unexpected(TemplateError{"Tried to call an unknown template '" + std::string(name) + "'"});
    std::size_t const before = out.size();
    out.reserve(before + found->second.literal_bytes);
    auto rendered = run(found->second, deref(root), out, 0);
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

Result<void> Registry::run(Template const& compiled, Value const& root, std::string& out, std::size_t depth) const
{
    std::vector<Scope> scopes;

    // The loop that the keywords of a value tag or a condition refer to.
    auto const loop = [&](Path const& path) -> Result<Scope const*> {
        if (path.loop == detail::no_scope)
            return std::unexpected(outside_loop());
        return &scopes[path.loop];
    };

    auto const& code = compiled.instructions;
    std::size_t at = 0;
    while (at < code.size()) {
        detail::Instruction const& instruction = code[at];
        if (auto const* literal = std::get_if<detail::Literal>(&instruction)) {
            out += literal->text;
        } else if (auto const* print = std::get_if<detail::Print>(&instruction)) {
            if (print->has_formatter) {
                Value const* value = TRY(resolve(print->path, scopes, root));
                auto const formatter = m_formatters.find(print->formatter);
                if (formatter == m_formatters.end())
                    return std::unexpected(
                        render_error(print->formatter_place, "Tried to call an unknown formatter '" + print->formatter + "'"));
                auto formatted = formatter->second(*value, out);
                if (!formatted)
                    return std::unexpected(TemplateError{
                        "Call to value formatter \"" + print->formatter + "\" on line " + std::to_string(print->tag.line)
                        + ", column " + std::to_string(print->tag.column) + " failed. Reason: " + formatted.error().message});
            } else {
                Result<void> printed;
                switch (print->path.keyword) {
                case Keyword::None: {
                    Value const* value = TRY(resolve(print->path, scopes, root));
                    printed = m_default_formatter(*value, out);
                    break;
                }
                case Keyword::Root:
                    printed = m_default_formatter(root, out);
                    break;
                case Keyword::Index: {
                    Scope const* scope = TRY(loop(print->path));
                    printed = m_default_formatter(Value{static_cast<std::int64_t>(scope->index)}, out);
                    break;
                }
                case Keyword::First:
                case Keyword::Last: {
                    Scope const* scope = TRY(loop(print->path));
                    bool const flag = print->path.keyword == Keyword::First ? scope->index == 0
                                                                            : scope->index + 1 == scope->array->size();
                    printed = m_default_formatter(Value{flag}, out);
                    break;
                }
                }
                if (!printed)
                    return printed;
            }
        } else if (auto const* branch = std::get_if<detail::Branch>(&instruction)) {
            bool holds = false;
            switch (branch->path.keyword) {
            case Keyword::None: {
                Value const* value = TRY(resolve(branch->path, scopes, root));
                holds = truth(*value);
                break;
            }
            case Keyword::Root:
                holds = truth(root);
                break;
            case Keyword::Index:
                holds = TRY(loop(branch->path))->index != 0;
                break;
            case Keyword::First:
                holds = TRY(loop(branch->path))->index == 0;
                break;
            case Keyword::Last: {
                Scope const* scope = TRY(loop(branch->path));
                holds = scope->index + 1 == scope->array->size();
                break;
            }
            }
            if (holds == branch->negated) {
                at = branch->on_false;
                continue;
            }
        } else if (auto const* jump = std::get_if<detail::Jump>(&instruction)) {
            at = jump->target;
            continue;
        } else if (auto const* start = std::get_if<detail::LoopStart>(&instruction)) {
            Value const* source = &root;
            if (start->path.keyword == Keyword::None)
                source = TRY(resolve(start->path, scopes, root));
            else if (start->path.keyword != Keyword::Root)
                return std::unexpected(not_iterable(start->path));
            auto const* elements = std::get_if<Array>(&source->node);
            if (!elements)
                return std::unexpected(not_iterable(start->path));
            if (elements->empty()) {
                at = start->after;
                continue;
            }
            scopes.push_back(Scope{nullptr, elements, 0});
        } else if (auto const* end = std::get_if<detail::LoopEnd>(&instruction)) {
            Scope& scope = scopes.back();
            if (++scope.index < scope.array->size()) {
                at = end->start + 1;
                continue;
            }
            scopes.pop_back();
        } else if (auto const* scope = std::get_if<detail::ScopeStart>(&instruction)) {
            Value const* value = TRY(resolve(scope->path, scopes, root));
            scopes.push_back(Scope{value, nullptr, 0});
        } else if (std::holds_alternative<detail::ScopeEnd>(instruction)) {
            scopes.pop_back();
        } else {
            auto const& call = std::get<detail::Call>(instruction);
            Value const* value = TRY(resolve(call.path, scopes, root));
            auto const callee = m_templates.find(call.name);
            if (callee == m_templates.end())
                return std::unexpected(render_error(call.name_place, "Tried to call an unknown template '" + call.name + "'"));
            if (depth >= max_call_depth)
                return std::unexpected(render_error(call.name_place, "Tried to call template '" + call.name
                                                                         + "' deeper than "
                                                                         + std::to_string(max_call_depth)
                                                                         + " nested calls"));
            auto called = run(callee->second, *value, out, depth + 1);
            if (!called)
                return std::unexpected(TemplateError{"Call to sub-template \"" + call.name + "\" on line "
                                                     + std::to_string(call.tag.line) + ", column "
                                                     + std::to_string(call.tag.column)
                                                     + " failed. Reason: " + called.error().message});
        }
        ++at;
    }
    return {};
}

} // namespace layout
