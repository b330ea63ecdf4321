/*
 * Turns a layout text into a flat instruction list in one pass from left to right, stopping at the
 * first error. Literal text is held back until the next tag, because that tag decides whether its
 * trailing white space stays. Value tags become one print instruction; block tags push and pop a
 * stack whose entries remember which instruction to patch once the jump target is known. Paths are
 * resolved against the scopes open at that moment, so a tag compiles its paths before it opens its
 * own scope. The functions at the end walk a finished list to tell which paths it reads.
 */
#include "layout/compile.h"

#include "support/try.h"
#include "support/utf8.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace layout {

namespace {

using detail::Keyword;
using detail::Path;
using detail::Step;

// White space (a "blank" inside tags too) is Unicode's.
using support::utf8::trailing_white_space_length;
using support::utf8::white_space_length;

// A byte range of the layout text.
struct Span {
    // Half open, with both offsets counted from the start of the whole layout text and not of the
    // tag, so any sub-span can be passed to place or error as it is.
    std::size_t begin;
    std::size_t end;
    [[nodiscard]] bool empty() const { return begin == end; }
};

enum class BlockKind { If, For, With };

struct OpenBlock {
    BlockKind kind;
    Place keyword;
    // For a loop, endfor needs it twice: as the target LoopEnd jumps back to, and to fill in the
    // after field of the LoopStart.
    std::size_t start;  // the instruction that opened it
    // Starts as the if's own Branch and moves to the Jump of each else. Loops and with blocks pass
    // 0 and do not read it.
    std::size_t pending;  // the jump that the next else or the endif fills in
    // Views the layout text, as the keys of m_names do, so it stays valid when the instruction
    // holding the name is moved or the stack reallocates.
    std::string_view name;  // for and with: the scope's name
    std::size_t shadowed = detail::no_scope;  // the outer scope level of that name
    std::size_t outer_loop = detail::no_scope;
};

// The inside of a tag after the delimiters' blanks and any trimming '-' are taken off.
struct TagContent {
    Span span;
    bool trim_before = false;
    bool trim_after = false;
};

// Good for one run, which moves the template out. The line fields change only while literal text
// is scanned; since a tag must close on its own line, they hold for every offset inside the tag
// being compiled.
class Compiler {
public:
    explicit Compiler(std::string_view text) : m_text(text) {}

    [[nodiscard]] Result<Template> run();

private:
    // Right only for offsets on the current line, as both columns are measured from m_line_start.
    // A place needed later, such as that of an open block's keyword, has to be taken while its tag
    // is compiled.
    [[nodiscard]] Place place(std::size_t offset) const
    {
        return Place{m_line, offset - m_line_start, character_at(offset)};
    }
    [[nodiscard]] std::size_t character_at(std::size_t offset) const;
    [[nodiscard]] std::string_view view(Span span) const { return m_text.substr(span.begin, span.end - span.begin); }
    [[nodiscard]] TemplateError error(std::size_t offset, std::string_view reason,
                                      TemplateCode code = TemplateCode::Other, std::string_view subject = {}) const;

    [[nodiscard]] Span trim_blanks(Span span) const;
    [[nodiscard]] TagContent tag_content(Span inside) const;
    void scan_literal();
    void append_literal(std::string_view piece);
    void flush_literal(bool trim_end);
    [[nodiscard]] Result<void> tag();
    [[nodiscard]] Result<void> value_tag(Span content);
    [[nodiscard]] Result<void> block_tag(Span content);
    [[nodiscard]] Result<void> close_block(BlockKind kind, std::string_view keyword, std::size_t keyword_at, Span rest);
    [[nodiscard]] Result<Path> path(Span span) const;
    [[nodiscard]] std::optional<detail::Operand> operand(Span span) const;
    [[nodiscard]] std::shared_ptr<detail::Ordering const> ordering_of(Span span) const;
    [[nodiscard]] Result<void> condition(detail::Branch& branch, Span span) const;
    [[nodiscard]] Result<void> loop_order(detail::LoopStart& loop, Span span) const;
    void emit(detail::Instruction instruction) { m_template.instructions.push_back(std::move(instruction)); }
    [[nodiscard]] std::size_t next_index() const { return m_template.instructions.size(); }
    void set_target(std::size_t jump, std::size_t target);
    void open_scope(OpenBlock block);
    void close_scope(OpenBlock const& block);

