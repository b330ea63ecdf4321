// verdel-dev check: the whole pass of a build, without writing and without stopping at the first
// failure. Each step calls the site builder's own function for one file, so check and build
// cannot disagree about a file; only what build writes is played out against a model of a fresh
// output directory.
#include "dev/check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "dev/diagnostic.h"
#include "dev/fix.h"
#include "dev/lint.h"
#include "support/try.h"
#include "verdel/config.h"
#include "verdel/context.h"
#include "verdel/fs.h"
#include "verdel/gather.h"
#include "verdel/output.h"
#include "verdel/page.h"
#include "verdel/path.h"
#include "verdel/render.h"

namespace verdel::dev {

namespace {

// The output directory as a fresh build would find it: nothing below it exists but what this
// pass makes. Paths are compared as the build forms them, as texts. When the output directory
// is the project or encloses it there is no fresh state to model, and the disk is used as it is.
class FreshOutput {
public:
    FreshOutput(std::string const& out, std::string_view project) : m_out(key(out))
    {
        // Decided as clean decides it, by device and inode.
        auto out_id = file_id(out.empty() ? std::string{"."} : out);
        auto encloses_project = out_id ? encloses(*out_id, project.empty() ? std::string{"."} : std::string{project})
                                       : SysResult<bool>{false};
        m_fresh = !m_out.empty() && encloses_project && !*encloses_project;
    }

    bool inside(std::string_view path) const
    {
        if (!m_fresh)
            return false;
        return lies_within(path, m_out);
    }

    FileKind kind(std::string const& path) const
    {
        if (auto found = m_made.find(key(path)); found != m_made.end())
            return found->second.first;
        return inside(path) ? FileKind::Missing : file_kind(path);
    }

    // Who made path in this pass, for hints; empty when nobody did.
    std::string made_by(std::string const& path) const
    {
        auto found = m_made.find(key(path));
        return found == m_made.end() ? std::string{} : found->second.second;
    }

    // As mkdir: the parent must be a directory and the path free.
    SysResult<void> make_directory(std::string const& path, std::string const& by)
    {
        if (kind(path) != FileKind::Missing)
            return std::unexpected(SysError{EEXIST, path});
        TRY_VOID(parent_is_usable(path));
        m_made.insert_or_assign(key(path), std::pair{FileKind::Directory, by});
        return {};
    }

    // As create_directories: the leaf first, the parents when it has none.
    SysResult<void> make_directories(std::string const& given, std::string const& by)
    {
        std::string const path = key(given);
        if (path.empty())
            return {};
        auto made = make_directory(path, by);
        if (made)
            return {};
        int error_number = made.error().number;
        if (error_number == ENOENT) {
            auto parent = parent_path(path);
            if (parent && !parent->empty()) {
                auto parents = make_directories(std::string{*parent}, by);
                if (!parents)
                    return parents;
            }
            made = make_directory(path, by);
            if (made)
                return {};
            error_number = made.error().number;
        }
        if (kind(path) == FileKind::Directory)
            return {};
        return std::unexpected(SysError{error_number, path});
    }

    // As creating or truncating a file.
    SysResult<void> make_file(std::string const& path, std::string const& by)
    {
        if (kind(path) == FileKind::Directory)
            return std::unexpected(SysError{EISDIR, path});
        TRY_VOID(parent_is_usable(path));
        m_made.insert_or_assign(key(path), std::pair{FileKind::File, by});
        return {};
    }

    bool made(std::string const& path) const { return m_made.contains(key(path)); }

private:
    static std::string key(std::string_view path) { return std::string{trim_trailing_dots(path)}; }

    SysResult<void> parent_is_usable(std::string const& path) const
    {
        std::string const own = key(path);
        auto parent = parent_path(own);
        std::string directory = parent && !parent->empty() ? std::string{*parent} : std::string{"."};
        FileKind parent_kind = kind(directory);
        if (parent_kind == FileKind::Missing)
            return std::unexpected(SysError{ENOENT, path});
        if (parent_kind != FileKind::Directory)
            return std::unexpected(SysError{ENOTDIR, path});
        // A directory on disk must let this process add to it.
        if (!made(directory) && ::access(directory.c_str(), W_OK | X_OK) != 0)
            return std::unexpected(SysError{errno, path});
        return {};
    }

