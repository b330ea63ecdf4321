#include "dev_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(milliseconds{5});
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

e2e::Outcome run_dev(std::vector<std::string> const& words, std::chrono::milliseconds timeout)
{
    int out_fd = -1, err_fd = -1;
    pid_t child = spawn(words, out_fd, err_fd);
    e2e::Outcome outcome;
    e2e::drain(out_fd, err_fd, outcome, std::chrono::steady_clock::now() + timeout);
    outcome.status = reap(child, timeout);
    return outcome;
}

ServeProcess::ServeProcess(std::string const& project, std::vector<std::string> const& extra)
{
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
        if (end != std::string::npos && end + 1 > m_seen) {
            std::size_t found = m_output.find(text, m_seen);
            if (found != std::string::npos && found < end) {
                m_seen = m_output.find('\n', found) + 1;
                return true;
            }
        }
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
    m_pid = -1;
    return status;
}

int raw_status(int port, std::string_view target)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string request =
            "GET " + std::string{target} + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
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