    std::string_view m_text;
    std::size_t m_position = 0;
    std::size_t m_tag_start = 0;  // the opening brace of the tag being compiled
    std::size_t m_line = 1;
    std::size_t m_line_start = 0;
    // May lag behind on an earlier line; tag looks it up again when it lies before the tag's
    // start.
    std::size_t m_line_end = std::string_view::npos;  // the next line feed (or the end), once looked up
    // The last offset whose character column was counted, and that column: tags on one long
    // line are counted from there, not from the line's start each time.
    mutable std::size_t m_counted_at = 0;
    mutable std::size_t m_counted = 1;
    std::size_t m_tag_counted_at = 0;  // the same for the start of the current tag
    std::size_t m_tag_counted = 1;
    Template m_template;
    // Literal text since the last tag: a view of the layout text, copied into m_literal only
    // once an escaped brace joins two pieces.
    std::string_view m_piece;
    // At most one of m_piece and m_literal holds text at a time; flush_literal relies on this when
    // it picks one of them.
    std::string m_literal;
    bool m_trim_literal_start = false;  // the last tag ended in '-'
    std::vector<OpenBlock> m_open;
    // Also the level the next scope gets: the outermost is 0.
    std::size_t m_scopes = 0;  // open for and with blocks
    std::size_t m_innermost_loop = detail::no_scope;
    std::unordered_map<std::string_view, std::size_t> m_names;  // scope name to its innermost level
};

// Levels follow nesting, and a reused name hides the outer one until its block closes. With "for
// a", "with b", "for a" open, the levels are 0, 1 and 2; the name a then means 2, and the inner
// block keeps 0 in shadowed to put back.
void Compiler::open_scope(OpenBlock block)
{
    std::size_t const level = m_scopes++;
    auto const [entry, added] = m_names.try_emplace(block.name, level);
    if (!added) {
        block.shadowed = entry->second;
        entry->second = level;
    }
    if (block.kind == BlockKind::For) {
        block.outer_loop = m_innermost_loop;
        m_innermost_loop = level;
    }
    m_open.push_back(block);
}

// Undoes open_scope, so blocks have to close in the reverse order of opening. It reads the names
// and levels saved in block, which must therefore still be on the stack.
void Compiler::close_scope(OpenBlock const& block)
{
    --m_scopes;
    if (block.shadowed == detail::no_scope)
        m_names.erase(block.name);
    else
        m_names[block.name] = block.shadowed;
    if (block.kind == BlockKind::For)
        m_innermost_loop = block.outer_loop;
}

// Counts code points from a remembered offset, so going through a tag's places in order reads each
// byte about once. The memo is why this const method changes mutable fields.
std::size_t Compiler::character_at(std::size_t offset) const
{
    // The remembered count is of no use if it belongs to an earlier line or lies beyond offset,
    // since counting only goes forward.
    if (m_counted_at < m_line_start || m_counted_at > offset) {
        // Places inside one tag come in any order, so a step back starts from the tag.
        bool const in_tag = m_tag_counted_at >= m_line_start && m_tag_counted_at <= offset;
        m_counted_at = in_tag ? m_tag_counted_at : m_line_start;
        m_counted = in_tag ? m_tag_counted : 1;
    }
    for (; m_counted_at < offset; ++m_counted_at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and add nothing. If a line starts
        // with a two-byte letter and then a brace, the brace is at offset 2 and gets column 2, not
        // 3.
        if ((static_cast<unsigned char>(m_text[m_counted_at]) & 0xC0) != 0x80)
            ++m_counted;
    }
    return m_counted;
}

std::string_view keyword_of(BlockKind kind)
{
    switch (kind) {
    case BlockKind::If: return "if";
    case BlockKind::For: return "for";
    case BlockKind::With: return "with";
    }
    return {};
}

// Takes a finished Place, so that an unclosed block can be reported after the line state has moved
// on. The message shows the byte column while the position carries the code point column: after
// two two-byte letters at the line's start these are 4 and 3.
TemplateError parse_error(Place at, std::string_view reason, TemplateCode code = TemplateCode::Other,
                          std::string_view subject = {})
{
    TemplateError error{"Failed to parse the template (line " + std::to_string(at.line) + ", column "
                            + std::to_string(at.column) + "). Reason: " + std::string(reason),
                        {at.line, at.character}};
    error.code = code;
    error.subject = std::string(subject);
    return error;
}

TemplateError Compiler::error(std::size_t offset, std::string_view reason, TemplateCode code,
                              std::string_view subject) const
{
    return parse_error(place(offset), reason, code, subject);
}

Span Compiler::trim_blanks(Span span) const
{
    while (span.begin < span.end) {
        std::size_t const length = white_space_length(m_text, span.begin);
        // The length is measured in the whole text, so a blank of several bytes could reach past
        // the span; such a blank is not taken off.
        if (length == 0 || span.begin + length > span.end)
            break;
        span.begin += length;
    }
    // Measured within the span's own view, so trimming at the end cannot go back past begin, even
    // when the span is all blanks.
    while (std::size_t const length = trailing_white_space_length(view(span)))
        span.end -= length;
    return span;
}

// Blanks come off first, so that a '-' is seen at either edge, and again after each '-'. From " -
// page.title -" this leaves "page.title" with both flags set.
TagContent Compiler::tag_content(Span inside) const
{
    TagContent content{trim_blanks(inside)};
    Span& span = content.span;
    // A lone "-" is both the first and the last character, so it trims both neighbours.
    if (span.end - span.begin == 1 && m_text[span.begin] == '-') {
        content.trim_before = content.trim_after = true;
        span.begin = span.end;
        return content;
    }
    if (!span.empty() && m_text[span.begin] == '-') {
        content.trim_before = true;
        ++span.begin;
        span = trim_blanks(span);
    }
    // Looks at what the leading '-' left over, so "--" gives an empty span that trims on both
    // sides, the same as a lone "-".
    if (!span.empty() && m_text[span.end - 1] == '-') {
        content.trim_after = true;
        --span.end;
        span = trim_blanks(span);
    }
    return content;
}

// Called only when the current byte is no brace, so a brace found here has at least one byte
// before it and chunk.back() has something to read. It also guarantees progress for the loop in
// run.
void Compiler::scan_literal()
{
    std::size_t const brace = m_text.find('{', m_position);
    std::size_t const end = brace == std::string_view::npos ? m_text.size() : brace;
    std::string_view chunk = m_text.substr(m_position, end - m_position);
    // Lines are counted from the raw text, before any trimming, and at is relative to m_position,
    // which must not move until this loop is done.
    for (std::size_t at = chunk.find('\n'); at != std::string_view::npos; at = chunk.find('\n', at + 1)) {
        ++m_line;
        m_line_start = m_position + at + 1;
    }
    // Only the one byte before the brace is looked at and only that byte is dropped, so two
    // backslashes before a brace print as one backslash and the brace. What follows the brace is
    // scanned afresh: a second brace right after it starts a tag.
    if (brace != std::string_view::npos && chunk.back() == '\\') {
        // An escaped brace: it joins the literal text and scanning goes on after it.
        chunk.remove_suffix(1);
        append_literal(chunk);
        append_literal(m_text.substr(brace, 1));
        m_position = brace + 1;
        return;
    }
    append_literal(chunk);
    m_position = end;
}

// The first piece is kept as a view without copying, which covers text with no escaped brace. A
// further piece moves everything into m_literal, where later pieces are added.
void Compiler::append_literal(std::string_view piece)
{
    if (m_literal.empty() && m_piece.empty()) {
        m_piece = piece;
        return;
    }
    m_literal.append(m_piece);
    m_piece = {};
    m_literal.append(piece);
}

// Trimming depends on both neighbours: the '-' at the end of the previous tag cuts the start,
// trim_end from the coming tag cuts the end. Text that is only white space can vanish, and then no
// instruction is emitted.
void Compiler::flush_literal(bool trim_end)
{
    std::string_view text = m_piece.empty() ? std::string_view{m_literal} : m_piece;
    if (m_trim_literal_start) {
        while (std::size_t const length = white_space_length(text, 0))
            text.remove_prefix(length);
    }
    if (trim_end) {
        while (std::size_t const length = trailing_white_space_length(text))
            text.remove_suffix(length);
    }
    if (!text.empty()) {
        m_template.literal_bytes += text.size();
        emit(detail::Literal{std::string(text)});
    }
    m_literal.clear();
    m_piece = {};
    // Cleared here so that one '-' affects only the text right after its tag.
    m_trim_literal_start = false;
}

// The second character picks the form: "{#" is a comment, "{{" a block, anything else a value. A
// comment emits nothing, but it still ends the literal before it and its '-' trims the text on
// both sides.
Result<void> Compiler::tag()
{
    std::size_t const start = m_position;
    std::string_view closing = "}";
    std::size_t opening = 1;
    if (start + 1 < m_text.size() && m_text[start + 1] == '#') {
        closing = "#}";
        opening = 2;
    } else if (start + 1 < m_text.size() && m_text[start + 1] == '{') {
        closing = "}}";
        opening = 2;
    }
    // The line feed ending this line is looked up once per line, not once per tag.
    if (m_line_end == std::string_view::npos || m_line_end < start) {
        m_line_end = m_text.find('\n', start);
        if (m_line_end == std::string_view::npos)
            m_line_end = m_text.size();
    }
    // Must be set before any other place in this tag is asked for: character_at falls back to this
    // point when it has to step back within the tag.
    m_tag_counted = character_at(start);
    m_tag_counted_at = start;
    std::size_t const inside_begin = start + opening;
    std::size_t found = m_text.find(closing, inside_begin);
    // The search may run into later lines, so a hit counts only if the whole delimiter, both
    // characters of "}}" included, ends by the line feed.
    if (found != std::string_view::npos && found + closing.size() <= m_line_end)
        found -= inside_begin;
    else
        found = std::string_view::npos;
    if (found == std::string_view::npos)
        return std::unexpected(error(start,
                                     "Expected a closing '" + std::string(closing) + "' but found end-of-line instead.",
                                     TemplateCode::UnclosedTag));

    TagContent const content = tag_content(Span{inside_begin, inside_begin + found});
    m_position = inside_begin + found + closing.size();
    // The text before the tag has to be emitted before the tag is compiled. Otherwise it would
    // follow the tag's instruction, and an endif or endfor would aim its jump at a position inside
    // its own block.
    flush_literal(content.trim_before);
    m_tag_start = start;
    if (opening == 1)
        TRY_VOID(value_tag(content.span));
    else if (closing == "}}")
        TRY_VOID(block_tag(content.span));
    // Set only after flush_literal has used and cleared the old flag, so this tag's closing '-'
    // acts on the text after it and not on the text before.
    m_trim_literal_start = content.trim_after;
    return {};
}

// Splits at every dot, so "site.pages.0" gives the steps "site", "pages" and "0", the last one an
// index. Fails only for a text that starts with '@' and is not one of the four keywords in full;
// "@root.title" is refused too.
Result<Path> Compiler::path(Span span) const
{
    std::string_view const text = view(span);
    Path result;
    result.line = m_line;
    result.loop = m_innermost_loop;
    result.steps.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '.')) + 1);
    if (!text.empty() && text.front() == '@') {
        if (text == "@index")
            result.keyword = Keyword::Index;
        else if (text == "@first")
            result.keyword = Keyword::First;
        else if (text == "@last")
            result.keyword = Keyword::Last;
        else if (text == "@root")
            result.keyword = Keyword::Root;
        else
            return std::unexpected(error(span.begin, "Invalid keyword name '" + std::string(text) + "'"));
    }
    std::size_t begin = 0;
    // Runs at least once, so a path has one step even for an empty text, and front() below is
    // valid. Neighbouring dots give an empty step, which is no error here.
    while (true) {
        std::size_t dot = text.find('.', begin);
        if (dot == std::string_view::npos)
            dot = text.size();
        Step step{std::string(text.substr(begin, dot - begin))};
        step.column = span.begin + begin - m_line_start;
        step.character = character_at(span.begin + begin);
        step.is_index = !step.text.empty();
        for (char const c : step.text) {
            if (c < '0' || c > '9') {
                step.is_index = false;
                break;
            }
            std::size_t const digit = static_cast<std::size_t>(c - '0');
            // The comparison asks beforehand whether index * 10 + digit would exceed SIZE_MAX.
            // Once saturated, the value stays there for all further digits instead of wrapping
            // round to a small index that might exist.
            step.index = step.index > (SIZE_MAX - digit) / 10 ? SIZE_MAX : step.index * 10 + digit;
        }
        // A name may begin with digits: "12a" has already stored 12 when the letter is met.
        if (!step.is_index)
            step.index = 0;
        result.steps.push_back(std::move(step));
        if (dot == text.size())
            break;
        begin = dot + 1;
    }
    // Only the first step can name a scope. The lookup gives the innermost open block of that
    // name; with none, scope stays no_scope and the path starts at the root.
    if (auto const scope = m_names.find(result.steps.front().text); scope != m_names.end())
        result.scope = scope->second;
    return result;
}

