// The preview server: one thread runs every connection through Asio, events and all; a second
// thread watches the project and a third rebuilds it. Page requests, copied files and the reload
// sockets of open tabs share the event loop, so none of them waits for another.
#include "dev/serve.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "dev/http_rules.h"
#include "dev/serve_site.h"
#include "dev/watch.h"
#include "verdel/config.h"
#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel::dev {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Where each page's script opens its reload socket. A name starting with "." keeps it clear of
// the site's own pages in practice.
constexpr std::string_view reload_path = "/.verdel/reload";
constexpr milliseconds quiet_time{10};
constexpr int default_port = 4000;

// The limits that keep the server serving (the guide and the manual describe them).
constexpr seconds header_deadline{10};  // from a request's first byte to the end of its header
constexpr seconds idle_deadline{30};  // a kept-alive connection with no request
constexpr seconds write_deadline{30};  // each piece of a response the client must take
constexpr std::size_t header_limit = 16 * 1024;
constexpr std::size_t connection_cap = 512;  // HTTP connections; the oldest idle goes first
constexpr std::size_t reload_cap = 1024;  // reload sockets; the oldest goes first
// (both lower where the descriptor limit is below four times the HTTP cap)
constexpr std::size_t chunk_size = 64 * 1024;  // copied files are sent in pieces this large
constexpr std::uint64_t scripted_html_limit = 4 * 1024 * 1024;  // larger HTML files get no script

struct ServeOptions {
    std::string project;
    std::string host = "127.0.0.1";
    int port = default_port;
    bool host_given = false;
    Drafts drafts = Drafts::Include;  // --no-drafts: exactly what build publishes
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
        options.host_given = true;
    }
    if (auto text = args.value("--port")) {
        auto port = parse_port(*text);
        if (!port)
            return std::unexpected(args.usage_error("--port needs a number from 0 to 65535, not \"" + *text + "\""));
        options.port = *port;
    }
    if (args.has("--no-drafts"))
        options.drafts = Drafts::Leave;
    return options;
}

// A listening socket on the first address the host names. Without SO_REUSEPORT a port that
// another program listens on is refused, as it should be.
std::expected<tcp::acceptor, std::string> open_listener(net::io_context& io, ServeOptions const& options)
{
    std::string port = std::to_string(options.port);
    std::string where = "cannot listen on " + options.host + " port " + port + ": ";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (int error = ::getaddrinfo(options.host.c_str(), port.c_str(), &hints, &found); error != 0)
        return std::unexpected(where + "no such address (" + ::gai_strerror(error) + ")");
    tcp::endpoint endpoint;
    std::memcpy(endpoint.data(), found->ai_addr, found->ai_addrlen);
    endpoint.resize(found->ai_addrlen);
    ::freeaddrinfo(found);

    tcp::acceptor acceptor(io);
    beast::error_code error;
    if (!acceptor.open(endpoint.protocol(), error))
        acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(net::socket_base::max_listen_connections, error);
    if (!error)
        return acceptor;
    int problem = error.value();
    if (problem == EADDRINUSE)
        return std::unexpected(where + "the port is in use (pick another with --port, or --port 0 for any free one)");
    if (problem == EADDRNOTAVAIL)
        return std::unexpected(where + "that address is not one of this machine's");
    if (problem == EACCES)
        return std::unexpected(where + "permission denied (ports below 1024 need privileges)");
    return std::unexpected(where + std::strerror(problem));
}

// Every connection is a descriptor: the soft limit goes up to the hard one, and the caps come
// down to a share of it where it is low, so that page requests always find one.
std::pair<std::size_t, std::size_t> connection_caps()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {64, 128};
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    auto share = [&](std::size_t cap, std::size_t quarters) {
        return std::max<std::size_t>(16, std::min<std::size_t>(cap, limit.rlim_cur / 4 * quarters));
    };
    return {share(connection_cap, 1), share(reload_cap, 2)};
}

