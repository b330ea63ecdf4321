// Work spread over threads with results taken in order. A pass produces one result per page on
// several threads and consumes them on the calling thread in page order, so what the consumer
// does (write a file, stop at a failure) happens exactly as in a single-threaded loop: the same
// order, the same first failure, nothing consumed after a failure.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "verdel/site_error.h"

namespace verdel {

// Threads a pass runs on: VERDEL_JOBS when it is a positive number, else the cores this process
// may run on (its CPU affinity, so `taskset` counts).
[[nodiscard]] std::size_t job_count();

// Runs produce(index, worker) for every index below count on up to jobs threads (worker is below
// jobs, so per-thread state can be kept in a vector), and consume(index, value) on the calling
// thread for each result in index order. The first failure in index order, of either, is
// returned: consume is never called for that index or any later one, and no index after it is
// started once it is known. Producers run at most a window of indices ahead of the consumer.
// With one job everything runs on the calling thread, one index at a time.
template <typename T, typename Produce, typename Consume>
[[nodiscard]] Result<void> run_in_order(std::size_t count, std::size_t jobs, Produce&& produce, Consume&& consume)
{
    if (jobs > count)
        jobs = count;
    if (jobs <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            Result<T> value = produce(i, std::size_t{0});
            if (!value)
                return std::unexpected(std::move(value).error());
            TRY_VOID(consume(i, std::move(*value)));
        }
        return {};
    }

    std::size_t const window = 16 * jobs;
    std::vector<std::optional<Result<T>>> slots(window);  // index i waits in slot i % window
    std::mutex mutex;
    std::condition_variable produced, consumed;
    std::size_t next = 0;  // the next index to start
    std::size_t limit = count;  // no index from here on is started
    std::size_t taken = 0;  // indices below this were consumed

    auto work = [&](std::size_t worker) {
        while (true) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex);
                consumed.wait(lock, [&] { return next >= limit || next < taken + window; });
                if (next >= limit)
                    return;
                index = next++;
            }
            Result<T> value = produce(index, worker);
            {
                std::lock_guard lock(mutex);
                // A failure makes every later index moot; earlier ones still decide which is first.
                if (!value && index < limit)
                    limit = index + 1;
                slots[index % window].emplace(std::move(value));
            }
            produced.notify_all();
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(jobs);
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            limit = 0;
        }
        consumed.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    };
    for (std::size_t worker = 0; worker < jobs; ++worker)
        threads.emplace_back(work, worker);

    for (std::size_t i = 0; i < count; ++i) {
        std::optional<Result<T>> value;
        {
            std::unique_lock lock(mutex);
            produced.wait(lock, [&] { return slots[i % window].has_value(); });
            value = std::move(slots[i % window]);
            slots[i % window].reset();
            taken = i + 1;
        }
        consumed.notify_all();
        if (!*value) {
            finish();
            return std::unexpected(std::move(*value).error());
        }
        if (auto done = consume(i, std::move(**value)); !done) {
            finish();
            return done;
        }
    }
    finish();
    return {};
}

}  // namespace verdel