// The first "==" or "!=" outside a quoted string, or npos.
std::size_t comparison_at(std::string_view text)
{
    bool quoted = false;
    // In 'a == "x != y"' the result is 2, and the operator inside the quotes is passed over. A
    // quote that is not closed hides everything after it. Texts shorter than two bytes do not
    // enter the loop.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (!quoted && (text[i] == '=' || text[i] == '!') && text[i + 1] == '=')
            return i;
    }
    return std::string_view::npos;
}

// A path, or a string in double quotes; none for anything else.
std::optional<detail::Operand> Compiler::operand(Span span) const
{
    detail::Operand result;
    std::string_view const text = view(span);
    if (text.empty() || text.front() == '"') {
        // A lone quote is too short to be a string, and a further quote inside, as in '"a" "b"',
        // means this is not one string. Two quotes with nothing between them are the empty string.
        if (text.size() < 2 || text.back() != '"'
            || text.substr(1, text.size() - 2).find('"') != std::string_view::npos)
            return std::nullopt;
        result.is_literal = true;
        result.literal = std::string(text.substr(1, text.size() - 2));
        result.path.line = m_line;
        // The text as written, quotes included, is also kept as one step, so the operand carries
        // its line and column like a path does.
        result.path.steps.push_back(Step{std::string(text), 0, span.begin - m_line_start, character_at(span.begin)});
        return result;
    }
    auto compiled = path(span);
    // The error is dropped on purpose: the caller then reads the whole condition as a path, and
    // that reading reports its own error.
    if (!compiled)
        return std::nullopt;
    result.path = std::move(*compiled);
    return result;
}

