// Parallel work taken in order: which item starts when, and that every item
// is prepared once and consumed in order whatever the thread count.
#include "writer/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace zbx {
namespace {

// Checks a scheduler for work that is prepared in parallel but taken strictly in order. The
// WorkOrder tests play every role in one thread: pick() hands out the next item to start, and
// takenUpTo() tells how many results the caller has taken, which lets further items start. pickAll
// drains pick(), so a test sees everything that may start in the current state. The RunInOrder
// tests then put threads behind a prepare and a consume callback.
std::vector<size_t> pickAll(WorkOrder& order) {
    std::vector<size_t> picked;
    for (size_t i; (i = order.pick()) != WorkOrder::none;) picked.push_back(i);
    return picked;
}

TEST(WorkOrder, EvenItemsStartInOrderWithinTheLookAhead) {
    WorkOrder order(std::vector<uint64_t>(10, 100), 2, 3, 10000);
    // Item 0 is the caller's and does not count towards the look-ahead of 3, so four items start.
    // With two taken, item 2 is the caller's and the look-ahead reaches item 5.
    EXPECT_EQ(pickAll(order), (std::vector<size_t>{0, 1, 2, 3}));
    order.takenUpTo(2);
    EXPECT_EQ(pickAll(order), (std::vector<size_t>{4, 5}));
}

TEST(WorkOrder, AHeavyItemStartsWhenTheWorkBeforeItIsAsLongAsItself) {
    // 4 threads: item 20 (weight 100) is due when at most 400 lie between.
    std::vector<uint64_t> near(20, 1);
    near.push_back(100);
    WorkOrder first(near, 4, 64, 1000);
    EXPECT_EQ(first.pick(), 0u);
    EXPECT_EQ(first.pick(), 20u) << "heavy and due: before the items in order";
    EXPECT_EQ(first.pick(), 1u);

    std::vector<uint64_t> far(100, 10);
    far.push_back(20);  // 1,000 before it, due from 960 (item 96)
    WorkOrder second(far, 2, 1000, 100000);
    // An item is due once the weight before it is at most threads times its own, here 2 x 20 = 40.
    // With 95 taken, items 95 to 99 still weigh 50; with 96 taken they weigh 40.
    for (size_t taken = 0; taken < 96; ++taken) {
        second.takenUpTo(taken);
        ASSERT_NE(second.pick(), 100u) << "not due with " << taken << " taken";
    }
    second.takenUpTo(96);
    size_t i;
    while ((i = second.pick()) != WorkOrder::none && i != 100) {
    }
    EXPECT_EQ(i, 100u);
}

TEST(WorkOrder, ItemsInOrderStopAtTheWeightBudget) {
    WorkOrder order({100, 10, 10, 10, 10, 10}, 1, 10, 115);
    EXPECT_EQ(pickAll(order), (std::vector<size_t>{0, 1})) << "110 started, 120 would be too much";
    // Taking item 0 removes its 100 from the started weight. Item 1 leaves 10, and the last four
    // items bring that to 50, within 115.
    order.takenUpTo(1);
    EXPECT_EQ(pickAll(order), (std::vector<size_t>{2, 3, 4, 5}));
}

TEST(WorkOrder, TheCallersItemMayStartWhenTheLookAheadIsUsedUp) {
    WorkOrder order({1, 1, 50, 50}, 2, 1, 1000);
    EXPECT_EQ(pickAll(order), (std::vector<size_t>{0, 2}))
        << "the caller's item, then the heavier due item, lowest first";
    // Item 2 is started but not taken, so it fills the look-ahead of 1. Item 1 starts all the same
    // because the caller needs it next.
    order.takenUpTo(1);
    EXPECT_EQ(pickAll(order), (std::vector<size_t>{1}));
    order.takenUpTo(3);
    EXPECT_EQ(pickAll(order), (std::vector<size_t>{3}));
    EXPECT_TRUE(order.allStarted());
}

TEST(WorkOrder, EveryItemStartsOnceAndTheCallerNeverWaitsForNothing) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const size_t count = 1 + random() % 60;
        std::vector<uint64_t> weights(count);
        for (uint64_t& w : weights) w = random() % 4 == 0 ? random() % 100000 : random() % 100;
        const size_t ahead = 1 + random() % 8;
        // The budget can be 0 or less than a single weight. The caller's item has to start even
        // then, or the run could not finish.
        const uint64_t budget = random() % 50000;
        WorkOrder order(weights, 1 + random() % 8, ahead, budget);
        std::vector<int> starts(count, 0);
        std::vector<bool> done(count, false);
        std::vector<size_t> running;
        size_t taken = 0;
        while (taken < count) {
            // A random mix of starts, finishes and the caller taking results.
            const unsigned step = random() % 3;
            if (step == 0) {
                const size_t i = order.pick();
                if (i != WorkOrder::none) {
                    ASSERT_LT(i, count);
                    ++starts[i];
                    running.push_back(i);
                }
            } else if (step == 1 && !running.empty()) {
                const size_t k = random() % running.size();
                done[running[k]] = true;
                running.erase(running.begin() + long(k));
            } else if (done[taken]) {
                order.takenUpTo(++taken);
            }
            size_t inFlight = 0;
            for (size_t i = taken; i < count; ++i) inFlight += starts[i] != 0;
            // Counts items started and not yet taken, finished or not: the look-ahead plus one for
            // the caller's own.
            ASSERT_LE(inFlight, ahead + 1) << "round " << round;
            // An item stays in running from its start to its finish, so an empty list and an
            // unfinished caller's item mean that it has not started. The bound on taken must be
            // tested before done[taken], as the last take moves taken to count.
            if (running.empty() && taken < count && !done[taken]) {
                // Nothing is running: the caller's item must be startable.
                const size_t i = order.pick();
                ASSERT_EQ(i, taken) << "round " << round;
                ++starts[i];
                running.push_back(i);
            }
        }
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(starts[i], 1) << "round " << round;
    }
}

