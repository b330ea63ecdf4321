#include "dev/serve_site.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "dev/check.h"
#include "dev/diagnostic.h"
#include "verdel/fs.h"
#include "verdel/output_model.h"
#include "verdel/path.h"
#include "verdel/site_pass.h"

namespace verdel::dev {

namespace {

// A page's file in the snapshot: an index.html by its directory's URL, a file of another name
// (a permalink such as /feed.xml) by its own.
void add_page(SiteSnapshot& site, std::string const& output_dir, std::string_view name, std::string const& output,
              std::string bytes)
{
    auto url = page_url(output_dir, output);
    if (!url)
        return;
    if (name == "index.html") {
        site.pages.emplace(std::move(*url), std::move(bytes));
        return;
    }
    std::string named = *url == "/" ? std::string{} : std::move(*url);
    named += '/';
    named += name;
    site.named.emplace(std::move(named), std::move(bytes));
}

}  // namespace

SiteSnapshot render_snapshot(std::string_view project, std::atomic<bool> const* cancel, Drafts drafts)
{
    // The build's own pass, into memory: what the build would refuse to write is refused here too.
    MemoryOutput memory{std::string{project}};
    PassReport report =
        run_site_pass(project, memory, PassOptions{.drafts = drafts, .cancel = cancel, .hold_bytes = SIZE_MAX});
    SiteSnapshot site;
    site.cancelled = report.cancelled;
    if (!report.failures.empty()) {
        site.error = format_diagnostic(report.failures.front().error, project);
        if (report.config)
            for (Diagnostic const& warning : output_warnings(project, *report.config))
                *site.error += format_text(warning);
    } else if (report.config) {
        std::string const output = join_path(project, report.config->dist_dir);
        for (RenderedPage const& page : report.pages)
            site.drafts += page.draft ? 1 : 0;
        site.pages.reserve(memory.pages.size());
        for (MemoryOutput::Written& page : memory.pages)
            add_page(site, page.output_dir, page.file_name, output, std::move(page.bytes));
        for (auto& [path, html] : memory.copied_pages)
            if (auto parent = parent_path(path), name = file_name(path); parent && name)
                add_page(site, std::string{*parent}, *name, output, std::move(html));
        for (MemoryOutput::Entry& entry : memory.entries)
            site.copied.push_back(CopiedEntry{std::move(entry.name), std::move(entry.source)});
    }
    if (auto root = real_path(project.empty() ? std::string{"."} : std::string{project}))
        site.project_root = std::move(*root);
    return site;
}

std::optional<std::string> page_url(std::string_view output_dir, std::string_view site_output)
{
    auto relative = relative_within(output_dir, site_output);
    if (!relative)
        return std::nullopt;
    return "/" + *relative;
}

Resolved resolve_request(SiteSnapshot const& site, std::string_view path)
{
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos)
        return {};
    // Split into names; an empty name is only allowed last (a trailing "/").
    std::vector<std::string_view> names;
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view name = path.substr(start, end - start);
        if (name == "." || name == "..")
            return {};
        if (name.empty() && end != path.size())
            return {};
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }

    std::string key;
    for (std::string_view name : names) {
        key += '/';
        key += name;
    }
    // A page written under a name of its own answers only at exactly that name.
    if (auto named = site.named.find(std::string{path}); named != site.named.end())
        return Resolved{Resolved::Kind::Page, &named->second, {}, media_type(path, named->second)};
    auto find_page = [&](std::string const& url) -> std::string const* {
        auto found = site.pages.find(url.empty() ? std::string{"/"} : url);
        return found == site.pages.end() ? nullptr : &found->second;
    };
    if (std::string const* html = find_page(key))
        return Resolved{Resolved::Kind::Page, html, {}, {}};
    if (!names.empty() && names.back() == "index.html")
        if (std::string const* html = find_page(key.substr(0, key.size() - std::string_view{"/index.html"}.size())))
            return Resolved{Resolved::Kind::Page, html, {}, {}};

    if (names.empty() || site.project_root.empty())
        return {};
    for (CopiedEntry const& entry : site.copied) {
        if (entry.name != names.front())
            continue;
        std::string candidate = entry.source;
        for (std::size_t i = 1; i < names.size(); ++i)
            append_path(candidate, names[i]);
        if (is_directory(candidate))
            append_path(candidate, "index.html");
        else if (path.ends_with('/'))
            continue;
        auto resolved = real_path(candidate);
        if (!resolved || !lies_within(*resolved, site.project_root) || !is_regular_file(*resolved))
            continue;
        return Resolved{Resolved::Kind::File, nullptr, std::move(*resolved), {}};
    }
    return {};
}

