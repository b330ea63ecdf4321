#include "dev/serve.h"

#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include <httplib.h>

#include "dev/serve_site.h"
#include "dev/watch.h"
#include "verdel/fs.h"

namespace verdel::dev {

namespace {

// Where the pages' script listens for rebuilds. A name starting with "." keeps it clear of the
// site's own pages in practice.
constexpr std::string_view events_path = "/.verdel/events";
constexpr std::chrono::milliseconds quiet_time{10};
constexpr int default_port = 4000;

struct ServeOptions {
    std::string project;
    std::string host = "127.0.0.1";
    int port = default_port;
};

int refuse(std::string const& message)
{
    std::fprintf(stderr, "verdel-dev serve: %s\n", message.c_str());
    return 1;
}

std::optional<int> parse_port(std::string_view text)
{
    int port = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc{} || end != text.data() + text.size() || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

// The options, or the exit status of a refusal.
std::expected<ServeOptions, int> parse_options(Arguments const& args)
{
    ServeOptions options;
    options.project = args.operand();
    if (auto host = args.value("--host")) {
        if (host->empty())
            return std::unexpected(args.usage_error("--host needs an address"));
        options.host = *host;
    }
    if (auto text = args.value("--port")) {
        auto port = parse_port(*text);
        if (!port)
            return std::unexpected(args.usage_error("--port needs a number from 0 to 65535, not \"" + *text + "\""));
        options.port = *port;
    }
    return options;
}

// Why the server could not listen, asked of the system with a socket of our own: the library only
// says that it failed.
std::string listen_failure(ServeOptions const& options)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string port = std::to_string(options.port);
    std::string where = "cannot listen on " + options.host + " port " + port + ": ";
    if (int error = ::getaddrinfo(options.host.c_str(), port.c_str(), &hints, &found); error != 0)
        return where + "no such address (" + ::gai_strerror(error) + ")";
    int problem = 0;
    for (addrinfo* at = found; at != nullptr && problem == 0; at = at->ai_next) {
        int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            problem = errno;
            continue;
        }
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, 1) != 0)
            problem = errno;
        ::close(fd);
        break;
    }
    ::freeaddrinfo(found);
    if (problem == EADDRINUSE)
        return where + "the port is in use (pick another with --port, or --port 0 for any free one)";
    if (problem == EADDRNOTAVAIL)
        return where + "that address is not one of this machine's";
    if (problem == EACCES)
        return where + "permission denied (ports below 1024 need privileges)";
    if (problem != 0)
        return where + std::strerror(problem);
    return where + "the server could not start";
}

std::string url_host(std::string const& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

std::optional<std::string> read_bytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(text).str();
}

std::string rebuild_line(SiteSnapshot const& site, std::chrono::steady_clock::duration took, bool first)
{
    if (site.error) {
        std::string_view text = *site.error;
        return std::string{text.substr(0, text.find('\n'))};
    }
    double ms = std::chrono::duration<double, std::milli>(took).count();
    char line[96];
    std::snprintf(line, sizeof line, "%s %zu page%s in %.1f ms", first ? "Built" : "Rebuilt", site.pages.size(),
                  site.pages.size() == 1 ? "" : "s", ms);
    return line;
}

// What every request and every event stream reads: the current snapshot and its version.
class SiteState {
public:
    explicit SiteState(std::string instance) : m_instance(std::move(instance)) {}

    void publish(std::shared_ptr<SiteSnapshot const> site)
    {
        {
            std::lock_guard lock(m_mutex);
            m_site = std::move(site);
            m_version = m_instance + "-" + std::to_string(++m_generation);
        }
        m_changed.notify_all();
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
    }

    std::pair<std::shared_ptr<SiteSnapshot const>, std::string> current() const
    {
        std::lock_guard lock(m_mutex);
        return {m_site, m_version};
    }

    // Waits up to timeout for a version other than seen; none when stopping.
    std::optional<std::string> wait(std::string const& seen, std::chrono::seconds timeout)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_stopping || m_version != seen; });
        if (m_stopping)
            return std::nullopt;
        return m_version;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<SiteSnapshot const> m_site;
    std::string m_instance;
    std::string m_version;
    std::uint64_t m_generation = 0;
    bool m_stopping = false;
};

