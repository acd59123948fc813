/*
 * Formats reconstructed positions as fixed-width text and writes them to a coordinate file and a
 * set of companion files. A CoordinateSet takes its companions first, opens every file and writes
 * the headers at the first row or at commit, then passes each row to the coordinate stream and to
 * the companions, each paired by index with its own stream. Large batches are formatted in
 * parallel into strings and written out in row order. Commit hands over all the files in one call,
 * with a provenance sidecar when there is provenance.
 */
#include "reconstruction/coordinate_file.h"

#include <algorithm>
#include <cmath>

#include "reconstruction/velocity_file.h"
#include "util/format.h"
#include "util/parallel_for.h"

namespace rpt::reconstruction {
namespace {

// printf("%2d %s %2d %s %2d %s %3d %8d %s %3d ", ..., ":", ...).
void AppendTime(std::string& out, const SampleTime& t) {
  AppendInt(out, t.hour, 2);
  out += " : ";
  AppendInt(out, t.minute, 2);
  out += " : ";
  AppendInt(out, t.second, 2);
  out += " : ";
  AppendInt(out, t.millisecond, 3);
  out += ' ';
  AppendInt(out, t.interval_s, 8);
  out += " : ";
  AppendInt(out, t.interval_ms, 3);
  out += ' ';
}

// A line formatted into a buffer reused from row to row, then written whole;
// a failed write shows in the stream's error state, which Commit checks.
template <typename Append>
void WriteLine(std::FILE* f, Append&& append) {
  // Each thread has its own buffer, so lines formatted on different threads cannot mix.
  thread_local std::string line;
  line.clear();
  append(line);
  std::fwrite(line.data(), 1, line.size(), f);
}

class Uncertainty : public Companion {
 public:
  using Companion::Companion;
  void WriteHeader(std::FILE* f) const override {
    std::fprintf(f, "%10s%26s%14s%10s%10s%10s%10s%10s%6s%7s\n\n", "Time", "Sampling Time", "SX",
                 "SY", "SZ", "RXY", "RXZ", "RYZ", "Flag", "Reason");
  }
  void WriteRow(std::FILE* f, const CoordinateRow& row) const override {
    WriteLine(f, [&](std::string& out) { AppendUncertaintyRecord(out, row); });
  }
  bool CanAppend() const override { return true; }
  void AppendRow(std::string& out, const CoordinateRow& row) const override {
    AppendUncertaintyRecord(out, row);
  }
};

class Velocity : public Companion {
 public:
  using Companion::Companion;
  void WriteHeader(std::FILE* f) const override { WriteVelocityHeader(f); }
  void WriteRow(std::FILE* f, const CoordinateRow& row) const override {
    // Without both a fit and a velocity, zeros stand in for the values and sigmas, and the last
    // argument of WriteVelocityValues is true to mark them as unknown.
    const bool known = row.fitted && row.has_velocity;
    const double zero[3] = {0, 0, 0};
    // The time has to go out before the values, which follow it on the same stream.
    WriteLine(f, [&](std::string& out) { AppendTime(out, row.time); });
    WriteVelocityValues(f, known ? row.velocity.data() : zero,
                        known ? row.velocity_sigma.data() : zero, !known);
  }
};

class Video : public Companion {
 public:
  using Companion::Companion;
  void WriteHeader(std::FILE*) const override {}
  void WriteRow(std::FILE* f, const CoordinateRow& row) const override {
    WriteLine(f, [&](std::string& out) { AppendVideoRecord(out, row); });
  }
  bool CanAppend() const override { return true; }
  void AppendRow(std::string& out, const CoordinateRow& row) const override {
    AppendVideoRecord(out, row);
  }
};

class Empty : public Companion {
 public:
  using Companion::Companion;
  void WriteHeader(std::FILE*) const override {}
  void WriteRow(std::FILE*, const CoordinateRow&) const override {}
  bool CanAppend() const override { return true; }
};

}  // namespace

void AppendCoordinateRecord(std::string& out, const CoordinateRow& row) {
  AppendTime(out, row.time);
  AppendFixed(out, row.x, 18, 5, true);
  out += ' ';
  AppendFixed(out, row.y, 9, 5, true);
  out += ' ';
  AppendFixed(out, row.z, 9, 5, true);
  out += " \n";
}

// The covariance is a 3x3 matrix in nine consecutive elements: 0, 4 and 8 are the variances, 1, 2
// and 5 the xy, xz and yz terms. Sigmas are the square roots, and correlations divide by two
// sigmas: variances 4e-6 and 9e-6 give 0.002 and 0.003, so a covariance of 3e-6 prints as 0.5. A
// row without a fit keeps the zeros and is told apart by its flag of 1.
void AppendUncertaintyRecord(std::string& out, const CoordinateRow& row) {
  double sx = 0, sy = 0, sz = 0, rxy = 0, rxz = 0, ryz = 0;
  if (row.fitted) {
    const auto& c = row.covariance;
    sx = std::sqrt(c[0]);
    sy = std::sqrt(c[4]);
    sz = std::sqrt(c[8]);
    rxy = c[1] / (sx * sy);
    rxz = c[2] / (sx * sz);
    ryz = c[5] / (sy * sz);
  }
  AppendTime(out, row.time);
  AppendFixed(out, sx, 14, 6);
  out += ' ';
  AppendFixed(out, sy, 9, 6);
  out += ' ';
  AppendFixed(out, sz, 9, 6);
  out += ' ';
  AppendFixed(out, rxy, 9, 5, true);
  out += ' ';
  AppendFixed(out, rxz, 9, 5, true);
  out += ' ';
  AppendFixed(out, ryz, 9, 5, true);
  out += ' ';
  AppendInt(out, row.fitted ? 0 : 1, 5);
  out += ' ';
  // Why the counts do not back the position (bits; 0 for a sound fit); a
  // sample that kept the previous position always has the "no fit" bit.
  AppendInt(out, row.fitted ? row.reasons : (row.reasons | 1), 6);
  out += " \n";
}

// Time is one number in seconds here: an interval of 12 s and 50 ms becomes 12.050.
void AppendVideoRecord(std::string& out, const CoordinateRow& row) {
  AppendFixed(out, row.time.interval_s + row.time.interval_ms / 1000.0, 9, 3);
  out += ' ';
  AppendFixed(out, row.x, 9, 5, true);
  out += ' ';
  AppendFixed(out, row.y, 9, 5, true);
  out += ' ';
  AppendFixed(out, row.z, 9, 5, true);
  out += " \n";
}

std::string CompanionFileName(const std::string& coordinate_path, const std::string& suffix) {
  std::string base = coordinate_path;
  // The size test comes first because size() - 4 would wrap around on a shorter name. "run.txt"
  // with "_Uncertainty.txt" gives "run_Uncertainty.txt"; a name with another ending, ".TXT"
  // included, keeps it and gets the suffix appended.
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".txt") == 0)
    base.resize(base.size() - 4);
  return base + suffix;
}

