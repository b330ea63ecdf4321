// Rendering compiled layouts against a value tree. A Registry keeps what its owner adds before any
// render (templates, formatters, the template source, the cancel flag) and, written by renders,
// the templates the source gave: a call to a name the registry does not hold asks the source for
// the text once per render and compiles it only when the text differs from the one compiled last
// under that name. A render also remembers in its templates where names were found. So a registry
// and its templates serve one render at a time: give each thread its own. The tree is only read,
// and must stay alive for the call.
#pragma once

#include "layout/compile.h"
#include "layout/error.h"
#include "layout/value.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace layout {

// A formatter appends the printed value to out, or fails.
using Formatter = std::function<Result<void>(Value const& value, std::string& out)>;

// Null prints nothing, booleans and numbers as text, strings as stored; arrays and objects fail.
[[nodiscard]] Result<void> print_unescaped(Value const& value, std::string& out);

// The printer of a value without a formatter: a plain function and what it is given, as one is
// called for every value printed (cheaper than a Formatter's call through its wrapper).
struct Printer {
    Result<void> (*print)(void* context, Value const& value, std::string& out) = nullptr;
    void* context = nullptr;
};

// The text of the template called name, none when there is no such template, or an error.
using TemplateSource = std::function<Result<std::optional<std::string>>(std::string_view name)>;

// Deepest chain of template calls; a self-calling layout stops here with an error.
inline constexpr std::size_t max_call_depth = 64;

class Registry {
public:
    void add_template(std::string name, Template compiled);
    void add_formatter(std::string name, Formatter formatter);
    void set_default_formatter(Formatter formatter);  // starts as print_unescaped
    void set_default_printer(Printer printer);  // in place of the default formatter
    void set_template_source(TemplateSource source);  // starts as none
    // A flag another thread may set to stop renders early: it is read at every loop iteration and
    // call, and a render that sees it set fails with TemplateCode::Cancelled. Starts as none.
    void set_cancel(std::atomic<bool> const* cancel) { m_cancel = cancel; }

    // Appends the output to out; on failure out is left exactly as it was.
    [[nodiscard]] Result<void> render(std::string_view name, ValuePtr const& root, std::string& out) const;
    [[nodiscard]] Result<std::string> render(std::string_view name, ValuePtr const& root) const;

private:
    class Run;

    std::map<std::string, Template, std::less<>> m_templates;
    std::map<std::string, Formatter, std::less<>> m_formatters;
    Formatter m_default_formatter = print_unescaped;
    Printer m_default_printer;  // used when it has a function
    TemplateSource m_source;
    std::atomic<bool> const* m_cancel = nullptr;
    // Layouts the source gave, with the text each was compiled from; renders reuse them.
    mutable std::map<std::string, std::pair<std::string, Template>, std::less<>> m_called;
};

}  // namespace layout