void answer(SiteState const& state, httplib::Request const& request, httplib::Response& response)
{
    auto [site, version] = state.current();
    response.set_header("Cache-Control", "no-store");
    auto html = [&](std::string_view text) {
        response.set_content(with_reload_script(text, events_path, version), "text/html; charset=utf-8");
    };
    if (site->error) {
        response.status = 500;
        html(error_page(*site->error));
        return;
    }
    Resolved resolved = resolve_request(*site, request.path);
    if (resolved.kind == Resolved::Kind::Page) {
        html(*resolved.html);
        return;
    }
    if (resolved.kind == Resolved::Kind::File) {
        if (auto bytes = read_bytes(resolved.file)) {
            std::string_view type = media_type(resolved.file);
            if (type.starts_with("text/html"))
                html(*bytes);
            else
                response.set_content(std::move(*bytes), std::string{type});
            return;
        }
    }
    response.status = 404;
    html(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Not found</title></head>\n"
        "<body>\n<h1>Not found</h1>\n<p>No page or copied file of this site is served at this address.</p>\n</body>\n</html>\n");
}

void stream_events(SiteState& state, httplib::Request const& request, httplib::Response& response)
{
    std::string seen = request.get_param_value("since");
    if (seen.empty())
        seen = state.current().second;
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream", [&state, seen, first = true](std::size_t, httplib::DataSink& sink) mutable {
            std::string message;
            if (first) {
                // A page rendered before the latest rebuild learns of it at once.
                message = "retry: 500\n\n";
                first = false;
                if (auto now = state.wait(seen, std::chrono::seconds{0}))
                    if (*now != seen)
                        message += "data: " + (seen = *now) + "\n\n";
            } else {
                auto now = state.wait(seen, std::chrono::seconds{5});
                if (!now)
                    return false;
                // A comment when nothing changed: it finds out whether the page is still open.
                message = *now == seen ? std::string{": idle\n\n"} : "data: " + (seen = *now) + "\n\n";
            }
            return sink.write(message.data(), message.size());
        });
}

}  // namespace

int run_serve(Arguments const& args)
{
    auto parsed = parse_options(args);
    if (!parsed)
        return parsed.error();
    ServeOptions options = std::move(*parsed);
    if (!is_directory(options.project))
        return refuse("\"" + options.project + "\" is not a directory");

    // The signals are taken by sigwait below, so every thread started from here on blocks them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A shell starts background jobs with SIGINT ignored, which would discard it before sigwait.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    auto watcher = ProjectWatcher::open(options.project);
    if (!watcher)
        return refuse(watcher.error());
    int stop_pipe[2];
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0)
        return refuse(std::string{"cannot start: "} + std::strerror(errno));

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(2);
    int port = options.port;
    bool bound =
        port == 0 ? (port = server.bind_to_any_port(options.host)) > 0 : server.bind_to_port(options.host, port);
    if (!bound)
        return refuse(listen_failure(options));

    auto instance = std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid();
    SiteState state(std::to_string(instance));
    auto started = std::chrono::steady_clock::now();
    auto first = std::make_shared<SiteSnapshot const>(render_snapshot(options.project));
    std::printf("%s\n", rebuild_line(*first, std::chrono::steady_clock::now() - started, true).c_str());
    state.publish(std::move(first));
    if (watcher->incomplete())
        std::printf("Some directories are not watched: the system's limit of watches is reached "
                    "(fs.inotify.max_user_watches)\n");
    std::printf("Serving %s at http://%s:%d/ (Ctrl-C stops)\n", options.project.c_str(), url_host(options.host).c_str(),
                port);
    std::fflush(stdout);

    // Routes are regular expressions: the dot of the events path is escaped.
    server.Get("/\\.verdel/events", [&](httplib::Request const& request, httplib::Response& response) {
        stream_events(state, request, response);
    });
    server.Get(".*",
               [&](httplib::Request const& request, httplib::Response& response) { answer(state, request, response); });

    std::atomic<bool> stopping{false};
    std::atomic<bool> listening_ended{false};
    std::thread listener([&] {
        server.listen_after_bind();
        listening_ended = true;
        // The server stops by itself only when something broke; end the wait below.
        if (!stopping)
            ::kill(::getpid(), SIGTERM);
    });
    std::thread rebuilder([&] {
        while (watcher->wait_for_change(stop_pipe[0], quiet_time) == ProjectWatcher::Wake::Changed) {
            auto begun = std::chrono::steady_clock::now();
            auto site = std::make_shared<SiteSnapshot const>(render_snapshot(options.project));
            std::string line = rebuild_line(*site, std::chrono::steady_clock::now() - begun, false);
            state.publish(std::move(site));
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    });

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    bool failed = listening_ended;
    stopping = true;
    state.stop();
    [[maybe_unused]] auto written = ::write(stop_pipe[1], "x", 1);
    // A stop asked for before the server runs is not remembered by it, so it is asked again.
    while (!listening_ended) {
        server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    listener.join();
    rebuilder.join();
    ::close(stop_pipe[0]);
    ::close(stop_pipe[1]);
    if (failed)
        return refuse("the server stopped unexpectedly");
    return 0;
}

}  // namespace verdel::dev
