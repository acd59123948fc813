#pragma once
// Reads coordinate records on a helper thread, a block at a time, while the
// caller forms and routes the samples of the previous block: parsing, the
// larger half of a pass, then overlaps the rest. The records come out in file
// order, exactly as CoordinateReader gives them; a read error is raised by
// Next() after every record before it has been handed out, so the caller sees
// the same sequence as with the plain reader.

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/coordinate_reader.h"

namespace rpt::analysis {

class RecordPipe {
 public:
  static constexpr std::size_t kBlockRecords = 8192;

  // Opens the file and skips its header on the calling thread (so those
  // errors are thrown here), then starts the helper.
  explicit RecordPipe(const std::string& path);
  // Stops the helper (it finishes at most the block in hand) and joins it.
  ~RecordPipe();
  RecordPipe(const RecordPipe&) = delete;
  RecordPipe& operator=(const RecordPipe&) = delete;

  // The next block of records in file order (never empty), or nullptr at the
  // end of the file. Valid until the next call. Rethrows a read error.
  const std::vector<CoordinateRecord>* Next();
  // Fraction of the file behind the block last returned.
  double Fraction() const { return fraction_; }

 private:
  struct Block {
    std::vector<CoordinateRecord> records;
    double fraction = 0;
    bool last = false;
    std::exception_ptr error;
  };
  void Produce();

  std::unique_ptr<CoordinateReader> reader_;
  std::vector<std::unique_ptr<Block>> storage_;
  std::deque<Block*> free_, full_;
  Block* in_hand_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool finished_ = false;
  double fraction_ = 0;
  std::thread helper_;
};

}  // namespace rpt::analysis
