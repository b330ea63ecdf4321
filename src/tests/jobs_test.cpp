/*
 * Checks that run_in_order hands results to its consumer in index order for any tried number of
 * jobs, and stops with the same error as a serial run. The helper run builds a produce and consume
 * pair that can each fail at a chosen index, and its one job outcome is the reference for larger
 * job counts. Separate tests cover an exception thrown by a producer and how job_count treats
 * VERDEL_JOBS.
 */
#include "verdel/jobs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using verdel::Result;

// Runs count indices where produce fails at produce_fails and consume at consume_fails (count for
// none); returns the consumed indices and the error text.
struct Outcome {
    std::vector<std::size_t> consumed;
    std::string error;
};

Outcome run(std::size_t count, std::size_t jobs, std::size_t produce_fails, std::size_t consume_fails,
            std::uint32_t seed)
{
    Outcome outcome;
    auto produce = [&](std::size_t index, std::size_t worker) -> Result<std::string> {
        EXPECT_LT(worker, jobs);
        // Uneven work, so results arrive out of order.
        std::minstd_rand random(seed + static_cast<std::uint32_t>(index));
        // The volatile counter keeps the compiler from dropping a loop that has no other effect.
        volatile unsigned spin = random() % 20000;
        while (spin > 0)
            spin = spin - 1;
        if (index == produce_fails)
            return std::unexpected(verdel::make_error(verdel::SourceKind::Project, "page " + std::to_string(index)));
        return std::to_string(index);
    };
    auto consume = [&](std::size_t index, std::string value) -> Result<void> {
        EXPECT_EQ(value, std::to_string(index));
        if (index == consume_fails)
            return std::unexpected(verdel::make_error(verdel::SourceKind::Project, "write " + std::to_string(index)));
        // This append takes no lock, so it relies on run_in_order not calling consume from two
        // threads at once.
        outcome.consumed.push_back(index);
        return {};
    };
    auto result = verdel::run_in_order<std::string>(count, jobs, produce, consume);
    if (!result)
        outcome.error = result.error().message;
    return outcome;
}

TEST(Jobs, ResultsAreTakenInOrderAndTheFirstFailureWins)
{
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        std::size_t const count = random() % 300;
        // An index equal to count is never reached and so means no failure. The modulus count + 1
        // also stays valid when count is 0.
        std::size_t const produce_fails = random() % 3 == 0 ? count : random() % (count + 1);
        std::size_t const consume_fails = random() % 3 == 0 ? count : random() % (count + 1);
        std::uint32_t const seed = static_cast<std::uint32_t>(random());
        Outcome const serial = run(count, 1, produce_fails, consume_fails, seed);
        for (std::size_t jobs : {2, 3, 8, 64}) {
            SCOPED_TRACE("count " + std::to_string(count) + ", jobs " + std::to_string(jobs) + ", produce fails at "
                         + std::to_string(produce_fails) + ", consume at " + std::to_string(consume_fails));
            Outcome const parallel = run(count, jobs, produce_fails, consume_fails, seed);
            EXPECT_EQ(parallel.consumed, serial.consumed);
            EXPECT_EQ(parallel.error, serial.error);
        }
        // With count 10, produce failing at 4 and consume at 7, indices 0 to 3 are consumed and
        // the error is "page 4".
        std::size_t const first = std::min(produce_fails, consume_fails);
        ASSERT_EQ(serial.consumed.size(), first);
        if (first < count) {
            // On a tie the producer's error wins, because a value must exist before it can be
            // consumed.
            EXPECT_EQ(serial.error, (produce_fails <= consume_fails ? "page " : "write ") + std::to_string(first));
        }
    }
}

TEST(Jobs, WhatAProducerThrowsReachesTheCaller)
{
    for (std::size_t jobs : {1, 4}) {
        std::vector<std::size_t> consumed;
        auto produce = [](std::size_t index, std::size_t) -> Result<std::size_t> {
            if (index == 37)
                throw std::bad_alloc();
            return index;
        };
        auto consume = [&](std::size_t index, std::size_t) -> Result<void> {
            consumed.push_back(index);
            return {};
        };
        // Indices 0 to 36 must still reach the consumer before the exception does, which makes 37.
        EXPECT_THROW((void)verdel::run_in_order<std::size_t>(100, jobs, produce, consume), std::bad_alloc);
        EXPECT_EQ(consumed.size(), 37u) << "jobs " << jobs;
    }
}

TEST(Jobs, CountComesFromTheEnvironmentOrTheCores)
{
    char const* before = std::getenv("VERDEL_JOBS");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the
    // pointer is only tested for null.
    std::string const saved = before ? before : "";
    ::setenv("VERDEL_JOBS", "3", 1);
    EXPECT_EQ(verdel::job_count(), 3u);
    ::setenv("VERDEL_JOBS", "1", 1);
    EXPECT_EQ(verdel::job_count(), 1u);
    // The fallback differs by machine, so only the lower bound is checked here. The "zz" case
    // below compares it with the unset value.
    for (char const* ignored : {"0", "-2", "x", "", "4 "}) {
        ::setenv("VERDEL_JOBS", ignored, 1);
        EXPECT_GE(verdel::job_count(), 1u) << ignored;
    }
    ::unsetenv("VERDEL_JOBS");
    std::size_t const cores = verdel::job_count();
    EXPECT_GE(cores, 1u);
    ::setenv("VERDEL_JOBS", "zz", 1);
    EXPECT_EQ(verdel::job_count(), cores);
    if (before)
        ::setenv("VERDEL_JOBS", saved.c_str(), 1);
    else
        ::unsetenv("VERDEL_JOBS");
}

}  // namespace