std::string url_host(std::string const& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

std::string rebuild_line(SiteSnapshot const& site, Clock::duration took, bool first)
{
    if (site.error) {
        std::string_view text = *site.error;
        return std::string{text.substr(0, text.find('\n'))};
    }
    double ms = std::chrono::duration<double, std::milli>(took).count();
    char line[96];
    std::size_t const pages = site.pages.size() + site.named.size();
    // Drafts are named only when there are some, so a site without them keeps its old line.
    char drafts[48] = "";
    if (site.drafts > 0)
        std::snprintf(drafts, sizeof drafts, " (%zu draft%s)", site.drafts, site.drafts == 1 ? "" : "s");
    std::snprintf(line, sizeof line, "%s %zu page%s%s in %.1f ms", first ? "Built" : "Rebuilt", pages,
                  pages == 1 ? "" : "s", drafts, ms);
    return line;
}

constexpr std::string_view not_found_page =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Not found</title></head>\n"
    "<body>\n<h1>Not found</h1>\n<p>No page or copied file of this site is served at this address.</p>\n</body>\n</html>\n";

class HttpSession;
class ReloadSession;

// What every connection shares, touched only on the event loop's thread: the snapshot being
// served, its build id, and the open connections for the limits and the stop.
struct Hub {
    std::shared_ptr<SiteSnapshot const> site;
    std::string build;
    std::string instance;
    std::uint64_t generation = 0;
    std::string bound_host;
    bool any_host = false;
    std::size_t http_limit = 0;
    std::size_t reload_limit = 0;
    std::list<HttpSession*> connections;  // in the order accepted
    std::list<ReloadSession*> reloads;  // in the order opened
    bool stopping = false;

    void publish(std::shared_ptr<SiteSnapshot const> next);
    void make_room();
    void close_all();
};

// One reload socket: it is told the build id when it opens and after every rebuild. Only the
// newest id is kept for a socket that is slow to take it.
class ReloadSession : public std::enable_shared_from_this<ReloadSession> {
public:
    ReloadSession(std::shared_ptr<Hub> hub, beast::tcp_stream stream)
        : m_hub(std::move(hub)), m_socket(std::move(stream))
    {}
    ~ReloadSession()
    {
        if (m_listed)
            m_hub->reloads.erase(m_place);
    }

    void start(http::request<http::empty_body> request)
    {
        beast::get_lowest_layer(m_socket).expires_never();
        websocket::stream_base::timeout timeout{seconds{10}, seconds{60}, true};
        m_socket.set_option(timeout);
        m_socket.async_accept(request, [self = shared_from_this()](beast::error_code error) {
            if (error || self->m_hub->stopping)
                return;
            self->listed();
            self->tell(self->m_hub->build);
            self->read();
        });
    }

    void tell(std::string const& build)
    {
        m_pending = build;
        if (!m_writing)
            write();
    }

    void close()
    {
        beast::error_code ignored;
        beast::get_lowest_layer(m_socket).socket().close(ignored);
    }

private:
    void listed()
    {
        if (m_hub->reloads.size() >= m_hub->reload_limit)
            m_hub->reloads.front()->close();
        m_place = m_hub->reloads.insert(m_hub->reloads.end(), this);
        m_listed = true;
    }

    void write()
    {
        if (m_pending == m_sent)
            return;
        m_writing = true;
        m_out = m_pending;
        m_socket.text(true);
        m_socket.async_write(net::buffer(m_out), [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->m_writing = false;
            if (error)
                return;
            self->m_sent = self->m_out;
            self->write();
        });
    }

    // What the page sends is not used; reading keeps the pings and the close going.
    void read()
    {
        m_socket.async_read(m_in, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error)
                return;
            self->m_in.clear();
            self->read();
        });
    }

    std::shared_ptr<Hub> m_hub;
    websocket::stream<beast::tcp_stream> m_socket;
    beast::flat_buffer m_in;
    std::string m_pending, m_sent, m_out;
    bool m_writing = false;
    bool m_listed = false;
    std::list<ReloadSession*>::iterator m_place;
};

// A response as the pieces it is written in: the header, then texts and spans of an open file.
struct Piece {
    std::string text;
    std::uint64_t offset = 0;  // of the file span after the text
    std::uint64_t length = 0;
};