// A condition is two operands around "==" or "!=", else a path. A comparison whose sides are
// not both operands stays the path it always was, with the path's own messages.
Result<void> Compiler::condition(detail::Branch& branch, Span span) const
{
    // For 'page.kind == "post"' the operator is at 10, so the left side is "page.kind" and the
    // right side, from 12 on, is the string "post" once blanks are trimmed.
    if (std::size_t const at = comparison_at(view(span)); at != std::string_view::npos) {
        auto left = operand(trim_blanks(Span{span.begin, span.begin + at}));
        auto right = operand(trim_blanks(Span{span.begin + at + 2, span.end}));
        if (left && right) {
            auto comparison = std::make_shared<detail::Comparison>();
            comparison->test = m_text[span.begin + at] == '=' ? detail::Test::Equal : detail::Test::NotEqual;
            comparison->left = std::move(*left);
            comparison->right = std::move(*right);
            // Reading the whole text as a path can fail only when it starts with '@'. The
            // comparison is kept all the same, just without the older reading.
            if (auto whole = path(span); whole && whole->keyword == Keyword::None)
                comparison->whole = std::move(*whole);
            branch.comparison = std::move(comparison);
            return {};
        }
    }
    branch.path = TRY(path(span));
    return {};
}

// The source of a loop, optionally followed by "by" and a key read from each element, and then
// "ascending" or "descending". A source or key that is no path leaves the whole text the path it
// always was.
Result<void> Compiler::loop_order(detail::LoopStart& loop, Span span) const
{
    // The first " by " splits the text. In "site.posts by date descending" it is at 10: the source
    // is "site.posts" and "date descending" goes to ordering_of.
    if (std::size_t const by = view(span).find(" by "); by != std::string_view::npos) {
        if (auto ordering = ordering_of(Span{span.begin + by + 4, span.end})) {
            if (auto source = path(trim_blanks(Span{span.begin, span.begin + by}))) {
                loop.path = std::move(*source);
                if (auto whole = path(span); whole && whole->keyword == Keyword::None) {
                    // The ordering came back as shared and const, so the whole path is added to a
                    // copy that then takes its place.
                    auto with_whole = std::make_shared<detail::Ordering>(*ordering);
                    with_whole->whole = std::move(*whole);
                    ordering = std::move(with_whole);
                }
                loop.ordering = std::move(ordering);
                return {};
            }
        }
    }
    loop.path = TRY(path(span));
    return {};
}