Resolved site_not_found_page(SiteSnapshot const& site) { return resolve_request(site, "/404.html"); }

std::string with_reload_script(std::string_view html, std::string_view events_path, std::string_view version)
{
    // The socket tells the build it serves when it opens and after every rebuild; a page that is
    // not of that build reloads. A closed socket (the server restarting) is opened again.
    std::string script = "<script>(() => { const shown = \"";
    script += version;
    script += "\"; let wait = 250; const open = () => { const socket = new WebSocket("
              "(location.protocol === \"https:\" ? \"wss://\" : \"ws://\") + location.host + \"";
    script += events_path;
    script += "\"); socket.onmessage = (event) => { if (event.data !== shown) location.reload(); }; "
              "socket.onopen = () => { wait = 250; }; socket.onclose = () => { setTimeout(open, wait); "
              "wait = Math.min(2 * wait, 4000); }; }; open(); })();</script>\n";

    // The last "</body>", in any letter case.
    std::size_t at = std::string_view::npos;
    constexpr std::string_view close = "</body>";
    for (std::size_t i = html.size() >= close.size() ? html.size() - close.size() + 1 : 0; i-- > 0;) {
        bool same = true;
        for (std::size_t k = 0; k < close.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(html[i + k])) == close[k];
        if (same) {
            at = i;
            break;
        }
    }
    std::string out;
    out.reserve(html.size() + script.size());
    if (at == std::string_view::npos) {
        out += html;
        out += script;
    } else {
        out += html.substr(0, at);
        out += script;
        out += html.substr(at);
    }
    return out;
}

std::string error_page(std::string_view diagnostic)
{
    std::string escaped;
    for (char c : diagnostic) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Verdel: the site did not build</title>\n"
           "<style>body{font:16px/1.5 system-ui,sans-serif;margin:2rem auto;max-width:60rem;padding:0 1rem}"
           "pre{background:#fbeaea;border-left:4px solid #b3261e;padding:1rem;overflow-x:auto;white-space:pre-wrap}</style>\n"
           "</head>\n<body>\n<h1>The site did not build</h1>\n<pre>"
        + escaped
        + "</pre>\n<p>This page goes back to the site by itself once the mistake is fixed.</p>\n</body>\n</html>\n";
}

std::string_view media_type(std::string_view file_name)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"txt", "text/plain; charset=utf-8"},
        {"xml", "application/xml"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"pdf", "application/pdf"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"wasm", "application/wasm"},
    }};
    auto ext = extension(file_name);
    if (!ext)
        return "application/octet-stream";
    std::string lower{*ext};
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto const& [suffix, type] : types)
        if (suffix == lower)
            return type;
    return "application/octet-stream";
}

}  // namespace verdel::dev

namespace verdel::dev {

std::string_view media_type(std::string_view file_name, std::string_view bytes)
{
    std::string_view const type = media_type(file_name);
    if (type != "application/xml")
        return type;
    // Past the XML declaration, white space, comments and a doctype to the root element's name.
    std::size_t at = 0;
    while (at < bytes.size()) {
        at = bytes.find('<', at);
        if (at == std::string_view::npos || at + 1 >= bytes.size())
            return type;
        char const next = bytes[at + 1];
        if (next != '?' && next != '!')
            break;
        std::string_view const close = bytes.substr(at).starts_with("<!--") ? "-->" : ">";
        at = bytes.find(close, at);
        if (at == std::string_view::npos)
            return type;
        at += close.size();
    }
    if (at >= bytes.size())
        return type;
    std::string_view const root = bytes.substr(at + 1);
    auto names = [&](std::string_view name) {
        return root.starts_with(name) && root.size() > name.size()
            && (root[name.size()] == '>' || root[name.size()] == ' ' || root[name.size()] == '\n'
                || root[name.size()] == '\t' || root[name.size()] == '\r' || root[name.size()] == '/');
    };
    if (names("rss"))
        return "application/rss+xml";
    if (names("feed"))
        return "application/atom+xml";
    return type;
}

}  // namespace verdel::dev
