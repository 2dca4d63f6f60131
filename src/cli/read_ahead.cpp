#include "cli/read_ahead.h"

#include <utility>

namespace errlog::cli {

ReadAhead::ReadAhead(std::function<void(ReadAhead&)> read, bool onItsOwnThread)
    : read_(std::move(read)) {
    if (!onItsOwnThread) return;
    reader_ = std::thread([this] {
        try {
            read_(*this);
            handOver();
        } catch (const Stopped&) {
        } catch (...) {
            const std::lock_guard lock(mutex_);
            readFailure_ = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        readDone_ = true;
        changed_.notify_all();
    });
}

ReadAhead::~ReadAhead() {
    if (!reader_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    reader_.join();
}

void ReadAhead::push(engine::Row& row) {
    if (write_) {
        (*write_)(row);
        return;
    }
    Batch& batch = batches_[filling_];
    if (batch.count == batch.rows.size()) batch.rows.emplace_back();
    std::swap(batch.rows[batch.count++], row);
    if (batch.count == kBatchRows) handOver();
}

void ReadAhead::handOver() {
    if (batches_[filling_].count == 0) return;
    std::unique_lock lock(mutex_);
    // The next batch to fill must not be one the writing side still holds.
    changed_.wait(lock, [this] { return stopping_ || handedOver_ + 1 < kBatches; });
    if (stopping_) throw Stopped{};
    ++handedOver_;
    filling_ = (filling_ + 1) % kBatches;
    batches_[filling_].count = 0;
    changed_.notify_all();
}

void ReadAhead::drain(const std::function<void(engine::Row&)>& write) {
    if (!reader_.joinable()) {
        write_ = &write;
        read_(*this);
        write_ = nullptr;
        return;
    }
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return handedOver_ > 0 || readDone_; });
            if (handedOver_ == 0) {
                if (readFailure_) std::rethrow_exception(readFailure_);
                return;
            }
        }
        Batch& batch = batches_[writing_];
        for (std::size_t i = 0; i < batch.count; ++i) write(batch.rows[i]);
        const std::lock_guard lock(mutex_);
        writing_ = (writing_ + 1) % kBatches;
        --handedOver_;
        changed_.notify_all();
    }
}

}  // namespace errlog::cli