// One HTTP connection: requests are read and answered one at a time, so pipelined requests get
// their answers in order.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(std::shared_ptr<Hub> hub, tcp::socket socket) : m_hub(std::move(hub)), m_stream(std::move(socket))
    {
        m_hub->make_room();
        m_place = m_hub->connections.insert(m_hub->connections.end(), this);
    }
    ~HttpSession()
    {
        if (m_listed)
            m_hub->connections.erase(m_place);
        if (m_file >= 0)
            ::close(m_file);
    }

    void start() { wait_for_request(); }

    void close()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.socket().close(ignored);
    }

    bool idle() const { return m_idle; }
    bool writing() const { return m_writing; }
    Clock::time_point idle_since() const { return m_idle_since; }

private:
    void unlist()
    {
        if (m_listed)
            m_hub->connections.erase(m_place);
        m_listed = false;
    }

    // Idle until the first byte of a request; from there the header has its own deadline.
    void wait_for_request()
    {
        if (m_buffer.size() > 0)
            return read_header();
        m_idle = true;
        m_idle_since = Clock::now();
        m_stream.expires_after(idle_deadline);
        m_stream.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this()](beast::error_code error, std::size_t count) {
                                     self->m_idle = false;
                                     if (error)
                                         return;
                                     self->m_buffer.commit(count);
                                     self->read_header();
                                 });
    }

    void read_header()
    {
        m_parser.emplace();
        m_parser->header_limit(header_limit);
        m_stream.expires_after(header_deadline);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error == http::error::end_of_stream || error == beast::error::timeout
                                 || error == net::error::operation_aborted || error == net::error::connection_reset)
                                 return self->close();
                             if (error) {
                                 self->m_head = {};
                                 return self->answer_text(400, "Bad request\n", false, false);
                             }
                             self->handle(self->m_parser->release());
                         });
    }

    void handle(http::request<http::empty_body> request);
    void answer_file(http::request<http::empty_body> const& request, std::string const& path, bool head);
    // A type other than HTML's or plain text's is given for a page written under a name of its own.
    void answer_text(unsigned status, std::string body, bool html, bool head, bool keep_alive = false,
                     std::string_view type = {});
    void send(std::vector<Piece> pieces);
    void send_next();

    std::shared_ptr<Hub> m_hub;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    std::list<HttpSession*>::iterator m_place;
    bool m_listed = true;
    bool m_idle = false;
    bool m_writing = false;
    Clock::time_point m_idle_since;

    // The response being written.
    http::response<http::empty_body> m_head;
    std::optional<http::response_serializer<http::empty_body>> m_serializer;
    std::vector<Piece> m_pieces;
    std::size_t m_next = 0;
    bool m_text_sent = false;
    std::uint64_t m_sent = 0;
    int m_file = -1;
    std::unique_ptr<char[]> m_chunk;
};

void Hub::publish(std::shared_ptr<SiteSnapshot const> next)
{
    site = std::move(next);
    build = instance + "-" + std::to_string(++generation);
    for (ReloadSession* reload : reloads)
        reload->tell(build);
}

// At the cap, the connection idle longest goes; with none idle, the oldest one still reading.
void Hub::make_room()
{
    if (connections.size() < http_limit)
        return;
    HttpSession* victim = nullptr;
    for (HttpSession* session : connections)
        if (session->idle() && (!victim || session->idle_since() < victim->idle_since()))
            victim = session;
    if (!victim)
        for (HttpSession* session : connections)
            if (!session->writing()) {
                victim = session;
                break;
            }
    if (victim)
        victim->close();
}

void Hub::close_all()
{
    stopping = true;
    for (HttpSession* session : connections)
        session->close();
    for (ReloadSession* reload : reloads)
        reload->close();
}

std::string entity_tag(struct stat const& info)
{
    char tag[80];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx-%llx\"", static_cast<unsigned long long>(info.st_size),
                  static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ULL
                      + static_cast<unsigned long long>(info.st_mtim.tv_nsec),
                  static_cast<unsigned long long>(info.st_ino));
    return tag;
}

