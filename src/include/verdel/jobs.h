// Work spread over threads with results taken in order. A pass produces one result per page on
// several threads and consumes them on the calling thread in page order, so what the consumer
// does (write a file, stop at a failure) happens exactly as in a single-threaded loop: the same
// order, the same first failure, nothing consumed after a failure.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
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
// With one job everything runs on the calling thread, one index at a time. What produce throws is
// thrown again on the calling thread when its index comes.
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

    std::size_t const window = 64 * jobs;
    std::vector<std::optional<Result<T>>> slots(window);  // index i waits in slot i % window
    std::vector<std::exception_ptr> thrown(window);  // what produce threw, for the caller's thread
    std::mutex mutex;
    // Each side is woken only when the other is known to wait, and only the one it waits for.
    std::condition_variable produced, consumed;
    std::size_t next = 0;  // the next index to start
    std::size_t limit = count;  // no index from here on is started
    std::size_t taken = 0;  // indices below this were consumed
    std::size_t awaited = count;  // the index the consumer waits for, if it waits
    std::size_t blocked = 0;  // producers waiting for room in the window
    // A wake-up costs more than most results take to make, so each side sleeps until there is
    // a batch: the consumer until the result it needs and the one jobs later are in (or the last
    // one there can be), producers until half the window is free.
    auto consumer_can_go = [&] {
        std::size_t const last = std::min({awaited + jobs, count, limit}) - 1;
        return slots[awaited % window].has_value() && (last <= awaited || slots[last % window].has_value());
    };

    auto work = [&](std::size_t worker) {
        while (true) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex);
                while (next < limit && next >= taken + window) {
                    ++blocked;
                    consumed.wait(lock);
                    --blocked;
                }
                if (next >= limit)
                    return;
                index = next++;
            }
            std::optional<Result<T>> value;
            std::exception_ptr exception;
            try {
                value.emplace(produce(index, worker));
            } catch (...) {
                exception = std::current_exception();
                value.emplace(std::unexpected(SiteError{}));
            }
            bool wake = false;
            {
                std::lock_guard lock(mutex);
                thrown[index % window] = std::move(exception);
                // A failure makes every later index moot; earlier ones still decide which is first.
                if (!*value && index < limit)
                    limit = index + 1;
                slots[index % window] = std::move(value);
                wake = awaited < count && consumer_can_go();
            }
            if (wake)
                produced.notify_one();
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
        threads.clear();
    };
    // The threads are joined however the loop ends, a throwing consume included.
    struct Joined {
        decltype(finish)& join;
        ~Joined() { join(); }
    } const joined{finish};
    for (std::size_t worker = 0; worker < jobs; ++worker)
        threads.emplace_back(work, worker);

    for (std::size_t i = 0; i < count; ++i) {
        std::optional<Result<T>> value;
        std::exception_ptr exception;
        bool wake = false;
        {
            std::unique_lock lock(mutex);
            if (!slots[i % window].has_value()) {
                awaited = i;
                produced.wait(lock, consumer_can_go);
                awaited = count;
            }
            value = std::move(slots[i % window]);
            slots[i % window].reset();
            exception = std::move(thrown[i % window]);
            taken = i + 1;
            wake = blocked > 0 && taken + window - std::min(next, taken + window) >= window / 2;
        }
        if (wake)
            consumed.notify_all();
        if (exception)
            std::rethrow_exception(exception);
        if (!*value)
            return std::unexpected(std::move(*value).error());
        TRY_VOID(consume(i, std::move(**value)));
    }
    return {};
}

}  // namespace verdel
