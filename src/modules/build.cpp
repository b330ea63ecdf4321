// The build driver: the site pass over the disk, stopping at the first failure.
#include "verdel/build.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "verdel/fs.h"
#include "verdel/site_pass.h"
#include "verdel/target.h"

namespace verdel {

namespace {

// A line on a terminal's standard error while a build that has run for a second goes on: pages
// rendered of all, pages written. It rewrites itself and is gone before the build's result is
// printed; when standard error is not a terminal there is no line at all.
class ProgressLine {
public:
    explicit ProgressLine(PassProgress const& progress) : m_progress(progress)
    {
        if (::isatty(STDERR_FILENO) == 1)
            m_thread = std::thread([this] { run(); });
    }
    ProgressLine(ProgressLine const&) = delete;
    ProgressLine& operator=(ProgressLine const&) = delete;

    ~ProgressLine()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
        if (m_shown)
            (void)write_all(STDERR_FILENO, "\r\x1b[K");
    }

private:
    void run()
    {
        using namespace std::chrono_literals;
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, 1s, [this] { return m_done; }))
            return;
        do {
            // Before the walk is done there is nothing to count yet.
            if (m_progress.pages.load() == 0)
                continue;
            std::string line = "\rRendered " + std::to_string(m_progress.rendered.load()) + " of "
                + std::to_string(m_progress.pages.load()) + " pages, written "
                + std::to_string(m_progress.written.load()) + "\x1b[K";
            (void)write_all(STDERR_FILENO, line);
            m_shown = true;
        } while (!m_wake.wait_for(lock, 200ms, [this] { return m_done; }));
    }

    PassProgress const& m_progress;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_shown = false;  // written by the thread, read after it is joined
    std::thread m_thread;
};

}  // namespace

Result<std::size_t> build_project(std::string_view project)
{
    auto disk = disk_target();
    PassProgress progress;
    PassReport report;
    {
        ProgressLine line(progress);
        report = run_site_pass(project, *disk, PassOptions{.progress = &progress});
    }
    std::size_t const count = report.rendered;
    keep_until_exit(std::move(report.pages));
    if (!report.failures.empty())
        return std::unexpected(std::move(report.failures.front().error));
    return count;
}

}  // namespace verdel