void HttpSession::handle(http::request<http::empty_body> request)
{
    bool head = request.method() == http::verb::head;
    bool keep_alive = request.keep_alive();
    auto path = decode_target_path(request.target());
    m_head = {};
    if (request.method() != http::verb::get && !head) {
        m_head.set(http::field::allow, "GET, HEAD");
        return answer_text(405, "Only GET and HEAD are answered\n", false, false, keep_alive);
    }
    auto host = request.find(http::field::host);
    if (host == request.end() && request.version() >= 11)
        return answer_text(400, "Bad request: no Host\n", false, head);
    // A page elsewhere that renames itself to this machine (DNS rebinding) is not answered.
    if (host != request.end() && !m_hub->any_host && !host_is_local(host->value(), m_hub->bound_host))
        return answer_text(403, "This preview answers requests for localhost and its own address only\n", false, head,
                           keep_alive);
    if (!path)
        return answer_text(400, "Bad request\n", false, head);
    if (*path == reload_path && websocket::is_upgrade(request)) {
        // Browsers let any page open a WebSocket anywhere; only this preview's own pages may.
        auto origin = request.find(http::field::origin);
        if (origin != request.end() && !m_hub->any_host && !origin_is_local(origin->value(), m_hub->bound_host))
            return answer_text(403, "Reload sockets are for this preview's own pages\n", false, head, keep_alive);
        unlist();
        auto reload = std::make_shared<ReloadSession>(m_hub, std::move(m_stream));
        reload->start(std::move(request));
        return;
    }

    SiteSnapshot const& site = *m_hub->site;
    if (site.error)
        return answer_text(500, error_page(*site.error), true, head, keep_alive);
    Resolved resolved = resolve_request(site, *path);
    if (resolved.kind == Resolved::Kind::Page && !resolved.type.empty() && !resolved.type.starts_with("text/html"))
        return answer_text(200, std::move(*resolved.html), false, head, keep_alive, resolved.type);
    if (resolved.kind == Resolved::Kind::Page)
        return answer_text(200, std::move(*resolved.html), true, head, keep_alive);
    if (resolved.kind == Resolved::Kind::File)
        return answer_file(request, resolved.file, head);
    // A missing address gets the site's own 404 page, as static hosts answer.
    Resolved own = site_not_found_page(site);
    if (own.kind == Resolved::Kind::Page)
        return answer_text(404, std::move(*own.html), true, head, keep_alive);
    if (own.kind == Resolved::Kind::File)
        if (auto text = read_file(own.file))
            return answer_text(404, std::move(*text), true, head, keep_alive);
    answer_text(404, std::string{not_found_page}, true, head, keep_alive);
}

void HttpSession::answer_text(unsigned status, std::string body, bool html, bool head, bool keep_alive,
                              std::string_view type)
{
    if (html)
        body = with_reload_script(body, reload_path, m_hub->build);
    m_head.result(status);
    m_head.version(11);
    if (!type.empty())
        m_head.set(http::field::content_type, type);
    else
        m_head.set(http::field::content_type, html ? "text/html; charset=utf-8" : "text/plain; charset=utf-8");
    m_head.set(http::field::cache_control, "no-store");
    m_head.content_length(body.size());
    m_head.keep_alive(keep_alive);
    std::vector<Piece> pieces;
    if (!head)
        pieces.push_back(Piece{std::move(body), 0, 0});
    send(std::move(pieces));
}