TEST(RunInOrder, EveryThreadCountConsumesEachItemOnceInOrder) {
    std::mt19937 random(3);
    std::vector<uint64_t> weights(300);
    for (uint64_t& w : weights) w = random() % 10 == 0 ? 1 + random() % 50000 : random() % 500;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        // Several workers may count at once, hence atomics. The plain consumed vector relies on
        // consume calls not overlapping.
        std::vector<std::atomic<int>> prepared(weights.size());
        std::vector<size_t> consumed;
        const bool ok = runInOrder<size_t>(
            weights, threads, 4, 20000,
            [&](size_t index, unsigned worker, size_t& result) {
                EXPECT_LT(worker, threads);
                ++prepared[index];
                result = index * 7;
            },
            [&](size_t index, size_t& result) {
                EXPECT_EQ(result, index * 7);
                consumed.push_back(index);
                return true;
            },
            [] {});
        EXPECT_TRUE(ok);
        ASSERT_EQ(consumed.size(), weights.size()) << threads << " threads";
        for (size_t i = 0; i < consumed.size(); ++i) {
            EXPECT_EQ(consumed[i], i);
            EXPECT_EQ(prepared[i].load(), 1) << "item " << i << ", " << threads << " threads";
        }
    }
}

TEST(RunInOrder, AConsumerThatFailsStopsTheWork) {
    size_t consumed = 0;
    const bool ok = runInOrder<int>(
        std::vector<uint64_t>(1000, 1), 4, 8, 100, [](size_t, unsigned, int&) {},
        [&](size_t index, int&) {
            ++consumed;
            // Items 0 to 9 are accepted and item 10 is refused, which makes 11 calls; none may
            // follow the refusal.
            return index < 10;
        },
        [] {});
    EXPECT_FALSE(ok);
    EXPECT_EQ(consumed, 11u);
}

TEST(RunInOrder, AHeavyLastItemStartsBeforeTheFirstIsDone) {
    // In plain order the heavy item would wait for the 40 before it; here it
    // starts while the first is still being prepared.
    std::vector<uint64_t> weights(40, 1);
    // Due at once, since 40 is below 4 x 1000, although it lies beyond 8 positions and outweighs
    // the budget of 100.
    weights.push_back(1000);
    std::mutex m;
    std::condition_variable heavyStarted;
    bool started = false, sawHeavyFirst = false;
    const bool ok = runInOrder<int>(
        weights, 4, 8, 100,
        [&](size_t index, unsigned, int&) {
            std::unique_lock<std::mutex> lock(m);
            if (index == 40) {
                started = true;
                heavyStarted.notify_all();
            } else if (index == 0) {
                // Waiting releases m, so the thread with item 40 can get in. The predicate covers
                // item 40 having started first, and the time limit turns a wrong order into a
                // failed check instead of a hang.
                sawHeavyFirst =
                    heavyStarted.wait_for(lock, std::chrono::seconds(5), [&] { return started; });
            }
        },
        [](size_t, int&) { return true; }, [] {});
    EXPECT_TRUE(ok);
    EXPECT_TRUE(sawHeavyFirst);
}

}  // namespace
}  // namespace zbx
