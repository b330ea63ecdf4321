// io_floor PROJECT: the file-system work of one build and nothing else, as the floor that
// bench/run.sh times verdel against. It walks the project depth first as the builder does,
// and for every .epelta page reads it, reads the layout its front matter names, creates the
// page's output directory with its parents and writes an index.html as long as the page.
// No parsing, no rendering, plain POSIX calls and as few of them as the job allows.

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
        return { m_data.get(), done };
    }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
};

bool is_page(std::string_view name)
{
    constexpr std::string_view extension = ".epelta";
    // ".epelta" alone has no extension: its only dot is its first character.
    return name.size() > extension.size() && name.ends_with(extension);
}

void join(std::string& base, std::string_view part)
{
    if (!base.empty() && base.back() != '/')
        base += '/';
    base += part;
}

// Collects the project-relative path of every page, depth first and in readdir order.
// Links are followed to decide whether they are pages, never descended.
void walk(std::string& path, std::size_t project_length, std::vector<std::string>& pages)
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
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat status {};
            bool link = type == DT_LNK;
            if (!link && ::lstat(path.c_str(), &status) == 0)
                link = S_ISLNK(status.st_mode);
            if (link && ::stat(path.c_str(), &status) != 0)
                status.st_mode = 0;  // a broken link is not a file
            type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) && !link ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            walk(path, project_length, pages);
        else if (type == DT_REG && is_page(name))
            pages.emplace_back(path, project_length);
        path.resize(length);
    }
    ::closedir(directory);
}

// The value of "layout" in the front matter: the first "layout" key followed by >~< and a string.
std::string_view layout_name(std::string_view text)
{
    std::string_view const front = text.substr(0, text.find("(^-^)"));
    constexpr std::string_view key = "\"layout\"";
    for (auto at = front.find(key); at != std::string_view::npos; at = front.find(key, at + 1)) {
        std::size_t cursor = at + key.size();
        auto skip_blanks = [&] {
            while (cursor < front.size() && (front[cursor] == ' ' || front[cursor] == '\t'))
                ++cursor;
        };
        skip_blanks();
        if (front.substr(cursor, 3) != ">~<")
            continue;
        cursor += 3;
        skip_blanks();
        if (cursor >= front.size() || front[cursor] != '"')
            continue;
        auto const end = front.find('"', cursor + 1);
        if (end != std::string_view::npos)
            return front.substr(cursor + 1, end - cursor - 1);
    }
    return {};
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

void write_file(std::string const& path, std::string_view bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(path, errno);
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            fail(path, put < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::close(fd) != 0)
        fail(path, errno);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: io_floor PROJECT\n");
        return 2;
    }
    std::string project = argv[1];
    std::string walked = project;
    std::size_t const prefix = project.empty() || project.back() == '/' ? project.size() : project.size() + 1;
    std::vector<std::string> pages;
    walk(walked, prefix, pages);

    std::string out_root = project;
    join(out_root, "public");
    Buffer page_buffer;
    Buffer layout_buffer;
    std::string path, layout_path, out;
    std::size_t written = 0;
    for (std::string const& relative : pages) {
        path = project;
        join(path, relative);
        std::string_view const text = page_buffer.read_file(path);

        std::string_view const layout = layout_name(text);
        if (layout.empty())
            fail(path, EINVAL);
        layout_path = project;
        join(layout_path, "layouts");
        join(layout_path, layout);
        layout_path += ".layout";
        (void)layout_buffer.read_file(layout_path);

        // Output directory: public/<relative dir>/<stem>, the top-level index into public itself.
        std::string_view const name = relative;
        auto const slash = name.find_last_of('/');
        std::string_view const directory = slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
        std::string_view const file = slash == std::string_view::npos ? name : name.substr(slash + 1);
        std::string_view const stem = file.substr(0, file.find_last_of('.'));
        out = out_root;
        if (!directory.empty() || stem != "index") {
            if (!directory.empty())
                join(out, directory);
            join(out, stem);
        }
        make_directories(out);
        join(out, "index.html");
        write_file(out, text);
        written += text.size();
    }
    std::printf("io_floor: %zu pages, %zu bytes written\n", pages.size(), written);
    return 0;
}