std::shared_ptr<detail::Ordering const> Compiler::ordering_of(Span span) const
{
    Span key = trim_blanks(span);
    auto ordering = std::make_shared<detail::Ordering>();
    for (auto const& [word, order] : {std::pair{std::string_view{"ascending"}, detail::Order::Ascending},
                                      std::pair{std::string_view{"descending"}, detail::Order::Descending}}) {
        std::string_view const key_text = view(key);
        // The word counts as an order only with something before it and a blank between, so a key
        // that is itself "ascending", or that merely ends in those letters, stays a key.
        if (key_text.size() > word.size() && key_text.ends_with(word)
            && trailing_white_space_length(key_text.substr(0, key_text.size() - word.size())) != 0) {
            ordering->order = order;
            key = trim_blanks(Span{key.begin, key.end - word.size()});
            break;
        }
    }
    auto key_path = path(key);
    if (!key_path || key_path->keyword != Keyword::None)  // a loop keyword means nothing in an element
        return nullptr;
    ordering->key = std::move(*key_path);
    // The key starts from the loop's element. Without this reset, a key whose first step happens
    // to share its name with an open scope would be bound to that scope.
    ordering->key.scope = detail::no_scope;
    return ordering;
}

Result<void> Compiler::value_tag(Span content)
{
    detail::Print print;
    Span path_span = content;
    std::size_t const bar = view(content).find('|');
    if (bar != std::string_view::npos) {
        path_span = trim_blanks(Span{content.begin, content.begin + bar});
        // Each further bar starts the next formatter of a chain.
        std::vector<detail::Stage> stages;
        std::size_t start = content.begin + bar + 1;
        while (true) {
            // Cutting the text at the tag's end keeps the search from finding a bar further on,
            // while the offsets still count from the start of the text.
            std::size_t const next = m_text.substr(0, content.end).find('|', start);
            std::size_t const stop = next == std::string_view::npos ? content.end : next;
            Span const name = trim_blanks(Span{start, stop});
            stages.push_back(detail::Stage{std::string(view(name)), place(name.begin)});
            if (next == std::string_view::npos)
                break;
            start = next + 1;
        }
        // Set by the bar alone, so a bar with no name after it remains distinct from a tag without
        // a formatter. In "a | b | c" the path is a, the formatter b, and the chain holds only c.
        print.has_formatter = true;
        print.formatter = std::move(stages.front().name);
        print.formatter_place = stages.front().place;
        if (stages.size() > 1)
            print.chain = std::make_shared<std::vector<detail::Stage> const>(
                std::make_move_iterator(stages.begin() + 1), std::make_move_iterator(stages.end()));
    }
    print.tag = place(m_tag_start);
    print.path = TRY(path(path_span));
    emit(std::move(print));
    return {};
}

