// io_floor PROJECT [--sizes FILE]: the file-system work of one build and nothing else, as the
// floor that bench/run.sh times verdel against. It reads config.rux once and every data file
// below data/, walks the project depth first, and for every .epelta page reads it, reads the
// layout its front matter names, creates the page's output directory with its parents and
// writes its index.html; then it copies the copy_files entries into the output directory.
// With --sizes each index.html is as long as the FILE says ("PATH SIZE" lines, PATH relative to
// the output directory, as `find public -name index.html -printf '%P %s\n'` prints them), so the
// floor writes as many bytes as a build; without it, as many as the page and its layout. Like the
// build, it reads every page and layout before it creates the first directory.
// No parsing beyond finding names, no rendering, plain POSIX calls and as few as the job allows.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

[[noreturn]] void fail(std::string_view what, int error)
{
    std::fprintf(stderr, "io_floor: %.*s: %s\n", static_cast<int>(what.size()), what.data(), std::strerror(error));
    std::exit(1);
}

// One growing buffer reused for every read, so reading costs open, fstat, read and close.
class Buffer {
public:
    std::string_view read_file(std::string const& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail(path, errno);
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            fail(path, errno);
        auto size = static_cast<std::size_t>(status.st_size);
        if (size > m_capacity) {
            m_capacity = size * 2;
            m_data = std::make_unique<char[]>(m_capacity);
        }
        std::size_t done = 0;
        while (done < size) {
            ssize_t got = ::read(fd, m_data.get() + done, size - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                fail(path, errno);
            if (got == 0)
                break;  // the file shrank under us; write what there was
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        return {m_data.get(), done};
    }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
};

bool has_extension(std::string_view name, std::string_view extension)
{
    // ".epelta" alone has no extension: its only dot is its first character.
    return name.size() > extension.size() && name.ends_with(extension);
}

void join(std::string& base, std::string_view part)
{
    if (!base.empty() && base.back() != '/')
        base += '/';
    base += part;
}

// The type of a directory entry, following links to decide whether they are files; a link to a
// directory is not descended.
unsigned char entry_type(std::string const& path, unsigned char type)
{
    if (type != DT_UNKNOWN && type != DT_LNK)
        return type;
    struct stat status {};
    bool link = type == DT_LNK;
    if (!link && ::lstat(path.c_str(), &status) == 0)
        link = S_ISLNK(status.st_mode);
    if (link && ::stat(path.c_str(), &status) != 0)
        status.st_mode = 0;  // a broken link is not a file
    return S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) && !link ? DT_DIR : DT_UNKNOWN;
}

// Collects the path of every file with the extension below path, depth first and in readdir
// order, relative to the first skip bytes.
void walk(std::string& path, std::size_t skip, std::string_view extension, std::vector<std::string>& found)
{
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr)
        fail(path, errno);
    std::size_t const length = path.size();
    while (dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        join(path, name);
        unsigned char const type = entry_type(path, entry->d_type);
        if (type == DT_DIR)
            walk(path, skip, extension, found);
        else if (type == DT_REG && has_extension(name, extension))
            found.emplace_back(path, skip);
        path.resize(length);
    }
    ::closedir(directory);
}

std::size_t skip_blanks(std::string_view text, std::size_t cursor)
{
    while (cursor < text.size() && (text[cursor] == ' ' || text[cursor] == '\t' || text[cursor] == '\n'))
        ++cursor;
    return cursor;
}

// Where the value of the first `"key" >~<` in text starts, or npos.
std::size_t value_of(std::string_view text, std::string_view key)
{
    std::string const quoted = '"' + std::string{key} + '"';
    for (auto at = text.find(quoted); at != std::string_view::npos; at = text.find(quoted, at + 1)) {
        std::size_t cursor = skip_blanks(text, at + quoted.size());
        if (text.substr(cursor, 3) == ">~<")
            return skip_blanks(text, cursor + 3);
    }
    return std::string_view::npos;
}

// The string after the first string at or after cursor, advancing cursor past it.
std::string_view next_string(std::string_view text, std::size_t& cursor)
{
    if (cursor >= text.size() || text[cursor] != '"')
        return {};
    auto const end = text.find('"', cursor + 1);
    if (end == std::string_view::npos)
        return {};
    std::string_view const found = text.substr(cursor + 1, end - cursor - 1);
    cursor = end + 1;
    return found;
}

std::string_view string_field(std::string_view text, std::string_view key)
{
    std::size_t cursor = value_of(text, key);
    return cursor == std::string_view::npos ? std::string_view{} : next_string(text, cursor);
}

std::vector<std::string> string_list(std::string_view text, std::string_view key)
{
    std::vector<std::string> list;
    std::size_t cursor = value_of(text, key);
    if (cursor == std::string_view::npos || text[cursor] != '[')
        return list;
    cursor = skip_blanks(text, cursor + 1);
    while (cursor < text.size() && text[cursor] == '"') {
        list.emplace_back(next_string(text, cursor));
        cursor = skip_blanks(text, cursor);
        if (cursor < text.size() && text[cursor] == ',')
            cursor = skip_blanks(text, cursor + 1);
    }
    return list;
}

// mkdir -p that tries the leaf first and climbs only when a parent is missing.
void make_directories(std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST)
        return;
    if (errno != ENOENT)
        fail(path, errno);
    auto const slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        fail(path, ENOENT);
    path[slash] = '\0';
    std::string parent(path.c_str());
    path[slash] = '/';
    make_directories(parent);
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        fail(path, errno);
}

