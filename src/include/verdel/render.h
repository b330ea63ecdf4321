// Rendering a page's value tree through its layout. One PageRenderer serves a whole pass, on one
// thread: it keeps a compiled layout (a layout::Registry) per layout name, compiled again only
// when the file's text changes, the runs of fixed text of every page it rendered (a TextPool,
// shared with the HeldPages), and scratch space; only its own render calls write them. Layouts a
// layout calls by name are read from the project's layouts directory on each render and kept
// compiled in that layout's registry.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "layout/render.h"
#include "layout/value.h"
#include "verdel/site_error.h"

namespace verdel {

// The layout file of a page whose front matter names layout.
std::string layout_path(std::string_view project, std::string_view layout);

// Whether some layout below project's layouts directory can read a page's content other than as
// its own page.content (through a collection, a scope, a call): then a collection must hold
// its pages' content. Whatever cannot be told for sure (a layout that does not compile or
// cannot be read, a walk that fails) counts as yes.
[[nodiscard]] bool layouts_read_content_elsewhere(std::string_view project);

// Serves calls to other layouts from layouts/NAME.layout below project. A name with an empty,
// "." or ".." part names no layout, so a call cannot reach outside the layouts directory.
layout::TemplateSource layout_source(std::string_view project);

// Texts that the pages of a pass share, each kept once: the runs of layout text between the
// values a page prints, which are mostly the same on every page of a layout.
struct TextPool {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> texts;

    std::string const* intern(std::string_view text);
};

// A rendered page held until the whole site is rendered, as the texts it is made of in order:
// strings of the value tree it printed and runs of text from the pool. It keeps both alive, so the
// site's content is in memory once and a layout's fixed text once per pass.
class HeldPage {
public:
    [[nodiscard]] std::size_t size() const;
    // The page's bytes, assembled in scratch.
    [[nodiscard]] std::string_view bytes(std::string& scratch) const;

private:
    friend class PageRenderer;
    std::string m_text;  // the whole page, for a page rendered as text
    std::vector<std::string_view> m_parts;
    layout::ValuePtr m_tree;
    std::shared_ptr<TextPool const> m_pool;
};

// Renders the pages of a pass. A layout is compiled once per distinct text: a page whose layout
// file holds the text compiled last under its name reuses the compiled form. Calls to other
// layouts go to source.
class PageRenderer {
public:
    // cancel, when given, stops renders early once set (layout::Registry::set_cancel).
    explicit PageRenderer(layout::TemplateSource source = {}, std::atomic<bool> const* cancel = nullptr);
    PageRenderer(PageRenderer const&) = delete;  // the formatters point back at this object
    PageRenderer& operator=(PageRenderer const&) = delete;

    // How a rendered page is kept: as pieces, which cost little while many pages wait for the
    // writer, as one text of its own, for a page written as soon as it is done (no pool
    // entries, no tree kept alive), or not at all, for a render that only finds whether the
    // page renders (every formatter still runs; the strings printed straight into the page are
    // not copied).
    enum class Form { Pieces, Text, Nothing };

    // Failures are "Templating error: ".
    [[nodiscard]] Result<HeldPage> render(std::string const& name, std::string_view text, layout::ValuePtr context,
                                          Form form = Form::Pieces);

    // Reads the layout that page names and renders it. Failures name the layout file, or
    // page_file when the layout does not exist.
    [[nodiscard]] Result<HeldPage> render_layout_of(std::string_view project, std::string const& layout,
                                                    std::string_view page_file, layout::ValuePtr context,
                                                    Form form = Form::Pieces);

private:
    struct Compiled {
        std::string text;
        layout::Registry registry;
    };
    struct Piece {
        std::size_t at;  // where in the rendered text the string was printed
        std::string_view text;
    };
    [[nodiscard]] layout::Result<void> print(layout::Value const& value, std::string& out);

    layout::TemplateSource m_source;
    std::atomic<bool> const* m_cancel = nullptr;
    std::map<std::string, std::unique_ptr<Compiled>, std::less<>> m_layouts;
    std::shared_ptr<TextPool> m_pool;
    std::string m_scratch;
    std::vector<Piece> m_pieces;
    Form m_form = Form::Pieces;  // of the render under way
};

}  // namespace verdel