// The index must be that of a Branch or a Jump; for any other instruction std::get throws.
void Compiler::set_target(std::size_t jump, std::size_t target)
{
    auto& instruction = m_template.instructions[jump];
    if (auto* branch = std::get_if<detail::Branch>(&instruction))
        branch->on_false = target;
    else
        std::get<detail::Jump>(instruction).target = target;
}

Result<void> Compiler::close_block(BlockKind kind, std::string_view keyword, std::size_t keyword_at, Span rest)
{
    // Only the innermost block can be closed: with an if open and a for inside it, endif fails
    // here until endfor has come.
    if (m_open.empty() || m_open.back().kind != kind) {
        switch (kind) {
        case BlockKind::If:
            return std::unexpected(error(keyword_at,
                                         "Found a closing endif or else which doesn't match with a preceding if.",
                                         TemplateCode::UnmatchedEnd, keyword));
        case BlockKind::For:
            return std::unexpected(error(keyword_at, "Found a closing endfor which doesn't match with a preceding for.",
                                         TemplateCode::UnmatchedEnd, keyword));
        case BlockKind::With:
            return std::unexpected(error(keyword_at,
                                         "Found a closing endwith that doesn't match with a preceeding with.",
                                         TemplateCode::UnmatchedEnd, keyword));
        }
    }
    if (!rest.empty())
        return std::unexpected(error(rest.begin, "Unexpected text '" + std::string(view(rest)) + "'"));

    OpenBlock& block = m_open.back();
    if (keyword == "else") {
        // Every else switches sides: with a second one, the text after it runs with the first part.
        std::size_t const jump = next_index();
        // For "if a", X, "else", Y, "endif" the list is Branch 0, X 1, Jump 2, Y 3. This tag sends
        // the Branch to 3, and endif later sends the Jump to 4.
        emit(detail::Jump{});
        // Has to follow the emit above, or a false condition would land on the Jump and skip the
        // else part too.
        set_target(block.pending, next_index());
        block.pending = jump;
        return {};
    }
    switch (kind) {
    // The target can be one past the last instruction, when the endif closes the text.
    case BlockKind::If: set_target(block.pending, next_index()); break;
    case BlockKind::For:
        // With LoopStart at 0 and one literal at 1, LoopEnd is 2 and goes back to 0, while after
        // becomes 3. The after index is taken once LoopEnd is in the list, so leaving the loop
        // skips it.
        emit(detail::LoopEnd{block.start});
        std::get<detail::LoopStart>(m_template.instructions[block.start]).after = next_index();
        close_scope(block);
        break;
    case BlockKind::With:
        emit(detail::ScopeEnd{});
        close_scope(block);
        break;
    }
    // Comes last, because block refers to the stack's top element.
    m_open.pop_back();
    return {};
}

