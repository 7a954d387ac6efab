// Work on numbered items by several threads, with the results taken in
// order of number by the calling thread: an archive's entries are packed in
// parallel and written in input order, so the bytes do not depend on the
// thread count. A toolchain without threads runs everything on the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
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

// prepare(index, worker, result) runs on one of `threads` workers (worker
// numbers 0 .. threads - 1, each used by one thread at a time); at most
// `ahead` items are prepared beyond the one consume(index, result) waits
// for. consume runs on the caller in order and stops everything by returning
// false; idle() is called on the caller every 100 ms while it waits.
template <class Result, class Prepare, class Consume, class Idle>
bool runInOrder(size_t count, unsigned threads, size_t ahead, Prepare prepare, Consume consume,
                Idle idle) {
#if ZBX_WRITER_THREADS
    if (threads > 1 && count > 1) {
        std::mutex m;
        std::condition_variable changed;
        std::vector<std::unique_ptr<Result>> results(count);
        size_t next = 0, taken = 0;
        bool stop = false;
        auto work = [&](unsigned worker) {
            for (;;) {
                size_t index;
                {
                    std::unique_lock<std::mutex> lock(m);
                    changed.wait(lock,
                                 [&] { return stop || next >= count || next < taken + ahead; });
                    if (stop || next >= count) return;
                    index = next++;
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
                    next = index + 1;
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
                taken = index + 1;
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
    (void)ahead;
    (void)idle;
    for (size_t index = 0; index < count; ++index) {
        Result result;
        prepare(index, 0u, result);
        if (!consume(index, result)) return false;
    }
    return true;
}

}  // namespace zbx
