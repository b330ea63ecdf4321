#include "verdel/output.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <vector>

#include "support/try.h"
#include "verdel/config.h"
#include "verdel/fs.h"
#include "verdel/page.h"
#include "verdel/path.h"

namespace verdel {

namespace {

std::unexpected<SiteError> copy_failure(std::string_view message) { return fail(SourceKind::CopyError, message); }

std::string quoted_path_message(std::string_view path, std::string_view rest)
{
    std::string message = "Path \"";
    message += display_path(path);
    message += '"';
    message += rest;
    return message;
}

Result<void> copy_one_file(std::string const& source, std::string const& destination, CopyTarget& target)
{
    FileKind kind = target.source_kind(source);
    if (kind == FileKind::Missing)
        return copy_failure(quoted_path_message(source, " does not exist or you don't have access!"));
    if (kind != FileKind::File)
        return copy_failure(quoted_path_message(source, " is not a file!"));
    if (target.exists(destination, CopyTarget::Before::File))
        return copy_failure(quoted_path_message(destination, " exists"));
    return wrap(SourceKind::CopyError, target.copy_file(source, destination));
}

// The text of path after the directory it was listed under.
std::string relative_to(std::string_view path, std::string_view root)
{
    return relative_within(path, root, Dots::AsWritten).value_or(std::string{});
}

Result<void> copy_directory(std::string const& from, std::string const& to, CopyTarget& target)
{
    FileKind kind = target.source_kind(from);
    if (kind == FileKind::Missing)
        return copy_failure(quoted_path_message(from, " does not exist or you don't have access!"));
    if (kind != FileKind::Directory)
        return copy_failure(quoted_path_message(from, " is not a directory!"));
    auto components = path_components(from);
    if (components.empty())
        return copy_failure("Invalid folder from");
    std::string destination = join_path(to, components.back());

    // The whole tree is listed, following links, before anything is made: a loop or a broken
    // link fails with nothing of the copy in the output.
    auto [directories, files] = TRY(target.list_source(from));
    for (std::string const& directory : directories) {
        std::string made = join_path(destination, relative_to(directory, from));
        if (target.exists(made, CopyTarget::Before::Directory))
            continue;
        TRY_VOID(wrap(SourceKind::CopyError, target.make_directory(made)));
    }
    for (std::string const& file : files)
        TRY_VOID(copy_one_file(file, join_path(destination, relative_to(file, from)), target));
    return {};
}

}  // namespace

namespace {

// Where a page's file lies below output, dots resolved: its directory and its file.
struct FilePlace {
    std::string directory;
    std::string_view file_name;
    [[nodiscard]] std::string path() const { return join_path(directory, file_name); }
};

std::string page_clash(PagePlace const& one, PagePlace const& other, std::string const& file)
{
    // Named in byte order, so the message does not depend on the order of the walk.
    std::string first = display_path(one.source);
    std::string second = display_path(other.source);
    if (second < first)
        first.swap(second);
    return "Refusing to write the pages \"" + first + "\" and \"" + second + "\": both would be written as \""
        + display_path(file) + "\". Rename one of them.";
}

// A page with a permalink may name a file that another page needs as a directory; ordinary
// pages are all index.html files, so this is looked for only when some page has a permalink.
Result<void> check_files_and_directories(std::vector<PagePlace> const& pages, std::string const& output)
{
    std::vector<FilePlace> places;
    places.reserve(pages.size());
    for (PagePlace const& page : pages)
        places.push_back(FilePlace{*relative_within(page.output_dir, output), output_file_name(page.permalink)});
    std::unordered_map<std::string, std::size_t> directories;  // each directory a file lies in
    for (std::size_t i = 0; i < places.size(); ++i) {
        std::string directory = places[i].directory;
        while (!directory.empty()) {
            directories.try_emplace(directory, i);
            std::size_t const slash = directory.rfind('/');
            directory.resize(slash == std::string::npos ? 0 : slash);
        }
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto const found = directories.find(places[i].path());
        if (found == directories.end())
            continue;
        PagePlace const& inside = pages[found->second];
        if (pages[i].permalink.empty() && inside.permalink.empty())
            continue;  // two ordinary pages fail when written, as they always have
        std::string const file = join_path(output, found->first);
        std::string const inner =
            join_path(join_path(output, places[found->second].directory), places[found->second].file_name);
        return at_stage(
            Stage::Place,
            Result<void>{fail("Refusing to write the page \"" + display_path(pages[i].source) + "\" as the file \""
                                  + display_path(file) + "\": the page \"" + display_path(inside.source)
                                  + "\" is written inside it, as \"" + display_path(inner) + "\". Change one of them.",
                              ErrorCode::PageClash)});
    }
    return {};
}

}  // namespace

Result<void> check_page_places(std::vector<PagePlace> const& pages, std::string const& output)
{
    // Keyed by the page's directory, and for a file of another name than index.html by the
    // directory, a NUL and the name: no path holds a NUL, so the two kinds never meet.
    std::unordered_map<std::string, std::size_t> placed;
    placed.reserve(pages.size());
    bool permalinks = false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        PagePlace const& page = pages[i];
        // A page named "..epelta" has the stem "." and "...epelta" the stem "..".
        auto place = relative_within(page.output_dir, output);
        if (!place)
            return at_stage(Stage::Place,
                            Result<void>{fail("Refusing to write the page \"" + display_path(page.source)
                                              + "\": its output directory \"" + display_path(page.output_dir)
                                              + "\" lies outside \"" + display_path(output) + "\". Rename the page.")});
        permalinks = permalinks || !page.permalink.empty();
        std::string_view const name = output_file_name(page.permalink);
        if (name != "index.html") {
            place->push_back('\0');
            place->append(name);
        }
        auto [found, added] = placed.try_emplace(std::move(*place), i);
        if (!added) {
            PagePlace const& first = pages[found->second];
            std::string file = join_path(join_path(output, *relative_within(first.output_dir, output)),
                                         output_file_name(first.permalink));
            return at_stage(Stage::Place, Result<void>{fail(page_clash(first, page, file), ErrorCode::PageClash)});
        }
    }
    if (permalinks)
        return check_files_and_directories(pages, output);
    return {};
}

