// Runs verdel-dev for the tests: to completion, or as a server that is read line by line and
// always ended (SIGTERM, then SIGKILL) when the test is done with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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

}  // namespace dev_test