Result<void> Compiler::block_tag(Span content)
{
    Span keyword{content.begin, content.begin};
    std::string_view const inside = view(content);
    while (keyword.end < content.end && white_space_length(inside, keyword.end - content.begin) == 0)
        ++keyword.end;
    Span const rest = trim_blanks(Span{keyword.end, content.end});
    std::string_view const name = view(keyword);
    std::string_view const rest_text = view(rest);

    if (name == "if") {
        detail::Branch branch;
        Span condition = rest;
        // "not" negates only when a blank follows, so "nothing" is an ordinary path, and so is a
        // bare "not".
        if (std::size_t const blank = rest_text.starts_with("not") ? white_space_length(rest_text, 3) : 0) {
            branch.negated = true;
            condition.begin += 3 + blank;
        }
        TRY_VOID(this->condition(branch, condition));
        // Both indexes name the Branch emitted on the next line; nothing may be emitted in
        // between.
        m_open.push_back(OpenBlock{BlockKind::If, place(keyword.begin), next_index(), next_index(), {}});
        emit(std::move(branch));
        return {};
    }
    if (name == "else" || name == "endif")
        return close_block(BlockKind::If, name, keyword.begin, rest);
    if (name == "endfor")
        return close_block(BlockKind::For, name, keyword.begin, rest);
    if (name == "endwith")
        return close_block(BlockKind::With, name, keyword.begin, rest);

    if (name == "for") {
        std::size_t const in = rest_text.find(" in ");
        if (in == std::string_view::npos)
            return std::unexpected(
                error(rest.begin, "Unable to parse for block text '" + std::string(rest_text) + "'"));
        detail::LoopStart loop;
        Span const loop_name = trim_blanks(Span{rest.begin, rest.begin + in});
        loop.name = std::string(view(loop_name));
        // The source is compiled before the scope opens, so in "for page in page.children" the
        // second page still means the outer one.
        TRY_VOID(loop_order(loop, trim_blanks(Span{rest.begin + in + 4, rest.end})));
        open_scope(OpenBlock{BlockKind::For, place(keyword.begin), next_index(), 0, view(loop_name)});
        emit(std::move(loop));
        return {};
    }
    if (name == "with") {
        std::size_t const as = rest_text.find(" as ");
        if (as == std::string_view::npos)
            return std::unexpected(
                error(rest.begin,
                      "Expected 'as <path>' in with block, but found \"" + std::string(rest_text) + "\" instead"));
        detail::ScopeStart scope;
        // Compiled before open_scope for the same reason as a loop's source: "with page.author as
        // page" reads the outer page.
        scope.path = TRY(path(trim_blanks(Span{rest.begin, rest.begin + as})));
        Span const scope_name = trim_blanks(Span{rest.begin + as + 4, rest.end});
        scope.name = std::string(view(scope_name));
        open_scope(OpenBlock{BlockKind::With, place(keyword.begin), next_index(), 0, view(scope_name)});
        emit(std::move(scope));
        return {};
    }
    if (name == "call") {
        std::size_t const with = rest_text.find(" with ");
        if (with == std::string_view::npos)
            return std::unexpected(
                error(rest.begin, "Unable to parse call block text '" + std::string(rest_text) + "'"));
        // Whether a template of that name exists is not checked here; the name and its place are
        // only recorded.
        detail::Call call;
        Span const template_name = trim_blanks(Span{rest.begin, rest.begin + with});
        call.name = std::string(view(template_name));
        call.name_place = place(template_name.begin);
        call.tag = place(m_tag_start);
        call.path = TRY(path(trim_blanks(Span{rest.begin + with + 6, rest.end})));
        emit(std::move(call));
        return {};
    }
    // A block tag with nothing in it ends here as well, with an empty word as its subject.
    return std::unexpected(
        error(keyword.begin, "Unknown block type '" + std::string(name) + "'", TemplateCode::UnknownBlock, name));
}

