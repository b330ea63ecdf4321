// The data directory: every rux file below data, keyed by its stem.
#include "rux/deserialize.h"
#include "support/try.h"
#include "verdel/data_files.h"
#include "verdel/fs.h"
#include "verdel/pass_log.h"
#include "verdel/path.h"

namespace verdel {

rux::Result<DataFile> data_file_from_str(std::string_view text)
{
    rux::Reader reader = TRY(rux::Reader::from_str(text));
    // Stays optional until the loop ends, so that a file without the key fails in rux::required
    // while an empty list is still told apart from it.
    std::optional<std::vector<rux::StringMap>> items;
    while (std::optional<std::string_view> key = reader.next_key()) {
        if (*key == "items")
            TRY_VOID(reader.read(items));
        else
            TRY_VOID(reader.skip());
    }
    DataFile file;
    file.items = TRY(rux::required(std::move(items), "items"));
    return file;
}

namespace {

// The rux files below project/data in walk order: absent when nothing exists at data; a failure
// when the walk fails or finds none.
Result<std::optional<std::vector<std::string>>> find_data_files(std::string_view project)
{
    std::string root = join_path(project, "data");
    // A project need not have data. Without this check walk_tree would fail on the missing start.
    if (!path_exists(root))
        return std::optional<std::vector<std::string>>{};

    std::vector<std::string> files;
    TRY_VOID(at_stage(Stage::Read, wrap(SourceKind::WalkError, walk_tree(root, {}, [&](WalkEntry const& entry) {
                                            auto ext = extension(entry.path);
                                            if (ext && *ext == "rux") {
                                                std::string path{entry.path};
                                                // For a link or an unknown type this looks at the
                                                // path itself, so a link to a regular file counts,
                                                // while a directory named x.rux does not.
                                                if (entry_is_file(path, entry.type))
                                                    files.push_back(std::move(path));
                                            }
                                            return WalkStep::Next;
                                        }))));
    // Only rux files count: a directory holding nothing but notes.txt fails here as an empty one
    // does.
    if (files.empty())
        return in_file(
            "data", Result<std::optional<std::vector<std::string>>>{fail("The \"data\" directory cannot be empty.")});
    return std::optional<std::vector<std::string>>{std::move(files)};
}

struct NamedDataFile {
    std::string stem;
    DataFile file;
};

Result<NamedDataFile> read_data_file(std::string const& path)
{
    std::string text = TRY(at_stage(Stage::Read, wrap(SourceKind::IoError, read_file(path))));
    DataFile file = TRY(with_text(text, at_stage(Stage::Parse, wrap(SourceKind::RuxError, data_file_from_str(text)))));
    // The stem is looked at last, so a file with both a syntax error and an unusable name reports
    // the syntax error. It becomes a key in the data, hence the UTF-8 check.
    auto stem = file_stem(path);
    if (!stem || !is_valid_utf8(*stem))
        return fail("Could not parse OS string.");
    return NamedDataFile{std::string{*stem}, std::move(file)};
}

}  // namespace

// An empty result does not by itself mean failure: it also stands for a project without data.
// Errors are found in the log.
std::optional<DataMap> gather_data(std::string_view project, PassLog& log)
{
    auto files = find_data_files(project);
    if (!files) {
        log.record(std::move(files).error());
        return std::nullopt;
    }
    if (!*files)
        return std::nullopt;

    DataMap data;
    for (std::string const& path : **files) {
        // Passed on as a callable, so the name is built only when asked for. It refers to path and
        // must not outlive this turn of the loop.
        auto named = [&] { return project_relative(display_path(path), project); };
        log.read(named);
        auto file = in_file(named, read_data_file(path));
        if (!file) {
            // The log decides whether to go on. If it does, the failed file is left out of the map
            // and the remaining files are still read, so their errors can be recorded too.
            if (!log.record(std::move(file).error()))
                return std::nullopt;
            continue;
        }
        // Two files with one stem: the later in the walk wins.
        data.insert_or_assign(std::move(file->stem), std::move(file->file));
    }
    return data;
}

}  // namespace verdel