// A copy_files entry must end in a name of its own: "", ".", ".." and "/" would copy a tree that
// holds the output, or lies above the project, into it.
Result<void> check_copy_entries(SiteConfig const& config)
{
    if (config.copy_files)
        for (std::string const& entry : *config.copy_files)
            if (!file_name(entry)) {
                SiteError error = make_error(SourceKind::CopyError, "Invalid folder from");
                error.stage = Stage::Copy;
                error.code = ErrorCode::InvalidCopyEntry;
                error.subject = entry;
                return std::unexpected(std::move(error));
            }
    return {};
}

// A page with a permalink may name a file the build reads (when dist_dir encloses the sources)
// or one that copy_files writes; both are refused before anything is written.
Result<void> check_permalink_files(std::vector<PagePlace> const& pages, SiteConfig const& config,
                                   std::string_view project)
{
    auto refuse = [](PagePlace const& page, std::string const& file, std::string const& reason) {
        return at_stage(Stage::Place,
                        Result<void>{fail("Refusing to write the page \"" + display_path(page.source) + "\" as \""
                                              + display_path(file) + "\": " + reason,
                                          ErrorCode::PageClash)});
    };
    for (PagePlace const& page : pages) {
        if (page.permalink.empty())
            continue;
        std::string const file = join_path(page.output_dir, output_file_name(page.permalink));
        bool reads = lies_within(file, join_path(project, "layouts")) || lies_within(file, join_path(project, "data"))
            || lies_within(file, join_path(project, "config.rux"))
            || (file.ends_with(".epelta") && lies_within(file, project));
        if (config.copy_files)
            for (std::string const& entry : *config.copy_files)
                reads = reads || lies_within(file, join_path(project, entry));
        if (reads)
            return refuse(page, file, "the build reads that file. Change the permalink.");
        if (!config.copy_files)
            continue;
        // What copy_files writes below the output, played against the page's file: a copied
        // file or directory there, or a copied file where the page needs a directory.
        auto const place = relative_within(page.output_dir, join_path(project, config.dist_dir));
        if (!place)
            continue;
        std::vector<std::string_view> names = path_components(*place);
        names.push_back(output_file_name(page.permalink));
        for (std::string const& entry : *config.copy_files) {
            auto const name = file_name(entry);
            if (!name || *name != names.front())
                continue;
            std::string source = join_path(project, entry);
            std::string written = join_path(join_path(project, config.dist_dir), names.front());
            for (std::size_t i = 1; i <= names.size(); ++i) {
                bool const last = i == names.size();
                if (last ? path_exists(source) : (path_exists(source) && !is_directory(source)))
                    return refuse(page, file,
                                  "copy_files entry \"" + display_path(entry) + "\" writes \"" + display_path(written)
                                      + "\" too. Change the permalink or the entry.");
                if (last)
                    break;
                append_path(source, names[i]);
                append_path(written, names[i]);
            }
        }
    }
    return {};
}

Result<CopyListing> CopyTarget::list_source(std::string const& root) { return list_copied_tree(root); }

std::string unprocessed_path_message(std::string_view path)
{
    return "The following path could not be processed: \"" + display_path(path) + "\"!";
}

void locate_on_copy_entry(SiteError& error, std::string_view project, std::size_t index)
{
    error.file = "config.rux";
    error.position = {};
    error.text = nullptr;
    if (auto text = read_file(join_path(project, "config.rux"))) {
        error.position = entry_position(*text, "copy_files", index);
        error.text = std::make_shared<std::string const>(std::move(*text));
    }
}

SiteError missing_copy_source(std::string_view project, std::string_view from, std::string const& entry,
                              std::size_t index)
{
    SiteError error{unprocessed_path_message(from)};
    error.stage = Stage::Copy;
    error.code = ErrorCode::MissingCopySource;
    error.subject = entry;
    error.index = index;
    locate_on_copy_entry(error, project, index);
    return error;
}

