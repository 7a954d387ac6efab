/*
 * Picks the next numbered item for a worker and settles the thread count. The constructor sorts
 * the items by the caller's progress at which each becomes urgent; takenUpTo moves those reached
 * into a heap, and pick tries the awaited item, then the heap, then the rest in order.
 */
#include "writer/ordered_work.h"

namespace zbx {

unsigned workerThreads(unsigned asked) {
#if ZBX_WRITER_THREADS
    if (asked == 0) {
        unsigned cores = std::thread::hardware_concurrency();
        return cores ? cores : 1;
    }
    return asked;
#else
    (void)asked;
    return 1;
#endif
}

WorkOrder::WorkOrder(std::vector<uint64_t> weights, unsigned threads, size_t ahead, uint64_t budget)
    : weights_(std::move(weights)), ahead_(ahead), budget_(budget) {
    const size_t count = weights_.size();
    before_.assign(count + 1, 0);
    for (size_t i = 0; i < count; ++i) before_[i + 1] = before_[i] + weights_[i];
    urgentFrom_.resize(count);
    byUrgency_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t lead = uint64_t(std::max(threads, 1u)) * weights_[i];
        // With 4 threads, weight 10 and 100 before it, an item is urgent from 60 on. The minimum
        // stops the result from wrapping below 0.
        urgentFrom_[i] = before_[i] - std::min(before_[i], lead);
        byUrgency_[i] = i;
    }
    std::stable_sort(byUrgency_.begin(), byUrgency_.end(),
                     [this](size_t a, size_t b) { return urgentFrom_[a] < urgentFrom_[b]; });
    isStarted_.assign(count, false);
    takenUpTo(0);
}

void WorkOrder::markStarted(size_t index) {
    isStarted_[index] = true;
    ++started_;
    startedWeight_ += weights_[index];
}

size_t WorkOrder::pick() {
    const size_t count = weights_.size();
    // The caller waits for this one.
    if (taken_ < count && !isStarted_[taken_]) {
        markStarted(taken_);
        return taken_;
    }
    // The awaited item is started and counted here too, hence > and not >=.
    if (started_ - taken_ > ahead_) return none;
    while (!urgent_.empty()) {
        // Indexes are stored inverted so that the lowest comes first among equal weights.
        const size_t index = ~urgent_.top().second;
        urgent_.pop();
        if (isStarted_[index]) continue;
        markStarted(index);
        return index;
    }
    while (nextInOrder_ < count && isStarted_[nextInOrder_]) ++nextInOrder_;
    if (nextInOrder_ == count) return none;
    // With nothing outstanding, even an item above the whole budget may start.
    if (startedWeight_ + weights_[nextInOrder_] > budget_ && startedWeight_ != 0) return none;
    markStarted(nextInOrder_);
    return nextInOrder_;
}

void WorkOrder::takenUpTo(size_t index) {
    for (; taken_ < index; ++taken_) {
        if (!isStarted_[taken_]) markStarted(taken_);  // the caller packed it itself
        startedWeight_ -= weights_[taken_];
    }
    const uint64_t reached = before_[taken_];
    for (; nextUrgent_ < byUrgency_.size() && urgentFrom_[byUrgency_[nextUrgent_]] <= reached;
         ++nextUrgent_) {
        const size_t i = byUrgency_[nextUrgent_];
        if (!isStarted_[i]) urgent_.push({weights_[i], ~i});
    }
}

}  // namespace zbx
