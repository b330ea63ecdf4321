/*
 * Runs the verdel-dev binary for tests and talks to its preview server over loopback sockets. A
 * command either runs to its end with its output collected, or stays up as a ServeProcess, whose
 * constructor waits for the announcement and reads the port that the HTTP helpers and ReloadSocket
 * then need. The HTTP helpers open one connection per request and read until the server closes it.
 * ReloadSocket instead keeps its connection open and has a thread collect messages, which the
 * test's thread reads under a shared mutex.
 */
#include "dev_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace dev_test {

namespace {

using std::chrono::milliseconds;

pid_t spawn(std::vector<std::string> const& words, int& out_fd, int& err_fd)
{
    return e2e::spawn_program(VERDEL_DEV_BINARY, words, {}, out_fd, err_fd);
}

// Waits for the child up to timeout, then kills it; the exit status as a shell shows it.
int reap(pid_t child, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // WNOHANG makes waitpid return 0 while the child still runs, so the loop polls every 5 ms
        // until the deadline.
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        // An interrupted call is simply tried again; another error, such as there being no such
        // child, gives -1.
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(milliseconds{5});
    }
    // A child ended by a signal gives 128 plus its number, so one killed at the deadline by
    // SIGKILL (9) reports 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

e2e::Outcome run_dev(std::vector<std::string> const& words, std::chrono::milliseconds timeout)
{
    int out_fd = -1, err_fd = -1;
    pid_t child = spawn(words, out_fd, err_fd);
    e2e::Outcome outcome;
    // The output is drained before the child is reaped, because a child blocked on a full pipe
    // would never exit. The reaping then gets a fresh timeout of its own, so a call can outlast
    // the timeout given.
    e2e::drain(out_fd, err_fd, outcome, std::chrono::steady_clock::now() + timeout);
    outcome.status = reap(child, timeout);
    return outcome;
}

ServeProcess::ServeProcess(std::string const& project, std::vector<std::string> const& extra)
{
    // Port 0 has the system pick a free port, so tests running side by side don't collide; the
    // real number is read from the output below.
    std::vector<std::string> words{"serve", project, "--port", "0"};
    words.insert(words.end(), extra.begin(), extra.end());
    int err_fd = -1;
    m_pid = spawn(words, m_out, err_fd);
    ::close(err_fd);
    if (!wait_for_output("Serving "))
        return;
    std::size_t at = m_output.find("http://127.0.0.1:");
    if (at != std::string::npos)
        m_port = std::stoi(m_output.substr(at + 17));
}

ServeProcess::~ServeProcess()
{
    // stop() resets m_pid, so a test that has already stopped the server doesn't signal it again
    // here.
    if (m_pid > 0)
        stop();
    if (m_out >= 0)
        ::close(m_out);
}

void ServeProcess::read_some(std::chrono::milliseconds timeout)
{
    pollfd fd{m_out, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
        return;
    char buffer[4096];
    // At end of output poll reports ready at once and read returns 0; the sleep below keeps
    // wait_for_output from spinning until its deadline.
    ssize_t count = ::read(m_out, buffer, sizeof buffer);
    if (count > 0)
        m_output.append(buffer, static_cast<std::size_t>(count));
    else
        std::this_thread::sleep_for(timeout);
}

bool ServeProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Only complete lines count, and each line is matched once.
        std::size_t end = m_output.rfind('\n');
        // m_seen is the offset just after the last matched line. With "a\nServing x\nb" the last
        // newline is at 11 and the match at 2, so m_seen becomes 12, and a second wait for the
        // same text needs a new line. Lines before a match are passed over too, so waits must
        // follow the order of printing.
        if (end != std::string::npos && end + 1 > m_seen) {
            std::size_t found = m_output.find(text, m_seen);
            if (found != std::string::npos && found < end) {
                m_seen = m_output.find('\n', found) + 1;
                return true;
            }
        }
        // Checked after the search, so even a zero timeout finds a line that was already read.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        read_some(milliseconds{20});
    }
}

int ServeProcess::stop()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = reap(m_pid, std::chrono::seconds{5});
    // Forgetting the pid makes a second call return -1 rather than signal a number the system may
    // have given to another process.
    m_pid = -1;
    return status;
}