std::unique_ptr<Companion> UncertaintyCompanion(const std::string& coordinate_path) {
  return std::make_unique<Uncertainty>(CompanionFileName(coordinate_path, "_Uncertainty.txt"));
}

std::unique_ptr<Companion> VelocityCompanion(const std::string& coordinate_path) {
  return std::make_unique<Velocity>(VelocityFileName(coordinate_path));
}

std::unique_ptr<Companion> VideoCompanion(const std::string& video_path) {
  return std::make_unique<Video>(video_path);
}

std::unique_ptr<Companion> EmptyCompanion(const std::string& path) {
  return std::make_unique<Empty>(path);
}

CoordinateSet::CoordinateSet(const std::string& coordinate_path)
    : coordinate_path_(coordinate_path) {}

CoordinateSet::~CoordinateSet() = default;

// Takes ownership. Companions must be added before the first row or Commit: Open creates one
// stream for each companion present, and later loops index both lists together.
void CoordinateSet::AddCompanion(std::unique_ptr<Companion> companion) {
  companions_.push_back(std::move(companion));
}

void CoordinateSet::Open() {
  coordinates_ = std::make_unique<AtomicFile>(coordinate_path_);
  std::fprintf(coordinates_->get(), "%10s%26s%14s%10s%10s\n\n", "Time", "Sampling Time", "X", "Y",
               "Z");
  for (const auto& c : companions_) {
    files_.push_back(std::make_unique<AtomicFile>(c->path()));
    c->WriteHeader(files_.back()->get());
  }
}

