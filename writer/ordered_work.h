// Work on numbered items by several threads, with the results taken in
// order of number by the calling thread: an archive's entries are packed in
// parallel and written in input order, so the bytes do not depend on the
// thread count. A toolchain without threads runs everything on the caller.
// Items mostly start in order; a heavy one starts early enough that it is
// done about when the caller reaches it, so one large entry does not keep
// the caller waiting while the other threads have run out of work.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <queue>
#include <utility>
#include <vector>

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define ZBX_WRITER_THREADS 0
#else
#define ZBX_WRITER_THREADS 1
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace zbx {

// The threads `asked` means: 0 is one per processor; 1 without threads.
unsigned workerThreads(unsigned asked);

// Which item a worker starts next. The item the caller waits for may always
// start; besides it at most `ahead` items are started and not yet taken. An
// item of weight w (its input bytes) is urgent once the items between the
// caller and it weigh at most threads x w: as long as the threads need for
// that work, the item needs alone. Urgent items start first, the heaviest
// of them first; the others start in order while the started items not yet
// taken weigh at most `budget`. Not thread-safe: the caller holds its lock.
class WorkOrder {
  public:
    WorkOrder(std::vector<uint64_t> weights, unsigned threads, size_t ahead, uint64_t budget);

    // The item to start, or `none` when nothing may start now.
    size_t pick();
    // The caller has taken every item before `index`.
    void takenUpTo(size_t index);
    bool allStarted() const { return started_ == weights_.size(); }
    static constexpr size_t none = ~size_t(0);

  private:
    void markStarted(size_t index);

    std::vector<uint64_t> weights_;
    std::vector<uint64_t> before_;      // weight of the items before each
    std::vector<size_t> byUrgency_;     // items in order of when they get urgent
    std::vector<uint64_t> urgentFrom_;  // before_ of the caller's item that makes them urgent
    std::vector<bool> isStarted_;
    std::priority_queue<std::pair<uint64_t, size_t>> urgent_;  // heaviest, then first
    size_t nextUrgent_ = 0;                                    // into byUrgency_
    size_t nextInOrder_ = 0;  // lowest item that may not have started
    size_t taken_ = 0;
    size_t started_ = 0;
    uint64_t startedWeight_ = 0;  // of the items started and not taken
    size_t ahead_;
    uint64_t budget_;
};

// prepare(index, worker, result) runs on one of `threads` workers (worker
// numbers 0 .. threads - 1, each used by one thread at a time); at most
// `ahead` items, weighing at most `budget` unless urgent, are prepared
// beyond the one consume(index, result) waits for. weights[index] is the
// item's work (bytes to pack): heavy items start early (see WorkOrder).
// consume runs on the caller in order and stops
// everything by returning false; idle() is called on the caller every
// 100 ms while it waits.
template <class Result, class Prepare, class Consume, class Idle>
bool runInOrder(std::vector<uint64_t> weights, unsigned threads, size_t ahead, uint64_t budget,
                Prepare prepare, Consume consume, Idle idle) {
    const size_t count = weights.size();
#if ZBX_WRITER_THREADS
    if (threads > 1 && count > 1) {
        std::mutex m;
        std::condition_variable changed;
        std::vector<std::unique_ptr<Result>> results(count);
        WorkOrder order(std::move(weights), threads, ahead, budget);
        bool stop = false;
        auto work = [&](unsigned worker) {
            for (;;) {
                size_t index = order.none;
                {
                    std::unique_lock<std::mutex> lock(m);
                    changed.wait(lock, [&] {
                        return stop || order.allStarted() || (index = order.pick()) != order.none;
                    });
                    if (stop || index == order.none) return;
                }
                auto result = std::make_unique<Result>();
                prepare(index, worker, *result);
                {
                    std::lock_guard<std::mutex> lock(m);
                    results[index] = std::move(result);
                }
                changed.notify_all();
            }
        };
        std::vector<std::thread> pool;
        try {
            for (unsigned w = 0; w < threads; ++w) pool.emplace_back(work, w);
        } catch (const std::system_error&) {
            // Fewer threads than asked; none at all is handled below.
        }
        bool ok = true;
        for (size_t index = 0; index < count && ok; ++index) {
            std::unique_ptr<Result> result;
            {
                std::unique_lock<std::mutex> lock(m);
                if (pool.empty() && !results[index]) {
                    // No worker could start: the caller packs the item itself.
                    lock.unlock();
                    result = std::make_unique<Result>();
                    prepare(index, 0u, *result);
                    lock.lock();
                }
                while (!result && !results[index]) {
                    changed.wait_for(lock, std::chrono::milliseconds(100));
                    lock.unlock();
                    idle();
                    lock.lock();
                }
                if (!result) result = std::move(results[index]);
                order.takenUpTo(index + 1);
            }
            changed.notify_all();
            ok = consume(index, *result);
        }
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : pool) t.join();
        return ok;
    }
#endif
    (void)threads;
    (void)ahead;
    (void)budget;
    (void)idle;
    for (size_t index = 0; index < count; ++index) {
        Result result;
        prepare(index, 0u, result);
        if (!consume(index, result)) return false;
    }
    return true;
}

}  // namespace zbx