void HttpSession::answer_file(http::request<http::empty_body> const& request, std::string const& path, bool head)
{
    bool keep_alive = request.keep_alive();
    int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (file >= 0)
            ::close(file);
        return answer_text(404, std::string{not_found_page}, true, head, keep_alive);
    }
    auto size = static_cast<std::uint64_t>(info.st_size);
    std::string type{media_type(path)};
    if (type.starts_with("text/html") && size <= scripted_html_limit) {
        std::string text(size, '\0');
        ssize_t count = size > 0 ? ::pread(file, text.data(), size, 0) : 0;
        ::close(file);
        text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return answer_text(200, std::move(text), true, head, keep_alive);
    }

    std::string tag = entity_tag(info);
    std::string modified = http_date(info.st_mtim.tv_sec);
    m_head.version(11);
    m_head.keep_alive(keep_alive);
    m_head.set(http::field::etag, tag);
    m_head.set(http::field::last_modified, modified);
    m_head.set(http::field::accept_ranges, "bytes");
    // Kept, but asked about again each time: the preview shows the file as it is now.
    m_head.set(http::field::cache_control, "no-cache");

    bool unchanged = false;
    if (auto none_match = request.find(http::field::if_none_match); none_match != request.end())
        unchanged = none_match_hits(none_match->value(), tag);
    else if (auto since = request.find(http::field::if_modified_since); since != request.end())
        if (auto when = parse_http_date(since->value()))
            unchanged = info.st_mtim.tv_sec <= *when;
    if (unchanged) {
        ::close(file);
        m_head.result(http::status::not_modified);
        return send({});
    }

    RangeAnswer ranges;
    if (auto range = request.find(http::field::range); range != request.end() && !head) {
        // A Range under If-Range counts only while the file is the one the client has.
        auto if_range = request.find(http::field::if_range);
        if (if_range == request.end() || if_range->value() == tag || if_range->value() == modified)
            ranges = answer_range(range->value(), size);
    }
    std::vector<Piece> pieces;
    switch (ranges.kind) {
    case RangeAnswer::Kind::Unsatisfiable:
        ::close(file);
        m_head.result(http::status::range_not_satisfiable);
        m_head.set(http::field::content_range, "bytes */" + std::to_string(size));
        m_head.content_length(0);
        return send({});
    case RangeAnswer::Kind::Whole:
        m_head.result(http::status::ok);
        m_head.set(http::field::content_type, type);
        m_head.content_length(size);
        pieces.push_back(Piece{{}, 0, size});
        break;
    case RangeAnswer::Kind::Partial:
        m_head.result(http::status::partial_content);
        if (ranges.ranges.size() == 1) {
            ByteRange only = ranges.ranges.front();
            m_head.set(http::field::content_type, type);
            m_head.set(http::field::content_range,
                       "bytes " + std::to_string(only.first) + "-" + std::to_string(only.first + only.length - 1) + "/"
                           + std::to_string(size));
            m_head.content_length(only.length);
            pieces.push_back(Piece{{}, only.first, only.length});
        } else {
            std::string boundary = "verdel-" + tag.substr(1, tag.size() - 2);
            m_head.set(http::field::content_type, "multipart/byteranges; boundary=" + boundary);
            std::uint64_t total = 0;
            for (ByteRange const& one : ranges.ranges) {
                std::string text = "\r\n--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes "
                    + std::to_string(one.first) + "-" + std::to_string(one.first + one.length - 1) + "/"
                    + std::to_string(size) + "\r\n\r\n";
                total += text.size() + one.length;
                pieces.push_back(Piece{std::move(text), one.first, one.length});
            }
            pieces.push_back(Piece{"\r\n--" + boundary + "--\r\n", 0, 0});
            total += pieces.back().text.size();
            m_head.content_length(total);
        }
        break;
    }
    if (head) {
        ::close(file);
        return send({});
    }
    m_file = file;
    send(std::move(pieces));
}

void HttpSession::send(std::vector<Piece> pieces)
{
    m_pieces = std::move(pieces);
    m_next = 0;
    m_text_sent = false;
    m_sent = 0;
    m_writing = true;
    m_serializer.emplace(m_head);
    m_stream.expires_after(write_deadline);
    http::async_write_header(m_stream, *m_serializer,
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 if (error)
                                     return self->close();
                                 self->send_next();
                             });
}

