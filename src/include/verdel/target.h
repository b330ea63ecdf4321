// Where the site pass puts the site: the pages, then the files of the copy_files entries. The
// disk is one target; verdel/output_model.h has a model of a fresh output and memory.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verdel/fs.h"
#include "verdel/site_error.h"

namespace verdel {

class HeldPage;

// Who writes a path of the output: a page (its file, relative to the project) or a copy_files entry.
struct Writer {
    enum class Kind { Page, CopyEntry } kind = Kind::Page;
    std::string name;
    friend bool operator==(Writer const&, Writer const&) = default;
};

// What a target knows about a failed write that the error does not say, for the author's tools.
struct WriteNote {
    enum class Kind {
        Clash,  // path is written by other too: a page's directory is another's index.html, say
        Taken,  // the copied file's path was written by other
        NoOutput,  // no page made the output directory, so the copy finds nothing to copy into
    } kind;
    std::string path;  // Clash: the path both write
    Writer other;  // Clash, Taken
};

struct CopyListing {
    std::vector<std::string> directories;  // the root first, every directory before those inside it
    std::vector<std::string> files;
};

// Where the copy step reads and writes.
class CopyTarget {
public:
    enum class Before { Directory, File };  // what the caller is about to make at the path
    virtual ~CopyTarget() = default;
    virtual bool exists(std::string const& path, Before before) = 0;
    virtual SysResult<void> make_directory(std::string const& path) = 0;
    virtual SysResult<void> copy_file(std::string const& source, std::string const& destination) = 0;

    // What a copy source is, and the tree below a directory, as they are once the pages are written.
    virtual FileKind source_kind(std::string const& path) { return file_kind(path); }
    [[nodiscard]] virtual Result<CopyListing> list_source(std::string const& root);
};

// The copy step's target and the pages' target: the pass writes every page, then copies each entry.
class SiteTarget : public CopyTarget {
public:
    // Called once the configuration is known, before anything is written.
    virtual void start(std::string const& output) = 0;
    // Makes output_dir with its missing parents and writes the page there as file_name. page is
    // null when the page did not render (going on past failures: its place is still taken).
    virtual SysResult<void> write_page(std::string const& output_dir, std::string_view file_name, HeldPage const* page,
                                       std::string_view source) = 0;
    // Called before the copy of each entry.
    virtual void start_entry(std::string const& /*entry*/, std::string const& /*from*/) {}
    // What the target knows about its last failure.
    virtual std::optional<WriteNote> take_note() { return std::nullopt; }
    // Whether write_page reads the page's bytes; if not, it is handed an empty page for one that
    // rendered, and the pass holds no page.
    [[nodiscard]] virtual bool needs_page_bytes() const { return true; }
};

// The file system. It never writes through a link that lies inside the output: a link where a
// page's directory, its file or a copied directory goes is removed and made afresh, and a
// link where a copied file goes exists, so the copy refuses it. The output itself may be a link.
std::unique_ptr<SiteTarget> disk_target();

}  // namespace verdel
