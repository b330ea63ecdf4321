#include "dev/fix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pelta/lint.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel::dev {

namespace {

// The text with each stray character replaced by its reference, or none when a character is not
// the one the scan found there.
std::optional<std::string> rewritten(std::string_view text, std::vector<std::size_t> const& offsets)
{
    std::string out;
    out.reserve(text.size() + offsets.size() * 8);
    std::size_t from = 0;
    for (std::size_t offset : offsets) {
        if (offset < from || offset >= text.size())
            return std::nullopt;
        auto reference = pelta::reference_of(text[offset]);
        if (!reference)
            return std::nullopt;
        out.append(text.substr(from, offset - from));
        out += *reference;
        from = offset + 1;
    }
    out.append(text.substr(from));
    return out;
}

std::string problem_of(int error_number) { return std::strerror(error_number); }

// Writes text to a new file next to path and renames it over path, keeping path's permissions;
// the old text stays whole until the rename. Returns an error text, empty on success.
std::string replace_file(std::string const& path, std::string_view text)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return problem_of(errno);
    auto parent = parent_path(path);
    std::string directory = parent && !parent->empty() ? std::string{*parent} : std::string{"."};
    auto name = file_name(path);
    std::string temporary = join_path(directory, "." + std::string{name.value_or("page")} + ".fix-XXXXXX");
    int const fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return problem_of(errno);
    int error_number = 0;
    for (std::size_t written = 0; written < text.size() && error_number == 0;) {
        ssize_t const count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR)
            error_number = errno;
        else if (count > 0)
            written += static_cast<std::size_t>(count);
    }
    if (error_number == 0 && ::fchmod(fd, info.st_mode & 07777) != 0)
        error_number = errno;
    if (error_number == 0 && ::fsync(fd) != 0)
        error_number = errno;
    if (::close(fd) != 0 && error_number == 0)
        error_number = errno;
    if (error_number == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error_number = errno;
    if (error_number != 0) {
        ::unlink(temporary.c_str());
        return problem_of(error_number);
    }
    return {};
}

}  // namespace

std::vector<FixOutcome> fix_stray_characters(std::string_view project,
                                             std::map<std::string, std::vector<std::size_t>> const& strays)
{
    std::vector<FixOutcome> outcomes;
    for (auto const& [file, offsets] : strays) {
        FixOutcome outcome{file, 0, {}};
        // A page reached through a link is rewritten where it lies, and the link stays.
        std::string path = join_path(project, file);
        if (auto resolved = real_path(path))
            path = std::move(*resolved);
        auto text = read_file(path);
        std::optional<std::string> fixed = text ? rewritten(*text, offsets) : std::nullopt;
        if (!text)
            outcome.problem = problem_of(text.error().number);
        else if (!fixed)
            outcome.problem = "it changed since it was checked";
        else if (outcome.problem = replace_file(path, *fixed); outcome.problem.empty())
            outcome.characters = offsets.size();
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

}  // namespace verdel::dev