void HttpSession::send_next()
{
    auto again = [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error)
            return self->close();
        self->send_next();
    };
    while (m_next < m_pieces.size()) {
        Piece& piece = m_pieces[m_next];
        m_stream.expires_after(write_deadline);
        if (!m_text_sent) {
            m_text_sent = true;
            if (!piece.text.empty())
                return net::async_write(m_stream, net::buffer(piece.text), again);
        }
        if (m_sent < piece.length) {
            if (!m_chunk)
                m_chunk = std::make_unique<char[]>(chunk_size);
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, piece.length - m_sent));
            ssize_t count = ::pread(m_file, m_chunk.get(), want, static_cast<off_t>(piece.offset + m_sent));
            // A file that shrank cannot make up the length promised: the connection ends.
            if (count <= 0)
                return close();
            m_sent += static_cast<std::uint64_t>(count);
            return net::async_write(m_stream, net::buffer(m_chunk.get(), static_cast<std::size_t>(count)), again);
        }
        ++m_next;
        m_text_sent = false;
        m_sent = 0;
    }
    m_writing = false;
    m_pieces.clear();
    m_chunk.reset();
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    if (!m_head.keep_alive() || m_hub->stopping) {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return close();
    }
    wait_for_request();
}

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(std::shared_ptr<Hub> hub, tcp::acceptor acceptor, net::io_context& io)
        : m_hub(std::move(hub)), m_acceptor(std::move(acceptor)), m_retry(io)
    {}

    void accept()
    {
        m_acceptor.async_accept([self = shared_from_this()](beast::error_code error, tcp::socket socket) {
            if (self->m_hub->stopping)
                return;
            if (error) {
                // Out of descriptors, most often: try again shortly rather than spin.
                self->m_retry.expires_after(milliseconds{50});
                self->m_retry.async_wait([self](beast::error_code) { self->accept(); });
                return;
            }
            socket.set_option(tcp::no_delay(true));
            std::make_shared<HttpSession>(self->m_hub, std::move(socket))->start();
            self->accept();
        });
    }

    void close()
    {
        beast::error_code ignored;
        m_acceptor.close(ignored);
        m_retry.cancel();
    }

private:
    std::shared_ptr<Hub> m_hub;
    tcp::acceptor m_acceptor;
    net::steady_timer m_retry;
};

// Rebuilds after each change the watcher reports, on threads of their own: the pages that can
// see the change, or the whole site (PreviewSite decides). A change that lands while a pass runs
// cancels it: the stale result is dropped and the newest one rendered, by a whole pass.
class Rebuilder {
public:
    Rebuilder(std::string project, ProjectWatcher watcher, Drafts drafts)
        : m_project(std::move(project)), m_watcher(std::move(watcher)), m_site(m_project, drafts, &m_cancel)
    {}

    // done gets each finished snapshot and the time it took, on the rebuilding thread.
    void start(std::function<void(std::shared_ptr<SiteSnapshot const>, Clock::duration)> done)
    {
        if (::pipe2(m_stop_pipe, O_CLOEXEC) != 0)
            m_stop_pipe[0] = m_stop_pipe[1] = -1;
        m_watcher.ignore_below(output_dir());
        m_incomplete = m_watcher.incomplete();
        m_watching = std::thread([this] {
            while (m_watcher.wait_for_change(m_stop_pipe[0], quiet_time) == ProjectWatcher::Wake::Changed) {
                {
                    std::lock_guard lock(m_mutex);
                    m_changes.merge(m_watcher.take_changes());
                    m_dirty = true;
                    m_cancel = true;
                    m_wake.notify_one();
                }
                // After the wake-up, so that the rebuild does not wait for it.
                m_watcher.ignore_below(output_dir());
            }
        });
        m_building = std::thread([this, done = std::move(done)] {
            for (;;) {
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [&] { return m_dirty || m_stopping; });
                    if (m_stopping)
                        break;
                    m_dirty = false;
                    m_cancel = false;
                }
                auto begun = Clock::now();
                ProjectChanges changes;
                {
                    std::lock_guard lock(m_mutex);
                    changes = std::exchange(m_changes, {});
                }
                auto site = std::make_shared<SiteSnapshot const>(m_site.update(changes));
                if (!m_cancel)
                    done(std::move(site), Clock::now() - begun);
            }
            m_built_last = true;
        });
    }

    // Ends both threads: the watcher at once, a pass at its next check. A pass that does not
    // come to a check within grace is left to end with the process.
    bool stop(milliseconds grace)
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_cancel = true;
            m_wake.notify_one();
        }
        [[maybe_unused]] auto written = ::write(m_stop_pipe[1], "x", 1);
        if (m_watching.joinable())
            m_watching.join();
        auto deadline = Clock::now() + grace;
        while (!m_built_last && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds{2});
        if (!m_built_last)
            return false;
        if (m_building.joinable())
            m_building.join();
        ::close(m_stop_pipe[0]);
        ::close(m_stop_pipe[1]);
        return true;
    }

    // Whether some directory went unwatched at the start (the watcher is its thread's after that).
    bool incomplete() const { return m_incomplete; }

