#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/value.h"

namespace errlog::cli {

// Rows read on a thread of their own and handed, a batch at a time, to the thread that writes
// them, so that reading a source and writing a destination keep two cores busy. The reading
// thread waits while a few batches wait to be written: little memory is held however many rows
// pass. Without a thread of its own, the rows are read as they are written, on one thread.
class ReadAhead {
public:
    // Starts read(*this) on the reading thread, or keeps it for drain(); it hands rows over
    // with push().
    ReadAhead(std::function<void(ReadAhead&)> read, bool onItsOwnThread);
    // Stops the reading thread, half-way if need be, and waits for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // For the reading function: hands the row over, and gives it back holding the buffers of a
    // row written before, to read the next one into.
    void push(engine::Row& row);
    // For the reading function: the writing side has given up, so reading on is of no use.
    bool stopped() const { return stopping_; }

    // Calls write for each row handed over, in order, until the reading function has returned;
    // rethrows what the reading function threw, maybe before the rows it handed over last are
    // written. write may take the row's values.
    void drain(const std::function<void(engine::Row&)>& write);

private:
    struct Batch {
        std::vector<engine::Row> rows;
        std::size_t count = 0;
    };
    struct Stopped {};

    void handOver();  // the batch being filled, to the writing side

    // Batches small enough that the rows are still in the caches when they are written.
    static constexpr std::size_t kBatches = 4;
    static constexpr std::size_t kBatchRows = 128;

    std::function<void(ReadAhead&)> read_;
    const std::function<void(engine::Row&)>* write_ = nullptr;  // while drain() reads inline
    // A ring: the reading thread fills batches_[filling_]; the handedOver_ batches from
    // batches_[writing_] on wait for the writing side or are being written.
    Batch batches_[kBatches];
    std::size_t filling_ = 0;
    std::size_t writing_ = 0;
    std::size_t handedOver_ = 0;
    bool readDone_ = false;
    std::exception_ptr readFailure_;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread reader_;
};

}  // namespace errlog::cli