Result<void> of_copy_entry(Result<void> copied, std::string const& entry, std::size_t index)
{
    if (!copied && copied.error().code == ErrorCode::Other) {
        copied.error().code = ErrorCode::FailedCopy;
        copied.error().subject = entry;
        copied.error().index = index;
    }
    return copied;
}

Result<void> copy_entry(std::string const& from, std::string const& to, CopyTarget& target)
{
    if (target.source_kind(from) == FileKind::Directory)
        return copy_directory(from, to, target);
    auto name = file_name(from);
    if (!name)
        return copy_failure("Invalid file name");
    return copy_one_file(from, join_path(to, *name), target);
}

Result<CopyListing> list_copied_tree(std::string const& root)
{
    CopyListing listing;
    TRY_VOID(
        wrap(SourceKind::CopyError,
             walk_tree(root, WalkOptions{.follow_links = true, .utf8_paths = true}, [&](WalkEntry const& entry) {
                 // Anything that is not a directory is a file here.
                 (entry.type == FileKind::Directory ? listing.directories : listing.files).emplace_back(entry.path);
                 return WalkStep::Next;
             })));
    return listing;
}

namespace {

Result<bool> is_or_encloses(FileId out, std::string const& path)
{
    return wrap(SourceKind::IoError, encloses(out, path));
}

constexpr std::string_view encloses_project_reason =
    "it is the project directory or encloses it. Set \"dist_dir\" to a directory inside the project.";

std::string refusal(std::string_view output, std::string_view reason)
{
    return "Refusing to remove \"" + display_path(output) + "\": " + std::string{reason};
}

// Refuses when removing the output would remove the project, something that encloses it, or
// anything the build reads.
Result<void> guard_output(std::string_view project, SiteConfig const& config, std::string const& output)
{
    FileId out = TRY(wrap(SourceKind::IoError, file_id(output)));
    if (TRY(is_or_encloses(out, project.empty() ? std::string{"."} : std::string{project})))
        return fail(refusal(output, encloses_project_reason));
    std::vector<std::string> sources{"layouts", "data", "config.rux"};
    for (auto const* list : {&config.iter_content, &config.copy_files})
        if (*list)
            sources.insert(sources.end(), (*list)->begin(), (*list)->end());
    for (std::string const& source : sources) {
        std::string path = join_path(project, source);
        if (TRY(is_or_encloses(out, path)))
            return fail(refusal(
                output,
                "it is or encloses \"" + display_path(path)
                    + "\", which the build reads. Set \"dist_dir\" to a directory of its own inside the project."));
    }
    return {};
}

}  // namespace

std::vector<std::string> sources_holding_output(std::string_view project, SiteConfig const& config)
{
    std::string existing = join_path(project, config.dist_dir);
    while (!is_directory(existing)) {
        auto parent = parent_path(existing);
        existing = parent && !parent->empty() ? std::string{*parent} : std::string{"."};
        if (!parent || parent->empty())
            break;
    }
    std::vector<std::string> sources{"layouts", "data"};
    for (auto const* list : {&config.iter_content, &config.copy_files})
        if (*list)
            sources.insert(sources.end(), (*list)->begin(), (*list)->end());
    std::vector<std::string> holding;
    for (std::string const& source : sources) {
        std::string const path = join_path(project, source);
        if (!is_directory(path))
            continue;
        auto id = file_id(path);
        auto held = id ? encloses(*id, existing) : SysResult<bool>{false};
        if (held && *held && std::find(holding.begin(), holding.end(), source) == holding.end())
            holding.push_back(source);
    }
    return holding;
}

Result<void> clean_project(std::string_view project)
{
    SiteConfig config = TRY(load_site_config(project));
    std::string output = join_path(project, config.dist_dir);
    if (!path_exists(output))
        return fail("The path \"" + display_path(output) + "\" does not exist.");
    // Only the link goes when the output is a link, which leaves whatever it leads to alone; but
    // not when that link is the project's own path (a project given through a link, dist_dir ".").
    // A trailing "/" or "/." would make the system look through the link, so they are left off.
    std::string const link{trim_trailing_dots(output)};
    if (is_symlink(link)) {
        std::string const own{trim_trailing_dots(project.empty() ? std::string_view{"."} : project)};
        auto project_link = link_id(own);
        if (project_link && *project_link == TRY(wrap(SourceKind::IoError, link_id(link))))
            return fail(refusal(output, encloses_project_reason));
        return wrap(SourceKind::IoError, remove_tree(link));
    }
    TRY_VOID(guard_output(project, config, output));
    // The directory is removed by its resolved name: "out/." or "out/sub/.." name it too, but the
    // system cannot remove a directory by such a name.
    std::string resolved = TRY(wrap(SourceKind::IoError, real_path(output)));
    // Another file system or mount below the output is not the build's to empty.
    std::optional<std::string> mount = TRY(wrap(SourceKind::IoError, find_mount_below(resolved)));
    if (mount) {
        std::string shown = join_path(link, relative_to(*mount, resolved));
        return fail(refusal(
            output, "\"" + display_path(shown) + "\" is a mount point. Unmount it first; nothing was removed."));
    }
    return wrap(SourceKind::IoError, remove_tree(resolved));
}

}  // namespace verdel