void CoordinateSet::Add(const CoordinateRow& row) {
  if (!coordinates_) Open();
  WriteLine(coordinates_->get(), [&](std::string& out) { AppendCoordinateRecord(out, row); });
  for (size_t i = 0; i < companions_.size(); ++i) companions_[i]->WriteRow(files_[i]->get(), row);
}

void CoordinateSet::AddRows(const std::vector<CoordinateRow>& rows) {
  if (!coordinates_) Open();
  constexpr std::size_t kPartRows = 4096;
  // Below 8192 rows there would be fewer than two full parts, so the rows take the plain path.
  if (rows.size() < 2 * kPartRows) {
    for (const CoordinateRow& row : rows) Add(row);
    return;
  }
  // Rounds up so that a short last part is kept: 10000 rows give 3 parts, the last with 1808 rows.
  const std::size_t parts = (rows.size() + kPartRows - 1) / kPartRows;
  const std::size_t files = 1 + companions_.size();
  // texts[part * files + file]: the coordinate lines, then each companion's.
  std::vector<std::string> texts(parts * files);
  // The string table has its full size before the loop starts and each part writes only to its own
  // slots, so the workers need no lock. AppendRow is called on the same companion from several
  // threads at once, so an implementation must not change shared state.
  ParallelFor(static_cast<int>(parts), ParallelOptions{}, [&](int part) {
    const std::size_t begin = part * kPartRows, end = std::min(rows.size(), begin + kPartRows);
    std::string& coordinates = texts[part * files];
    // A coordinate line is 74 characters at its nominal widths (34 for the time, 40 for the
    // positions), so 80 per row avoids regrowth.
    coordinates.reserve((end - begin) * 80);
    for (std::size_t k = begin; k < end; ++k) AppendCoordinateRecord(coordinates, rows[k]);
    for (std::size_t c = 0; c < companions_.size(); ++c) {
      if (!companions_[c]->CanAppend()) continue;
      std::string& text = texts[part * files + 1 + c];
      for (std::size_t k = begin; k < end; ++k) companions_[c]->AppendRow(text, rows[k]);
    }
  });
  // A failed write shows in the stream's error state, which Commit checks.
  for (std::size_t part = 0; part < parts; ++part) {
    // Writing starts only after all parts are formatted and goes by part number, so the row order
    // does not depend on which worker finished first.
    const std::string& coordinates = texts[part * files];
    std::fwrite(coordinates.data(), 1, coordinates.size(), coordinates_->get());
  }
  for (std::size_t c = 0; c < companions_.size(); ++c) {
    std::FILE* f = files_[c]->get();
    if (companions_[c]->CanAppend()) {
      for (std::size_t part = 0; part < parts; ++part) {
        const std::string& text = texts[part * files + 1 + c];
        std::fwrite(text.data(), 1, text.size(), f);
      }
    } else {
      // A companion that cannot append gets its rows one by one on the calling thread, in the same
      // order.
      for (const CoordinateRow& row : rows) companions_[c]->WriteRow(f, row);
    }
  }
  // The disk starts on the batch while the next one is formed.
  coordinates_->StartWriteback();
  for (const auto& file : files_) file->StartWriteback();
}

void CoordinateSet::Commit() {
  // With no rows added, this still produces the files with their headers.
  if (!coordinates_) Open();
  std::vector<AtomicFile*> all{coordinates_.get()};
  for (const auto& f : files_) all.push_back(f.get());
  // Declared outside the block because the list holds raw pointers: the sidecar must live until
  // CommitAll returns.
  std::unique_ptr<AtomicFile> sidecar;
  if (!provenance_.empty()) {
    sidecar = std::make_unique<AtomicFile>(rpt::ProvenancePath(coordinate_path_));
    std::fputs(rpt::ProvenanceJson(provenance_).c_str(), sidecar->get());
    all.push_back(sidecar.get());
  }
  CommitAll(all);
}

}  // namespace rpt::reconstruction
