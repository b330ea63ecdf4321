#include "verdel/output.h"

#include <cerrno>
#include <unordered_set>
#include <vector>

#include "support/try.h"
#include "verdel/config.h"
#include "verdel/fs.h"
#include "verdel/gather.h"
#include "verdel/path.h"

namespace verdel {

namespace {

std::unexpected<SiteError> copy_failure(std::string_view message) { return fail(SourceKind::CopyError, message); }

// System errors of the copy step: the common ones keep their text, the rest share one sentence.
std::unexpected<SiteError> copy_failure(int error_number)
{
    switch (error_number) {
    case EPERM:
    case ENOENT:
    case EINTR:
    case EACCES:
    case EEXIST: return copy_failure(os_error_text(error_number));
    default: return copy_failure("An input/output error occurred; the error kind holds the details.");
    }
}

std::string quoted_path_message(std::string_view path, std::string_view rest)
{
    std::string message = "Path \"";
    message += display_path(path);
    message += '"';
    message += rest;
    return message;
}

Result<void> copy_one_file(std::string const& source, std::string const& destination)
{
    FileKind kind = file_kind(source);
    if (kind == FileKind::Missing)
        return copy_failure(quoted_path_message(source, " does not exist or you don't have access!"));
    if (kind != FileKind::File)
        return copy_failure(quoted_path_message(source, " is not a file!"));
    if (path_exists(destination))
        return copy_failure(quoted_path_message(destination, " exists"));
    auto copied = copy_file(source, destination);
    if (!copied)
        return copy_failure(copied.error());
    return {};
}

// The text of path after the directory it was listed under.
std::string_view relative_to(std::string_view path, std::string_view root)
{
    std::string_view rest = path.substr(root.size());
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    return rest;
}

struct TreeListing {
    std::vector<std::string> directories;  // the root first, every directory before those inside it
    std::vector<std::string> files;
};

// Lists a tree following links. A link that leads back to a directory being listed would never
// end, so it is refused.
Result<TreeListing> list_tree(std::string const& root)
{
    TreeListing listing;
    struct Level {
        std::string path;
        std::vector<DirEntry> entries;
        std::size_t next = 0;
        FileId id;
    };
    std::vector<Level> stack;
    auto enter = [&](std::string const& path) -> Result<void> {
        if (!is_valid_utf8(path))
            return copy_failure("Invalid path");
        auto id = file_id(path);
        if (!id)
            return copy_failure(id.error());
        for (Level const& open : stack)
            if (open.id == *id)
                return copy_failure("File system loop found: \"" + display_path(path) + "\" points to its ancestor \""
                                    + display_path(open.path) + "\"");
        auto entries = list_directory(path);
        if (!entries)
            return copy_failure(entries.error());
        listing.directories.push_back(path);
        stack.push_back(Level{path, std::move(*entries), 0, *id});
        return {};
    };
    TRY_VOID(enter(root));
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        std::string path = join_path(level.path, level.entries[level.next++].name);
        if (!is_valid_utf8(path))
            return copy_failure("Invalid path");
        FileKind kind = file_kind(path);
        if (kind == FileKind::Directory) {
            TRY_VOID(enter(path));
            continue;
        }
        // Anything that is not a directory is a file here; a link that leads nowhere fails now.
        if (kind == FileKind::Missing) {
            auto id = file_id(path);
            return copy_failure(id ? ENOENT : id.error());
        }
        listing.files.push_back(std::move(path));
    }
    return listing;
}

Result<void> copy_directory(std::string const& from, std::string const& to)
{
    FileKind kind = file_kind(from);
    if (kind == FileKind::Missing)
        return copy_failure(quoted_path_message(from, " does not exist or you don't have access!"));
    if (kind != FileKind::Directory)
        return copy_failure(quoted_path_message(from, " is not a directory!"));
    auto components = path_components(from);
    if (components.empty())
        return copy_failure("Invalid folder from");
    std::string destination = join_path(to, components.back());

    TreeListing listing = TRY(list_tree(from));
    for (std::string const& directory : listing.directories) {
        std::string target = join_path(destination, relative_to(directory, from));
        if (path_exists(target))
            continue;
        auto made = create_directory(target);
        if (!made)
            return copy_failure(made.error());
    }
    for (std::string const& file : listing.files)
        TRY_VOID(copy_one_file(file, join_path(destination, relative_to(file, from))));
    return {};
}

}  // namespace

Result<void> copy_entry(std::string const& from, std::string const& to)
{
    if (is_directory(from))
        return copy_directory(from, to);
    auto name = file_name(from);
    if (!name)
        return copy_failure("Invalid file name");
    return copy_one_file(from, join_path(to, *name));
}

Result<void> build_project(std::string_view project)
{
    SiteConfig config = TRY(load_site_config(project));
    std::vector<RenderedPage> pages = TRY(gather_site(project));

    std::string index_path, scratch;
    for (RenderedPage const& page : pages) {
        auto made = create_directories(page.output_dir);
        if (!made)
            return fail(SourceKind::IoError, os_error_text(made.error()));
        index_path.assign(page.output_dir);
        append_path(index_path, "index.html");
        std::string_view bytes = TRY(page.html.bytes(scratch));
        TRY_VOID(write_file(index_path, bytes));
    }

    if (config.copy_files) {
        std::string output = join_path(project, config.dist_dir);
        for (std::string const& entry : *config.copy_files) {
            std::string from = join_path(project, entry);
            if (!path_exists(from))
                return fail("The following path could not be processed: \"" + display_path(from) + "\"!");
            TRY_VOID(copy_entry(from, output));
        }
    }
    return {};
}

namespace {

// Whether removing the resolved output would remove the project itself, something that encloses
// it, or the root.
bool encloses_project(std::string const& out, std::string_view project)
{
    auto resolved_project = real_path(project.empty() ? std::string{"."} : std::string{project});
    if (!resolved_project)
        return false;
    std::string const& inside = *resolved_project;
    if (out == "/" || out == inside)
        return true;
    return inside.size() > out.size() && inside.compare(0, out.size(), out) == 0 && inside[out.size()] == '/';
}

}  // namespace

Result<void> clean_project(std::string_view project)
{
    SiteConfig config = TRY(load_site_config(project));
    std::string output = join_path(project, config.dist_dir);
    if (!path_exists(output))
        return fail("The path \"" + display_path(output) + "\" does not exist.");
    // Only the link goes when the output is a link, so that case is always safe. A trailing "/"
    // or "/." would make the system look through the link, so they are left off for this test.
    std::string const link{trim_trailing_dots(output)};
    if (is_symlink(link)) {
        auto removed = remove_tree(link);
        if (!removed)
            return fail(SourceKind::IoError, os_error_text(removed.error()));
        return {};
    }
    // The directory is removed by its resolved name: "out/." or "out/sub/.." name it too, but the
    // system cannot remove a directory by such a name.
    auto resolved = real_path(output);
    if (!resolved)
        return fail(SourceKind::IoError, os_error_text(resolved.error()));
    if (encloses_project(*resolved, project))
        return fail("Refusing to remove \"" + display_path(output)
                    + "\": it is the project directory or encloses it. Set \"dist_dir\" to a directory inside the project.");
    auto removed = remove_tree(*resolved);
    if (!removed)
        return fail(SourceKind::IoError, os_error_text(removed.error()));
    return {};
}

}  // namespace verdel