private:
    // The output directory as the configuration names it now; a build there is not a change.
    std::string output_dir() const
    {
        auto config = load_site_config(m_project);
        return config ? join_path(m_project, config->dist_dir) : std::string{};
    }

    std::string m_project;
    ProjectWatcher m_watcher;
    std::atomic<bool> m_cancel{false};
    PreviewSite m_site;  // the rebuilding thread's
    int m_stop_pipe[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    ProjectChanges m_changes;  // since the last pass began
    bool m_dirty = true;  // the first pass
    bool m_stopping = false;
    std::atomic<bool> m_built_last{false};
    bool m_incomplete = false;
    std::thread m_watching, m_building;
};

}  // namespace

int run_serve(Arguments const& args)
{
    auto parsed = parse_options(args);
    if (!parsed)
        return parsed.error();
    ServeOptions options = std::move(*parsed);
    if (!is_directory(options.project))
        return refuse("\"" + options.project + "\" is not a directory");

    net::io_context io{1};
    auto acceptor = open_listener(io, options);
    if (!acceptor)
        return refuse(acceptor.error());
    tcp::endpoint bound = acceptor->local_endpoint();
    auto watcher = ProjectWatcher::open(options.project);
    if (!watcher)
        return refuse(watcher.error());

    auto hub = std::make_shared<Hub>();
    hub->instance = std::to_string(Clock::now().time_since_epoch().count() ^ ::getpid());
    hub->bound_host = options.host;
    hub->any_host = options.host_given;
    std::tie(hub->http_limit, hub->reload_limit) = connection_caps();
    auto listener = std::make_shared<Listener>(hub, std::move(*acceptor), io);

    // A shell starts background jobs with SIGINT ignored; the signal set takes it back.
    net::signal_set signals(io, SIGINT, SIGTERM);
    bool stopped = false;
    signals.async_wait([&](beast::error_code error, int) {
        if (error)
            return;
        stopped = true;
        hub->close_all();
        listener->close();
        io.stop();
    });

    Rebuilder rebuilder(options.project, std::move(*watcher), options.drafts);
    bool first = true;
    rebuilder.start([&](std::shared_ptr<SiteSnapshot const> site, Clock::duration took) {
        net::post(io, [&, site = std::move(site), took]() mutable {
            std::string line = rebuild_line(*site, took, first);
            hub->publish(std::move(site));
            std::printf("%s\n", line.c_str());
            if (first) {
                first = false;
                if (rebuilder.incomplete())
                    std::printf("Some directories are not watched: the system's limit of watches is reached "
                                "(fs.inotify.max_user_watches)\n");
                if (!bound.address().is_loopback())
                    std::printf("The preview is reachable from other machines at this address\n");
                std::printf("Serving %s at http://%s:%d/ (Ctrl-C stops)\n", options.project.c_str(),
                            url_host(options.host).c_str(), static_cast<int>(bound.port()));
                listener->accept();
            }
            std::fflush(stdout);
        });
    });

    io.run();
    std::fflush(stdout);
    if (!rebuilder.stop(milliseconds{500})) {
        // A pass past every check (a huge file being read, say) must not keep the process: the
        // answer to a stop is prompt. Nothing is left half written, since serve writes nothing.
        std::_Exit(stopped ? 0 : 1);
    }
    return stopped ? 0 : 1;
}

}  // namespace verdel::dev
