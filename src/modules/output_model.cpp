// The targets that write nothing: a fresh output modelled path by path, and memory on top of it.
#include "verdel/output_model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "support/try.h"
#include "verdel/output.h"
#include "verdel/path.h"
#include "verdel/render.h"

namespace verdel {

OutputModel::OutputModel(std::string project) : m_project(std::move(project)), m_writers{Source{Writer::Kind::Page, {}}}
{
    auto cwd = real_path(".");
    m_cwd = cwd ? std::move(*cwd) : std::string{"."};
}

void OutputModel::start(std::string const& output)
{
    m_output = output;
    m_directories.clear();
    // The output's own path, as making it would resolve it: what exists is followed, the rest made.
    std::string key = output.starts_with('/') ? std::string{"/"} : m_cwd;
    bool missing = false;
    for (std::string_view component : path_components(output)) {
        if (component == "/" || component == ".")
            continue;
        if (component == "..") {
            auto parent = parent_path(key);
            if (parent && !parent->empty())
                key = std::string{*parent};
            continue;
        }
        std::string next = join_path(key, component);
        if (missing) {
            key = std::move(next);
            continue;
        }
        OnDisk const& found = on_disk(next);
        key = found.key;
        missing = found.kind == FileKind::Missing;
    }
    m_output_key = std::move(key);
    // Decided as clean decides it, by device and inode.
    std::string const project = m_project.empty() ? std::string{"."} : m_project;
    if (auto out = file_id(output.empty() ? std::string{"."} : output))
        if (auto encloses_project = encloses(*out, project); !encloses_project || *encloses_project)
            m_output_key.clear();
}

OutputModel::OnDisk const& OutputModel::on_disk(std::string const& key)
{
    if (auto found = m_disk.find(key); found != m_disk.end())
        return found->second;
    OnDisk entry{key, FileKind::Missing};
    struct stat info {};
    if (key.find('\0') == std::string::npos
        && current_system().stat(AT_FDCWD, key.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) {
            if (auto resolved = real_path(key)) {
                entry.kind = file_kind(*resolved);
                entry.key = std::move(*resolved);
            } else {
                // It may lead to what the pass makes: followed through the model when it is used.
                std::string text(PATH_MAX, '\0');
                if (ssize_t const length = ::readlink(key.c_str(), text.data(), text.size());
                    length > 0 && static_cast<std::size_t>(length) < text.size()) {
                    text.resize(static_cast<std::size_t>(length));
                    entry.link = std::move(text);
                }
            }
        } else {
            entry.kind = S_ISREG(info.st_mode) ? FileKind::File
                : S_ISDIR(info.st_mode)        ? FileKind::Directory
                                               : FileKind::Other;
        }
    }
    return m_disk.emplace(key, std::move(entry)).first->second;
}

bool OutputModel::in_fresh_output(std::string_view key) const
{
    return !m_output_key.empty() && lies_within(key, m_output_key);
}

OutputModel::Found OutputModel::base(bool absolute) const
{
    Found found;
    found.key = absolute ? std::string{"/"} : m_cwd;
    found.kind = FileKind::Directory;
    found.in_output = in_fresh_output(found.key);
    return found;
}

// A path is resolved as the system resolves it, one component after the other; the directory
// before its last component is usually known already.
OutputModel::Found OutputModel::resolve(std::string_view path)
{
    // Trailing "/" and "." components name the directory before them.
    while (true) {
        if (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        else if (path == ".")
            path = {};
        else if (path.ends_with("/."))
            path.remove_suffix(1);
        else
            break;
    }
    if (path.empty() || path == "/")
        return base(!path.empty());
    if (auto known = m_directories.find(path); known != m_directories.end())
        return known->second;
    std::size_t const slash = path.rfind('/');
    Found found = resolve(slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1));
    step(found, slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (found.kind == FileKind::Directory)
        m_directories.emplace(std::string{path}, found);
    return found;
}

// One component further, from a path found so far.
void OutputModel::step(Found& found, std::string_view name)
{
    if (found.error != 0)
        return;
    if (found.kind != FileKind::Directory) {
        found.error = found.kind == FileKind::Missing ? ENOENT : ENOTDIR;
        found.kind = FileKind::Missing;
        return;
    }
    if (name == "..") {
        // Every key is resolved, so its parent is the directory ".." leads to.
        auto parent = parent_path(found.key);
        if (parent && !parent->empty())
            found.key = std::string{*parent};
        found.in_output = in_fresh_output(found.key);
        return;
    }
    std::string next = join_path(found.key, name);
    // Below the output's key is the output; beside it, only the key itself is.
    bool const next_in_output = found.in_output || (!m_output_key.empty() && next == m_output_key);
    auto made = m_made.find(next);
    if (made == m_made.end() && !next_in_output) {
        OnDisk const& disk = on_disk(next);
        if (!disk.link.empty()) {
            follow_link(found, disk.link);
            return;
        }
        if (disk.key == next) {
            found.key = std::move(next);
            found.kind = disk.kind;
            found.in_output = false;
            return;
        }
        // A link on disk may lead into the output, where only what the pass made exists.
        found.key = disk.key;
        found.in_output = in_fresh_output(found.key);
        made = m_made.find(found.key);
        if (made == m_made.end() && !found.in_output) {
            found.kind = disk.kind;
            return;
        }
    } else {
        found.key = std::move(next);
        found.in_output = next_in_output;
    }
    found.kind = made != m_made.end() ? made->second.kind : FileKind::Missing;
    found.through_model = true;
}

// A link that led nowhere when the model looked: where it leads now, from the directory it is in.
void OutputModel::follow_link(Found& found, std::string const& link)
{
    // As the system gives up on a path through too many links.
    constexpr int most_links = 40;
    if (m_links == most_links) {
        found.error = ELOOP;
        found.kind = FileKind::Missing;
        return;
    }
    ++m_links;
    Found target = resolve(link.starts_with('/') ? link : join_path(found.key, link));
    --m_links;
    target.through_model = target.through_model || found.through_model;
    found = std::move(target);
}

Writer OutputModel::writer(std::uint32_t index) const
{
    Source const& source = m_writers[index];
    if (source.kind == Writer::Kind::Page && !source.text.empty())
        return Writer{source.kind, project_relative(display_path(source.text), m_project)};
    return Writer{source.kind, source.text};
}

void OutputModel::start_writer(Writer::Kind kind, std::string_view text)
{
    m_writers.push_back(Source{kind, std::string{text}});
    m_note.reset();
}

std::optional<Writer> OutputModel::made_by(std::string const& path)
{
    auto made = m_made.find(resolve(path).key);
    if (made == m_made.end())
        return std::nullopt;
    return writer(made->second.by);
}

// As mkdir (a directory) or as creating or truncating a file.
SysResult<void> OutputModel::make(std::string const& path, FileKind kind)
{
    std::string_view const trimmed = trim_trailing_dots(path);
    if (trimmed.empty())
        return std::unexpected(SysError{ENOENT, path});
    // No "/" or "/." ends what is trimmed, so its last component follows its last "/".
    std::string_view const name = trimmed == "/" ? trimmed : trimmed.substr(trimmed.rfind('/') + 1);
    auto parent = parent_path(trimmed);
    Found directory = resolve(parent && !parent->empty() ? *parent : std::string_view{"."});
    if (directory.kind != FileKind::Directory) {
        int error_number = directory.error;
        if (error_number == 0)
            error_number = directory.kind == FileKind::Missing ? ENOENT : ENOTDIR;
        return std::unexpected(SysError{error_number, path});
    }
    bool const is_directory = kind == FileKind::Directory;
    if (name == "/" || name == "." || name == "..")
        return std::unexpected(SysError{is_directory ? EEXIST : EISDIR, path});
    Found existing = directory;
    step(existing, name);
    if (is_directory && existing.kind != FileKind::Missing)
        return std::unexpected(SysError{EEXIST, path});
    if (!is_directory && existing.kind == FileKind::Directory)
        return std::unexpected(SysError{EISDIR, path});
    // A directory on disk must let this process add to it.
    if (!m_made.contains(directory.key) && ::access(directory.key.c_str(), W_OK | X_OK) != 0)
        return std::unexpected(SysError{errno, path});
    auto const by = static_cast<std::uint32_t>(m_writers.size() - 1);
    m_made.insert_or_assign(join_path(directory.key, name), Made{kind, by});
    return {};
}

// As create_directories: the leaf first, the parents when it has none.
SysResult<void> OutputModel::make_directories(std::string const& given)
{
    std::string const path{trim_trailing_dots(given)};
    if (path.empty())
        return {};
    auto made = make(path, FileKind::Directory);
    if (made)
        return {};
    int error_number = made.error().number;
    if (error_number == ENOENT) {
        auto parent = parent_path(path);
        if (parent && !parent->empty())
            TRY_VOID(make_directories(std::string{*parent}));
        made = make(path, FileKind::Directory);
        if (made)
            return {};
        error_number = made.error().number;
    }
    if (resolve(path).kind == FileKind::Directory)
        return {};
    return std::unexpected(SysError{error_number, path});
}

SysResult<void> OutputModel::write_page(std::string const& output_dir, std::string_view file_name, HeldPage const*,
                                        std::string_view source)
{
    start_writer(Writer::Kind::Page, source);
    if (made_fresh(output_dir, file_name))
        return {};
    auto made = make_directories(output_dir);
    std::string index = join_path(output_dir, file_name);
    if (made)
        made = make(index, FileKind::File);
    if (made)
        return {};
    // Two pages whose places clash: one's directory is the other's file.
    Writer const by = writer(static_cast<std::uint32_t>(m_writers.size() - 1));
    for (std::string const& clash : {output_dir, index})
        if (auto other = made_by(clash); other && *other != by)
            m_note = WriteNote{WriteNote::Kind::Clash, clash, std::move(*other)};
    return made;
}

namespace {

// Whether a name is one component that names itself: not empty, ".", ".." or more than one.
bool plain_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

// The usual page: a new directory in a directory the pass made in the output, and its file.
// What make_directories and make would do then, without resolving either path again.
bool OutputModel::made_fresh(std::string_view output_dir, std::string_view file_name)
{
    std::size_t const slash = output_dir.rfind('/');
    if (slash == std::string_view::npos || !plain_name(output_dir.substr(slash + 1)) || !plain_name(file_name))
        return false;
    auto known = m_directories.find(output_dir.substr(0, slash));
    if (known == m_directories.end() || !known->second.in_output || !m_made.contains(known->second.key))
        return false;
    std::string directory = join_path(known->second.key, output_dir.substr(slash + 1));
    if (m_made.contains(directory))
        return false;
    auto const by = static_cast<std::uint32_t>(m_writers.size() - 1);
    std::string file = join_path(directory, file_name);
    m_made.emplace(std::move(directory), Made{FileKind::Directory, by});
    m_made.emplace(std::move(file), Made{FileKind::File, by});
    return true;
}

void OutputModel::start_entry(std::string const& entry, std::string const&)
{
    start_writer(Writer::Kind::CopyEntry, entry);
}

std::optional<WriteNote> OutputModel::take_note() { return std::exchange(m_note, std::nullopt); }

bool OutputModel::exists(std::string const& path, Before before)
{
    if (resolve(path).kind == FileKind::Missing)
        return false;
    if (before == Before::File)
        if (auto other = made_by(path))
            m_note = WriteNote{WriteNote::Kind::Taken, path, std::move(*other)};
    return true;
}

SysResult<void> OutputModel::make_directory(std::string const& path)
{
    auto made = make(path, FileKind::Directory);
    if (!made)
        note_missing_output(path);
    return made;
}

SysResult<void> OutputModel::copy_file(std::string const&, std::string const& destination)
{
    auto made = make(destination, FileKind::File);
    if (!made)
        note_missing_output(destination);
    return made;
}

// A copy into an output directory that no page creates finds nothing to copy into.
void OutputModel::note_missing_output(std::string const& path)
{
    auto parent = parent_path(path);
    if (parent && trim_trailing_dots(*parent) == trim_trailing_dots(m_output)
        && resolve(m_output).kind == FileKind::Missing)
        m_note = WriteNote{WriteNote::Kind::NoOutput, path, {}};
}

FileKind OutputModel::source_kind(std::string const& path) { return resolve(path).kind; }

Result<CopyListing> OutputModel::list_source(std::string const& root)
{
    Found const found = resolve(root);
    if (!found.through_model)
        return list_copied_tree(root);
    CopyListing listing;
    if (m_made.contains(found.key) || in_fresh_output(found.key)) {
        // Made by this pass: the tree is what the pass made below it, in the order of its names.
        listing.directories.push_back(root);
        std::string const below = found.key + "/";
        std::vector<std::pair<std::string_view, FileKind>> inside;
        for (auto const& [key, made] : m_made)
            if (key.starts_with(below))
                inside.emplace_back(std::string_view{key}.substr(below.size()), made.kind);
        std::ranges::sort(inside);
        for (auto const& [rest, kind] : inside)
            (kind == FileKind::Directory ? listing.directories : listing.files).push_back(join_path(root, rest));
        return listing;
    }
    // On disk, reached through what the pass made: listed there, named as the pass names it.
    CopyListing on_disk = TRY(list_copied_tree(found.key));
    for (auto* list : {&on_disk.directories, &on_disk.files})
        for (std::string& path : *list) {
            std::string rest = relative_within(path, found.key, Dots::AsWritten).value_or(std::string{});
            path = rest.empty() ? root : join_path(root, rest);
        }
    return on_disk;
}

std::optional<std::string> OutputModel::disk_path(std::string const& path)
{
    Found found = resolve(path);
    if (found.kind == FileKind::Missing || m_made.contains(found.key) || in_fresh_output(found.key))
        return std::nullopt;
    return found.key;
}

SysResult<void> MemoryOutput::write_page(std::string const& output_dir, std::string_view file_name,
                                         HeldPage const* page, std::string_view source)
{
    TRY_VOID(OutputModel::write_page(output_dir, file_name, page, source));
    if (page) {
        m_page_at.insert_or_assign(resolve(join_path(output_dir, file_name)).key, pages.size());
        pages.push_back(Written{output_dir, std::string{file_name}, std::string{page->bytes(m_scratch)}});
    }
    return {};
}

SysResult<void> MemoryOutput::copy_file(std::string const& source, std::string const& destination)
{
    TRY_VOID(OutputModel::copy_file(source, destination));
    if (auto page = m_page_at.find(resolve(source).key); page != m_page_at.end())
        copied_pages.emplace_back(destination, pages[page->second].bytes);
    return {};
}

void MemoryOutput::start_entry(std::string const& entry, std::string const& from)
{
    OutputModel::start_entry(entry, from);
    auto name = file_name(from);
    auto source = disk_path(from);
    if (name && source)
        entries.push_back(Entry{std::string{*name}, std::move(*source)});
}

}  // namespace verdel
