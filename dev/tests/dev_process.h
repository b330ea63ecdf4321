// Runs verdel-dev for the tests: to completion, or as a server that is read line by line and
// always ended (SIGTERM, then SIGKILL) when the test is done with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runner.h"

namespace dev_test {

// Runs verdel-dev with the given words; gives up (SIGKILL) after timeout.
e2e::Outcome run_dev(std::vector<std::string> const& words,
                     std::chrono::milliseconds timeout = std::chrono::seconds{10});

class ServeProcess {
public:
    // Starts `verdel-dev serve project --port 0 [extra]` and waits for the line naming its port.
    explicit ServeProcess(std::string const& project, std::vector<std::string> const& extra = {});
    ~ServeProcess();
    ServeProcess(ServeProcess const&) = delete;
    ServeProcess& operator=(ServeProcess const&) = delete;

    int port() const { return m_port; }
    // Everything printed so far on standard output.
    std::string const& output() const { return m_output; }
    // Waits up to timeout for a line of standard output that contains text, reading on.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds{5});
    // Sends SIGTERM and waits for the exit status (128 + signal when killed).
    int stop();

private:
    void read_some(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
    std::size_t m_seen = 0;
    std::string m_output;
};

// One request on a new connection with the target sent exactly as given; the status code, or 0.
int raw_status(int port, std::string_view target);

// Sends bytes on a new connection and reads until the server closes it or timeout passes.
std::string round_trip(int port, std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds{5});

struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string header(std::string const& name) const;
};

// Splits one answer (status line, headers, body) out of what a server sent; none if malformed.
std::optional<Response> parse_response(std::string_view raw, bool head = false);

// One request on a connection of its own ("Connection: close"); none when nothing came back.
std::optional<Response> fetch(int port, std::string const& target,
                              std::vector<std::pair<std::string, std::string>> const& headers = {},
                              std::string const& method = "GET");

// A page's reload socket: the WebSocket at /.verdel/reload, read on a thread of its own. The
// server sends the build it serves at once and again after each rebuild.
class ReloadSocket {
public:
    explicit ReloadSocket(int port, std::string const& host = "127.0.0.1", std::string const& origin = {});
    ~ReloadSocket();
    ReloadSocket(ReloadSocket const&) = delete;
    ReloadSocket& operator=(ReloadSocket const&) = delete;

    // Whether the server took the upgrade.
    bool open() const { return m_fd >= 0; }
    // Waits until count builds arrived after the first (0: the socket told its first build).
    bool wait_for_builds(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds{5});
    std::size_t builds();
    std::string last();
    // Whether the server closed the socket (waits up to timeout).
    bool wait_for_close(std::chrono::milliseconds timeout);

private:
    int m_fd = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::string> m_messages;
    bool m_closed = false;
};

}  // namespace dev_test