namespace {

// A connection to the server on loopback, with a receive timeout; -1 when it cannot be made.
int connect_to(int port, std::chrono::milliseconds timeout = std::chrono::seconds{5})
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The microseconds field must stay below a million, hence the split: 1500 ms becomes 1 s and
    // 500000 µs.
    timeval limit{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
        // closed peer into an error instead of a SIGPIPE that would end the test program.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool receive_exactly(int fd, char* into, std::size_t count)
{
    while (count > 0) {
        ssize_t got = ::recv(fd, into, count, 0);
        // The peer closing, an error and the receive timeout all count as failure, and bytes
        // already stored stay in the buffer. A count of zero succeeds without reading, which empty
        // frames rely on.
        if (got <= 0)
            return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string round_trip(int port, std::string_view bytes, std::chrono::milliseconds timeout)
{
    int fd = connect_to(port, timeout);
    std::string received;
    if (fd < 0)
        return received;
    if (send_all(fd, bytes)) {
        char buffer[65536];
        // Ends when the server closes or stays silent for the timeout, which limits each recv and
        // not the whole exchange. A request without "Connection: close" may therefore wait out the
        // timeout before returning.
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return received;
}

std::string Response::header(std::string const& name) const
{
    // parse_response stores names in lower case, so the lookup ignores case. A missing header and
    // an empty one both give an empty string.
    auto found = headers.find(lower(name));
    return found == headers.end() ? std::string{} : found->second;
}

std::optional<Response> parse_response(std::string_view raw, bool head)
{
    std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string_view::npos || !raw.starts_with("HTTP/1.1 ") || raw.size() < 12)
        return std::nullopt;
    Response response;
    response.status = std::atoi(std::string{raw.substr(9, 3)}.c_str());
    std::string_view lines = raw.substr(0, end);
    // Starting from the first line break skips the status line. A repeated header keeps its last
    // value, since each assignment replaces the one before.
    for (std::size_t at = lines.find("\r\n"); at != std::string_view::npos;) {
        std::size_t next = lines.find("\r\n", at + 2);
        std::string_view line = lines.substr(at + 2, (next == std::string_view::npos ? lines.size() : next) - at - 2);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (value.starts_with(' '))
                value.remove_prefix(1);
            response.headers[lower(std::string{line.substr(0, colon)})] = value;
        }
        at = next;
    }
    std::string_view body = raw.substr(end + 4);
    std::string length = response.header("Content-Length");
    // Answers to HEAD and 304 may state a Content-Length without sending a body. Otherwise the
    // length only trims: 10 announced with 4 bytes received leaves those 4.
    if (head || response.status == 304)
        body = {};
    else if (!length.empty())
        body = body.substr(0, std::min<std::size_t>(body.size(), std::stoull(length)));
    response.body = body;
    return response;
}

std::optional<Response> fetch(int port, std::string const& target,
                              std::vector<std::pair<std::string, std::string>> const& headers,
                              std::string const& method)
{
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (auto const& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    return parse_response(round_trip(port, request + "\r\n"), method == "HEAD");
}

ReloadSocket::ReloadSocket(int port, std::string const& host, std::string const& origin)
{
    int fd = connect_to(port, std::chrono::seconds{30});
    if (fd < 0)
        return;
    std::string upgrade = "GET /.verdel/reload HTTP/1.1\r\nHost: " + host
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n"
        + (origin.empty() ? std::string{} : "Origin: " + origin + "\r\n") + "\r\n";
    std::string answer;
    // Byte by byte, so nothing after the answer's header is taken from the frames.
    char c = 0;
    if (send_all(fd, upgrade))
        while (answer.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
            answer += c;
    // A refused upgrade returns before m_fd is set and the thread started, and the destructor
    // takes a negative m_fd to mean there is nothing to join.
    if (!answer.starts_with("HTTP/1.1 101 ")) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_thread = std::thread([this] {
        // Frames from a server are not masked; only text frames carry builds.
        for (;;) {
            unsigned char head[2];
            if (!receive_exactly(m_fd, reinterpret_cast<char*>(head), 2))
                break;
            // The low seven bits hold the length itself up to 125; 126 and 127 announce a
            // big-endian length in the next 2 or 8 bytes. Bytes 1 and 44 give 1 << 8 | 44 = 300.
            std::uint64_t length = head[1] & 0x7f;
            int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
            if (extra > 0) {
                unsigned char bytes[8];
                if (!receive_exactly(m_fd, reinterpret_cast<char*>(bytes), static_cast<std::size_t>(extra)))
                    break;
                length = 0;
                for (int i = 0; i < extra; ++i)
                    length = length << 8 | bytes[i];
            }
            std::string payload(length, '\0');
            if (!receive_exactly(m_fd, payload.data(), payload.size()))
                break;
            // Looked at only after the payload has been read, so that a skipped frame, such as a
            // ping, leaves the stream at the start of the next one.
            int opcode = head[0] & 0x0f;
            if (opcode == 8)
                break;
            if (opcode == 1) {
                std::lock_guard lock(m_mutex);
                m_messages.push_back(std::move(payload));
                m_arrived.notify_all();
            }
        }
        // Every way out of the loop leads here, a failed read as well as a close frame, so
        // wait_for_close learns of each.
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_arrived.notify_all();
    });
}

ReloadSocket::~ReloadSocket()
{
    if (m_fd < 0)
        return;
    ::shutdown(m_fd, SHUT_RDWR);
    // The shutdown wakes a thread blocked in recv, so the join can finish. Closing comes last,
    // because the thread uses the descriptor until it ends.
    m_thread.join();
    ::close(m_fd);
}

bool ReloadSocket::wait_for_builds(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The first message isn't counted as a build, so waiting for 2 builds needs 3 messages. The
    // count runs from the connection, not from this call.
    return m_arrived.wait_for(lock, timeout, [&] { return m_messages.size() >= count + 1; });
}

std::size_t ReloadSocket::builds()
{
    std::lock_guard lock(m_mutex);
    // The empty case is handled apart because 0 - 1 would wrap round to a huge unsigned number.
    return m_messages.empty() ? 0 : m_messages.size() - 1;
}

std::string ReloadSocket::last()
{
    std::lock_guard lock(m_mutex);
    return m_messages.empty() ? std::string{} : m_messages.back();
}

bool ReloadSocket::wait_for_close(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_closed; });
}

int raw_status(int port, std::string_view target)
{
    int fd = connect_to(port);
    if (fd < 0)
        return 0;
    int status = 0;
    {
        std::string request =
            "GET " + std::string{target} + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            // Zero-filled, with one byte held back from recv, so the text is always terminated.
            // Only the start of the answer is read, and 0 stands for no usable answer.
            char head[64] = {};
            ssize_t count = ::recv(fd, head, sizeof head - 1, 0);
            if (count > 12 && std::string_view{head}.starts_with("HTTP/1.1 "))
                status = std::atoi(head + 9);
        }
    }
    ::close(fd);
    return status;
}

}  // namespace dev_test
