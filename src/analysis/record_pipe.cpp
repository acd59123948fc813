/*
 * Moves records from a reading thread to the caller through three reused blocks. The helper takes
 * a block from free_, fills it and queues it in full_; the caller takes it from there and gives it
 * back at its next call. The mutex guards the queues and stop_, while a block's contents belong to
 * the side that took it out.
 */
#include "analysis/record_pipe.h"

namespace rpt::analysis {

namespace {
constexpr int kBlocks = 3;  // one being parsed, one waiting, one in use
}

RecordPipe::RecordPipe(const std::string& path)
    : reader_(std::make_unique<CoordinateReader>(path)) {
  reader_->SkipHeader();
  for (int k = 0; k < kBlocks; ++k) {
    storage_.push_back(std::make_unique<Block>());
    storage_.back()->records.reserve(kBlockRecords);
    free_.push_back(storage_.back().get());
  }
  // Started last, since Produce needs the reader and the free blocks at once.
  helper_ = std::thread([this] { Produce(); });
}

RecordPipe::~RecordPipe() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  helper_.join();
}

void RecordPipe::Produce() {
  for (;;) {
    Block* block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
      if (stop_) return;
      block = free_.front();
      free_.pop_front();
    }
    block->records.clear();
    block->last = false;
    block->error = nullptr;
    try {
      CoordinateRecord record;
      while (block->records.size() < kBlockRecords) {
        if (!reader_->Next(&record)) {
          block->last = true;
          break;
        }
        block->records.push_back(record);
      }
    } catch (...) {
      block->error = std::current_exception();
      // An error also ends the stream, so the helper stops and Next knows that no block follows.
      block->last = true;
    }
    block->fraction = reader_->Fraction();
    // Copied before the push, because the caller may take and recycle the block straight after it.
    const bool last = block->last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(block);
    }
    changed_.notify_all();
    if (last) return;
  }
}

const std::vector<CoordinateRecord>* RecordPipe::Next() {
  for (;;) {
    if (finished_) {
      if (in_hand_ != nullptr && in_hand_->error) {
        std::exception_ptr error = in_hand_->error;
        // Cleared so that the error is raised once and later calls return nullptr.
        in_hand_->error = nullptr;
        std::rethrow_exception(error);
      }
      return nullptr;
    }
    Block* block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (in_hand_ != nullptr) {
        free_.push_back(in_hand_);
        in_hand_ = nullptr;
        changed_.notify_all();
      }
      changed_.wait(lock, [this] { return !full_.empty(); });
      block = full_.front();
      full_.pop_front();
    }
    in_hand_ = block;
    fraction_ = block->fraction;
    finished_ = block->last;
    // Only a last block can be empty; the next turn of the loop then ends or rethrows.
    if (!block->records.empty()) return &block->records;
  }
}

}  // namespace rpt::analysis
