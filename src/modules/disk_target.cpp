// The disk as the site pass's target. Below the output every directory is made, or looked at,
// before anything is made inside it, so a link there is never written through.
#include <cerrno>
#include <unordered_set>

#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/path.h"
#include "verdel/render.h"
#include "verdel/target.h"

namespace verdel {

namespace {

class DiskTarget : public SiteTarget {
public:
    DiskTarget() = default;
    DiskTarget(DiskTarget const&) = delete;
    DiskTarget& operator=(DiskTarget const&) = delete;
    ~DiskTarget() override { forget_parent(); }

    void start(std::string const& output) override { m_output = trim_trailing_dots(output); }

    SysResult<void> write_page(std::string const& output_dir, std::string_view file_name, HeldPage const* page,
                               std::string_view) override
    {
        m_index.assign(output_dir);
        append_path(m_index, file_name);
        std::string_view const bytes = page ? page->bytes(m_scratch) : std::string_view{};
        std::string directory{trim_trailing_dots(output_dir)};
        if (in_open_parent(directory)) {
            // The parent was made or checked for an earlier page: only the page's own directory
            // and file are named, relative to it. Whatever stands where the directory goes is
            // looked at the long way, as for any other page.
            bool made = m_made.contains(directory);
            if (!made) {
                auto created = create_directory_at(m_parent_dir, m_name, directory);
                if (!created && created.error().number != EEXIST)
                    return created;
                made = created.has_value();
                if (made)
                    m_made.insert(directory);
            }
            if (made) {
                append_path(m_name, file_name);
                return replace_file_at(m_parent_dir, m_name, m_index, bytes);
            }
        }
        TRY_VOID(make_directories(directory));
        note_parent(directory);
        return replace_file(m_index, bytes);
    }

    bool exists(std::string const& given, Before before) override
    {
        // A trailing "/" would make the system look through the link.
        std::string const path{trim_trailing_dots(given)};
        if (!is_symlink(path))
            return path_exists(path);
        // A copied directory is made afresh where a link stands; a copied file refuses the link.
        if (before == Before::File)
            return true;
        // Should the link stay, making the directory fails on it.
        (void)remove_tree(path);
        return false;
    }

    SysResult<void> make_directory(std::string const& path) override { return create_directory(path); }

    SysResult<void> copy_file(std::string const& source, std::string const& destination) override
    {
        return verdel::copy_file(source, destination);
    }

private:
    // As create_directories, but below the output each level is made or checked from the top:
    // a link in the way is removed and a directory made in its place.
    SysResult<void> make_directories(std::string const& path)
    {
        if (m_made.contains(path))
            return {};
        auto below = relative_within(path, m_output, Dots::AsWritten);
        if (!below || below->empty()) {
            TRY_VOID(create_directories(path));
            m_made.insert(path);
            return {};
        }
        auto parent = parent_path(path);
        if (!parent)
            return create_directories(path);
        // What stands where a parent goes fails the path as the system fails it.
        if (auto parents = make_directories(std::string{trim_trailing_dots(*parent)}); !parents) {
            if (parents.error().number == EEXIST)
                return std::unexpected(SysError{ENOTDIR, path});
            return parents;
        }
        std::string_view const name = path_components(path).back();
        // "x/.." is the directory above x, which exists now.
        if (name != "..") {
            auto made = create_directory(path);
            if (!made) {
                if (made.error().number != EEXIST)
                    return made;
                if (is_symlink(path)) {
                    TRY_VOID(remove_tree(path));
                    TRY_VOID(create_directory(path));
                } else if (!is_directory(path)) {
                    return made;
                }
            }
        }
        m_made.insert(path);
        return {};
    }

    // Whether directory's parent is the open one and its name a plain one, then in m_name.
    bool in_open_parent(std::string_view directory)
    {
        if (m_parent_dir < 0)
            return false;
        auto const parent = parent_path(directory);
        auto const name = file_name(directory);
        if (!parent || !name || trim_trailing_dots(*parent) != m_parent)
            return false;
        m_name.assign(*name);
        return true;
    }

    // Pages come in walk order, so most share their parent with the page before: the second in
    // a row opens it, for the pages after to be written relative to it.
    void note_parent(std::string_view directory)
    {
        auto const parent = parent_path(directory);
        if (!parent || !file_name(directory))
            return;
        std::string_view const trimmed = trim_trailing_dots(*parent);
        if (trimmed != m_last_parent) {
            m_last_parent.assign(trimmed);
            return;
        }
        // Made or checked by this pass: links below the output have been replaced on the way.
        if (trimmed == m_parent || !m_made.contains(m_last_parent))
            return;
        forget_parent();
        if (auto opened = open_directory(m_last_parent)) {
            m_parent_dir = *opened;
            m_parent = m_last_parent;
        }
    }

    void forget_parent()
    {
        if (m_parent_dir >= 0)
            close_directory(m_parent_dir);
        m_parent_dir = -1;
        m_parent.clear();
    }

    std::string m_output;
    std::unordered_set<std::string> m_made;  // directories made or checked by this pass
    std::string m_index, m_scratch, m_name;
    std::string m_last_parent;  // the parent of the last page's directory written the long way
    std::string m_parent;  // the directory m_parent_dir is open on
    int m_parent_dir = -1;
};

}  // namespace

std::unique_ptr<SiteTarget> disk_target() { return std::make_unique<DiskTarget>(); }

}  // namespace verdel
