#include "verdel/output.h"

#include <dirent.h>

#include <cerrno>
#include <vector>

#include "support/try.h"
#include "verdel/config.h"
#include "verdel/fs.h"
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
    FileKind kind = file_kind(source);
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
    FileKind kind = file_kind(from);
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
    auto [directories, files] = TRY(list_copied_tree(from));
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

// The file system itself.
class Disk : public CopyTarget {
public:
    bool exists(std::string const& path, Before) override { return path_exists(path); }
    SysResult<void> make_directory(std::string const& path) override { return create_directory(path); }
    SysResult<void> copy_file(std::string const& source, std::string const& destination) override
    {
        return verdel::copy_file(source, destination);
    }
};

}  // namespace

CopyTarget& disk()
{
    static Disk the_disk;
    return the_disk;
}

std::string unprocessed_path_message(std::string_view path)
{
    return "The following path could not be processed: \"" + display_path(path) + "\"!";
}

SiteError missing_copy_source(std::string_view project, std::string_view from, std::string const& entry,
                              std::size_t index)
{
    SiteError error{unprocessed_path_message(from), "config.rux"};
    error.stage = Stage::Copy;
    error.code = ErrorCode::MissingCopySource;
    error.subject = entry;
    error.index = index;
    if (auto text = read_file(join_path(project, "config.rux"))) {
        error.position = entry_position(*text, "copy_files", index);
        error.text = std::make_shared<std::string const>(std::move(*text));
    }
    return error;
}

Result<void> copy_entry(std::string const& from, std::string const& to, CopyTarget& target)
{
    if (is_directory(from))
        return copy_directory(from, to, target);
    auto name = file_name(from);
    if (!name)
        return copy_failure("Invalid file name");
    return copy_one_file(from, join_path(to, *name), target);
}

Result<CopyListing> list_copied_tree(std::string const& root)
{
    CopyListing listing;
    TRY_VOID(wrap(SourceKind::CopyError,
                  walk_tree(root, WalkOptions{.follow_links = true, .utf8_paths = true}, [&](WalkEntry const& entry) {
                      // Anything that is not a directory is a file here.
                      (entry.type == DT_DIR ? listing.directories : listing.files).emplace_back(entry.path);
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