    std::string m_out;
    bool m_fresh = false;
    std::map<std::string, std::pair<FileKind, std::string>> m_made;
};

class Checker {
public:
    explicit Checker(std::string project) : m_project(std::move(project)) {}

    void run()
    {
        m_files.insert("config.rux");
        auto config = load_site_config(m_project);
        if (!config) {
            report(std::move(config).error());
            return;
        }
        m_config = std::move(*config);
        m_output.emplace(join_path(m_project, m_config.dist_dir), m_project);

        layout::ValuePtr collections = check_collections();
        auto content = find_content_pages(m_project);
        if (!content)
            report(std::move(content).error());
        layout::ValuePtr data = check_data();
        // A failed data file or collection page leaves the context short, so what a layout
        // finds missing in it proves nothing.
        m_context_complete = m_diagnostics.empty();
        // Every page is compiled before any renders, as in the build, for site.pages; drafts
        // are shown, as serve shows them.
        std::vector<std::pair<std::string, Result<GatheredPage>>> pages;
        layout::Array listed;
        if (content) {
            for (std::string& path : *content) {
                auto page = compiled_page(path);
                if (page)
                    listed.push_back(page->value);
                pages.emplace_back(std::move(path), std::move(page));
            }
        }
        layout::ValuePtr site = site_value(m_config, std::move(collections), layout::make_value(std::move(listed)));
        for (auto& [path, page] : pages)
            check_page(path, std::move(page), site, data);
        check_places();
        check_copies();
    }

    std::vector<Diagnostic> const& diagnostics() const { return m_diagnostics; }
    std::size_t files_checked() const { return m_files.size(); }
    std::map<std::string, std::vector<std::size_t>> const& strays() const { return m_strays; }

private:
    std::string relative(std::string_view path) const { return project_relative(display_path(path), m_project); }

    // Each file is reported once: its first failure is the one a build would stop at.
    void report(SiteError error, std::optional<std::string> hint = std::nullopt)
    {
        // Copy entries fail one each, several of them in config.rux.
        if (!error.file.empty() && error.stage != Stage::Copy && !m_failed.insert(error.file).second)
            return;
        // A page body is reported stray character by stray character.
        if (auto lint = lint_page_failure(error, m_project)) {
            std::ranges::move(lint->diagnostics, std::back_inserter(m_diagnostics));
            m_strays.insert_or_assign(error.file, std::move(lint->strays));
            return;
        }
        Diagnostic diagnostic = diagnose(error, m_project);
        if (!diagnostic.hint && hint)
            diagnostic.hint = std::move(hint);
        m_diagnostics.push_back(std::move(diagnostic));
    }

    layout::ValuePtr check_collections()
    {
        if (!m_config.iter_content)
            return layout::null_value();
        layout::Object collections;
        for (std::string const& entry : *m_config.iter_content) {
            std::string directory = join_path(m_project, entry);
            if (!is_directory(directory))
                continue;
            auto entries = list_directory(directory);
            if (!entries) {
                SiteError error = system_error(SourceKind::IoError, entries.error());
                error.file = relative(directory);
                report(std::move(error));
                continue;
            }
            layout::Array pages;
            for (DirEntry const& listed : *entries) {
                std::string path = join_path(directory, listed.name);
                auto is_page = is_collection_page(path, listed.type);
                if (!is_page) {
                    SiteError error = std::move(is_page).error();
                    error.file = relative(path);
                    report(std::move(error));
                    continue;
                }
                if (!*is_page)
                    continue;
                std::string shown = display_path(path);
                m_files.insert(relative(shown));
                auto page = gather_page(m_config.dist_dir, shown, m_project);
                if (!page) {
                    report(std::move(page).error());
                    continue;
                }
                pages.push_back(page->value);
                m_compiled.insert_or_assign(shown, std::move(*page));
            }
            collections.insert_or_assign(entry, layout::make_value(std::move(pages)));
        }
        return layout::make_value(std::move(collections));
    }

    layout::ValuePtr check_data()
    {
        auto files = find_data_files(m_project);
        if (!files) {
            report(std::move(files).error());
            return layout::null_value();
        }
        if (!*files)
            return layout::null_value();
        DataMap data;
        for (std::string const& path : **files) {
            m_files.insert(relative(path));
            auto named = load_data_file(path, m_project);
            if (!named) {
                report(std::move(named).error());
                continue;
            }
            data.insert_or_assign(std::move(named->stem), std::move(named->file));
        }
        return data_value(std::optional<DataMap>{std::move(data)});
    }