Result<Template> Compiler::run()
{
    // Each tag gives at most one instruction and one literal before it: growing the list one
    // reallocation at a time costs more than the count.
    std::size_t const tags = static_cast<std::size_t>(std::count(m_text.begin(), m_text.end(), '{'));
    // The extra one is for text after the last tag. Each brace of "{{" and each escaped brace is
    // counted, so the figure can only be too high.
    m_template.instructions.reserve(2 * tags + 1);
    while (m_position < m_text.size()) {
        if (m_text[m_position] == '{') {
            TRY_VOID(tag());
        } else {
            scan_literal();
        }
    }
    // No tag follows to trim the end, but a '-' closing the last tag still trims the start of this
    // text.
    flush_literal(false);
    // The innermost open block is reported, at the place stored when it was opened, since the
    // current line is by now that of the text's end.
    if (!m_open.empty())
        return std::unexpected(parse_error(m_open.back().keyword,
                                           "Expected block-closing tag, but reached the end of input.",
                                           TemplateCode::UnclosedBlock, keyword_of(m_open.back().kind)));
    return std::move(m_template);
}

}  // namespace

Result<Template> compile(std::string_view text) { return Compiler(text).run(); }

namespace {

// Whether path reads a member called name anywhere but as owner.name from the root.
bool reads_elsewhere(detail::Path const& path, std::string_view name, std::string_view owner)
{
    // With name "content" and owner "page", "page.content" is the owner's own, but
    // "page.content.content" reads it again at step 2. If page is a loop or with name, its scope
    // is set and even the first form counts as elsewhere.
    for (std::size_t i = 0; i < path.steps.size(); ++i) {
        if (path.steps[i].text != name)
            continue;
        bool const own = i == 1 && path.scope == detail::no_scope && path.keyword == detail::Keyword::None
            && path.steps[0].text == owner;
        if (!own)
            return true;
    }
    return false;
}

}  // namespace

bool any_path(Template const& compiled, std::function<bool(detail::Path const&)> const& test)
{
    // A quoted string also has a path, holding its own text, but that path reads nothing from the
    // tree and must not reach test.
    auto operand = [&](detail::Operand const& side) { return !side.is_literal && test(side.path); };
    // One overload for each instruction kind, with no catch-all: std::visit will not compile for a
    // kind added to the variant until it is decided here which paths it reads.
    struct Visit {
        std::function<bool(detail::Path const&)> const& path;
        decltype(operand)& side;
        bool operator()(detail::Literal const&) const { return false; }
        bool operator()(detail::Print const& print) const { return path(print.path); }
        bool operator()(detail::Branch const& branch) const
        {
            if (!branch.comparison)
                return path(branch.path);
            auto const& comparison = *branch.comparison;
            // The whole text read as a path counts too, since rendering may take that older
            // meaning in place of the two sides.
            return side(comparison.left) || side(comparison.right) || (comparison.whole && path(*comparison.whole));
        }
        bool operator()(detail::Jump const&) const { return false; }
        bool operator()(detail::LoopStart const& start) const
        {
            if (path(start.path))
                return true;
            return start.ordering
                && (path(start.ordering->key) || (start.ordering->whole && path(*start.ordering->whole)));
        }
        bool operator()(detail::LoopEnd const&) const { return false; }
        bool operator()(detail::ScopeStart const& scope) const { return path(scope.path); }
        bool operator()(detail::ScopeEnd const&) const { return false; }
        bool operator()(detail::Call const& call) const { return path(call.path); }
    };
    Visit const visit{test, operand};
    for (detail::Instruction const& instruction : compiled.instructions)
        if (std::visit(visit, instruction))
            return true;
    return false;
}

bool reads_member_elsewhere(Template const& compiled, std::string_view name, std::string_view owner)
{
    return any_path(compiled, [&](detail::Path const& path) { return reads_elsewhere(path, name, owner); });
}

}  // namespace layout