void write_all(int fd, std::string const& path, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            fail(path, put < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void write_file(std::string const& path, std::string_view bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(path, errno);
    write_all(fd, path, bytes);
    if (::close(fd) != 0)
        fail(path, errno);
}

void copy_file(std::string const& from, std::string const& to)
{
    int input = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        fail(from, errno);
    struct stat status {};
    if (::fstat(input, &status) != 0)
        fail(from, errno);
    int output = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, status.st_mode & 07777);
    if (output < 0)
        fail(to, errno);
    static char buffer[1 << 16];
    while (true) {
        ssize_t got = ::read(input, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(from, errno);
        if (got == 0)
            break;
        write_all(output, to, {buffer, static_cast<std::size_t>(got)});
    }
    ::close(input);
    if (::close(output) != 0)
        fail(to, errno);
}

// Copies a file or a directory tree (links followed, as files) to the path to.
void copy_entry(std::string& from, std::string& to)
{
    struct stat status {};
    if (::stat(from.c_str(), &status) != 0)
        fail(from, errno);
    if (!S_ISDIR(status.st_mode)) {
        copy_file(from, to);
        return;
    }
    if (::mkdir(to.c_str(), 0777) != 0 && errno != EEXIST)
        fail(to, errno);
    DIR* directory = ::opendir(from.c_str());
    if (directory == nullptr)
        fail(from, errno);
    std::size_t const from_length = from.size(), to_length = to.size();
    while (dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        join(from, name);
        join(to, name);
        if (entry->d_type == DT_REG)
            copy_file(from, to);
        else
            copy_entry(from, to);
        from.resize(from_length);
        to.resize(to_length);
    }
    ::closedir(directory);
}

std::unordered_map<std::string, std::size_t> read_sizes(std::string const& path)
{
    Buffer buffer;
    std::string_view text = buffer.read_file(path);
    std::unordered_map<std::string, std::size_t> sizes;
    while (!text.empty()) {
        auto const end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        auto const space = line.find_last_of(' ');
        if (space == std::string_view::npos)
            continue;
        sizes.emplace(line.substr(0, space), std::strtoull(std::string{line.substr(space + 1)}.c_str(), nullptr, 10));
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 4 && std::string_view{argv[2]} == "--sizes")) {
        std::fprintf(stderr, "usage: io_floor PROJECT [--sizes FILE]\n");
        return 2;
    }
    std::string const project = argv[1];
    auto const sizes = argc == 4 ? read_sizes(argv[3]) : std::unordered_map<std::string, std::size_t>{};

    std::string path = project;
    join(path, "config.rux");
    Buffer config_buffer;
    std::string_view const config = config_buffer.read_file(path);
    std::string dist_dir{string_field(config, "dist_dir")};
    std::vector<std::string> const copy_files = string_list(config, "copy_files");

    // Data files are read once each; the build parses them once for the whole pass.
    std::string data_dir = project;
    join(data_dir, "data");
    std::vector<std::string> data_files;
    if (::access(data_dir.c_str(), F_OK) == 0)
        walk(data_dir, 0, ".rux", data_files);
    Buffer data_buffer;
    for (std::string const& file : data_files)
        (void)data_buffer.read_file(file);

    std::string walked = project;
    std::size_t const prefix = project.empty() || project.back() == '/' ? project.size() : project.size() + 1;
    std::vector<std::string> pages;
    walk(walked, prefix, ".epelta", pages);

    std::string out_root = project;
    join(out_root, dist_dir);
    Buffer page_buffer;
    Buffer layout_buffer;
    std::string layout_path, out, bytes;
    std::size_t written = 0;
    // As the build does: every page and layout is read before the first directory is made.
    struct Output {
        std::string directory;  // below the output directory; empty for the top-level index
        std::size_t size;
    };
    std::vector<Output> outputs;
    outputs.reserve(pages.size());
    for (std::string const& relative : pages) {
        path = project;
        join(path, relative);
        std::string_view const text = page_buffer.read_file(path);

        std::string_view const layout = string_field(text.substr(0, text.find("(^-^)")), "layout");
        if (layout.empty())
            fail(path, EINVAL);
        layout_path = project;
        join(layout_path, "layouts");
        join(layout_path, layout);
        layout_path += ".layout";
        std::string_view const layout_text = layout_buffer.read_file(layout_path);

        // Output directory: <dist_dir>/<relative dir>/<stem>, the top-level index into dist_dir itself.
        std::string_view const name = relative;
        auto const slash = name.find_last_of('/');
        std::string_view const directory = slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
        std::string_view const file = slash == std::string_view::npos ? name : name.substr(slash + 1);
        std::string_view const stem = file.substr(0, file.find_last_of('.'));
        out.clear();
        if (!directory.empty() || stem != "index") {
            if (!directory.empty())
                join(out, directory);
            join(out, stem);
        }
        std::size_t size = text.size() + layout_text.size();
        if (!sizes.empty()) {
            auto const found = sizes.find(out.empty() ? std::string{"index.html"} : out + "/index.html");
            if (found == sizes.end())
                fail(out, ENOENT);
            size = found->second;
        }
        outputs.push_back(Output{out, size});
    }

    for (Output const& output : outputs) {
        out = out_root;
        if (!output.directory.empty())
            join(out, output.directory);
        make_directories(out);
        join(out, "index.html");
        if (bytes.size() < output.size)
            bytes.resize(output.size, ' ');
        write_file(out, std::string_view{bytes}.substr(0, output.size));
        written += output.size;
    }

    for (std::string const& entry : copy_files) {
        std::string from = project;
        join(from, entry);
        std::string to = out_root;
        join(to, std::string_view{entry}.substr(entry.find_last_of('/') + 1));
        copy_entry(from, to);
    }
    std::printf("io_floor: %zu pages, %zu bytes written\n", pages.size(), written);
    return 0;
}