    Result<GatheredPage> compiled_page(std::string const& path)
    {
        if (auto found = m_compiled.find(path); found != m_compiled.end())
            return found->second;
        return gather_page(m_config.dist_dir, path, m_project);
    }

    void check_page(std::string const& path, Result<GatheredPage> gathered, layout::ValuePtr const& site,
                    layout::ValuePtr const& data)
    {
        std::string file = relative(path);
        m_files.insert(file);
        std::optional<GatheredPage> page;
        if (gathered)
            page = std::move(*gathered);
        else
            report(std::move(gathered).error());
        // The page is written wherever its path (or its permalink) puts it, whatever else its text holds.
        std::optional<std::string> output_dir;
        std::string permalink;
        if (page) {
            output_dir = page->output_dir;
            permalink = page->permalink;
        } else if (auto address = page_address(m_config.dist_dir, path, m_project)) {
            output_dir = std::move(address->output_dir);
        }
        if (output_dir) {
            check_write(*output_dir, output_file_name(permalink), file);
            m_places.push_back(Place{*output_dir, path, permalink});
        }
        if (!page)
            return;

        std::string layout_file = layout_path(m_project, page->layout);
        if (path_exists(layout_file))
            m_files.insert(relative(layout_file));
        layout::ValuePtr context = context_value(site, page->value, data);
        auto rendered = m_renderer.render_layout_of(m_project, page->layout, path, std::move(context));
        if (!rendered && (m_context_complete || rendered.error().stage != Stage::Render))
            report(std::move(rendered).error());
    }

    void check_write(std::string const& output_dir, std::string_view file_name, std::string const& file)
    {
        std::string by = "the page " + file;
        auto made = m_output->make_directories(output_dir, by);
        std::string index = join_path(output_dir, file_name);
        if (made)
            made = m_output->make_file(index, by);
        if (made)
            return;
        SiteError error = system_error(SourceKind::IoError, made.error());
        error.file = file;
        // Two pages whose places clash: one's directory is the other's index.html.
        std::optional<std::string> hint;
        for (std::string const& clash : {output_dir, index})
            if (std::string other = m_output->made_by(clash); !other.empty() && other != by)
                hint = other + " writes " + display_path(clash) + " too";
        report(std::move(error), std::move(hint));
    }

    // The build's own rule: every page inside the output, no two on one index.html.
    void check_places()
    {
        std::vector<PagePlace> places;
        places.reserve(m_places.size());
        for (Place const& place : m_places)
            places.push_back(PagePlace{place.output_dir, place.source, place.permalink});
        auto placed = check_page_places(places, join_path(m_project, m_config.dist_dir));
        if (!placed)
            report(std::move(placed).error());
    }

    void check_copies()
    {
        if (!m_config.copy_files)
            return;
        if (auto entries = check_copy_entries(m_config); !entries) {
            SiteError error = std::move(entries).error();
            error.file = "config.rux";
            report(std::move(error),
                   "every copy_files entry must end in a name of its own, not \"\", \".\", \"..\" or \"/\"");
            return;
        }
        std::string output = join_path(m_project, m_config.dist_dir);
        for (std::size_t i = 0; i < m_config.copy_files->size(); ++i) {
            std::string const& entry = (*m_config.copy_files)[i];
            std::string from = join_path(m_project, entry);
            std::string file = relative(from);
            m_files.insert(file);
            m_copy_hint.reset();
            if (m_output->kind(from) == FileKind::Missing) {
                report(missing_copy_source(m_project, from, entry, i));
                continue;
            }
            // Made by this very build: there is no tree on disk to look at yet.
            if (m_output->inside(from))
                continue;
            m_copier.by = "the copy_files entry \"" + entry + "\"";
            auto copied = copy_entry(from, output, m_copier);
            if (!copied) {
                SiteError error = std::move(copied).error();
                error.file = file;
                report(std::move(error), m_copy_hint);
            }
        }
    }

