// The data directory: every rux file below data, keyed by its stem.
#include <dirent.h>

#include "rux/deserialize.h"
#include "support/try.h"
#include "verdel/fs.h"
#include "verdel/gather.h"
#include "verdel/path.h"

namespace verdel {

rux::Result<DataFile> data_file_from_str(std::string_view text)
{
    rux::Reader reader = TRY(rux::Reader::from_str(text));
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

Result<std::optional<std::vector<std::string>>> find_data_files(std::string_view project)
{
    std::string root = join_path(project, "data");
    if (!path_exists(root))
        return std::optional<std::vector<std::string>>{};

    std::vector<std::string> files;
    TRY_VOID(at_stage(Stage::Read, wrap(SourceKind::WalkError, walk_tree(root, {}, [&](WalkEntry const& entry) {
                                            auto ext = extension(entry.path);
                                            if (ext && *ext == "rux") {
                                                std::string path{entry.path};
                                                if (entry_is_file(path, entry.type))
                                                    files.push_back(std::move(path));
                                            }
                                            return WalkStep::Next;
                                        }))));
    if (files.empty())
        return in_file(
            "data", Result<std::optional<std::vector<std::string>>>{fail("The \"data\" directory cannot be empty.")});
    return std::optional<std::vector<std::string>>{std::move(files)};
}

namespace {

Result<NamedDataFile> read_data_file(std::string const& path)
{
    std::string text = TRY(at_stage(Stage::Read, wrap(SourceKind::IoError, read_file(path))));
    DataFile file = TRY(with_text(text, at_stage(Stage::Parse, wrap(SourceKind::RuxError, data_file_from_str(text)))));
    auto stem = file_stem(path);
    if (!stem || !is_valid_utf8(*stem))
        return fail("Could not parse OS string.");
    return NamedDataFile{std::string{*stem}, std::move(file)};
}

}  // namespace

Result<NamedDataFile> load_data_file(std::string const& path, std::string_view project)
{
    return in_file([&] { return project_relative(display_path(path), project); }, read_data_file(path));
}

Result<std::optional<DataMap>> gather_data(std::string_view project)
{
    std::optional<std::vector<std::string>> files = TRY(find_data_files(project));
    if (!files)
        return std::optional<DataMap>{};

    DataMap data;
    for (std::string const& path : *files) {
        NamedDataFile named = TRY(load_data_file(path, project));
        // Two files with one stem: the later in the walk wins.
        data.insert_or_assign(std::move(named.stem), std::move(named.file));
    }
    return std::optional<DataMap>{std::move(data)};
}

}  // namespace verdel