    // The build's copy step played out against the fresh output; what it finds becomes the hint.
    class Copier : public CopyTarget {
    public:
        explicit Copier(Checker& checker) : m_checker(checker) {}
        bool exists(std::string const& path, Before before) override
        {
            if (m_checker.m_output->kind(path) == FileKind::Missing)
                return false;
            if (before == Before::File)
                if (std::string other = m_checker.m_output->made_by(path); !other.empty())
                    m_checker.m_copy_hint = other + " writes this path too";
            return true;
        }
        SysResult<void> make_directory(std::string const& path) override
        {
            return noted(path, m_checker.m_output->make_directory(path, by));
        }
        SysResult<void> copy_file(std::string const&, std::string const& destination) override
        {
            return noted(destination, m_checker.m_output->make_file(destination, by));
        }
        std::string by;  // who the made paths are for, in hints

    private:
        SysResult<void> noted(std::string const& path, SysResult<void> made)
        {
            if (!made)
                m_checker.note_missing_output(path);
            return made;
        }
        Checker& m_checker;
    };

    // A copy into an output directory that no page creates finds nothing to copy into.
    void note_missing_output(std::string const& target)
    {
        std::string output = join_path(m_project, m_config.dist_dir);
        auto parent = parent_path(target);
        if (parent && trim_trailing_dots(*parent) == trim_trailing_dots(output)
            && m_output->kind(output) == FileKind::Missing)
            m_copy_hint = "no page is written to the output directory, so it does not exist when copying starts";
    }

    std::string m_project;
    // Rendered as the build renders, and dropped.
    PageRenderer m_renderer{layout_source(m_project)};
    struct Place {
        std::string output_dir;
        std::string source;
        std::string permalink;
    };
    std::vector<Place> m_places;
    SiteConfig m_config;
    std::optional<FreshOutput> m_output;
    std::set<std::string> m_files;
    std::set<std::string> m_failed;
    std::vector<Diagnostic> m_diagnostics;
    std::map<std::string, std::vector<std::size_t>> m_strays;  // by file: the offsets of its stray characters
    std::map<std::string, GatheredPage> m_compiled;
    bool m_context_complete = true;
    std::optional<std::string> m_copy_hint;
    Copier m_copier{*this};
};

std::string plural(std::size_t count, std::string_view word)
{
    return std::to_string(count) + " " + std::string{word} + (count == 1 ? "" : "s");
}

// A line per file written or left alone, then the count.
std::string fix_report(std::vector<FixOutcome> const& outcomes)
{
    std::string lines;
    std::size_t characters = 0, files = 0;
    for (FixOutcome const& outcome : outcomes) {
        if (!outcome.problem.empty()) {
            lines += "not fixed: " + outcome.file + ": " + outcome.problem + "\n";
            continue;
        }
        lines += "fixed: " + outcome.file + " (" + plural(outcome.characters, "character") + ")\n";
        characters += outcome.characters;
        ++files;
    }
    return lines + plural(characters, "character") + " fixed in " + plural(files, "file") + ".\n";
}

// Prints the diagnostics and the summary; returns the exit status.
int print_report(Checker const& checker, std::string const& format)
{
    std::string out;
    for (Diagnostic const& diagnostic : checker.diagnostics()) {
        if (format == "json")
            out += format_json(diagnostic);
        else if (format == "line")
            out += format_line(diagnostic);
        else
            out += format_text(diagnostic);
    }
    std::string summary = plural(checker.files_checked(), "file") + " checked, "
        + plural(checker.diagnostics().size(), "error") + " found.\n";
    // JSON lines stay alone on standard output and end in a summary object; the sentence is for people.
    if (format == "json") {
        out += format_json_summary(checker.files_checked(), checker.diagnostics());
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fputs(summary.c_str(), stderr);
    } else {
        out += summary;
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    std::fflush(stdout);
    return checker.diagnostics().empty() ? 0 : 1;
}

}  // namespace

int run_check(Arguments const& args)
{
    std::string const format = args.value("--format").value_or("text");
    Checker checker(args.operand());
    checker.run();
    if (!args.has("--fix"))
        return print_report(checker, format);
    // The strays are rewritten, then the project is checked again for what is left.
    std::string lines = fix_report(fix_stray_characters(args.operand(), checker.strays()));
    std::fputs(lines.c_str(), format == "json" ? stderr : stdout);
    Checker again(args.operand());
    again.run();
    return print_report(again, format);
}

}  // namespace verdel::dev
