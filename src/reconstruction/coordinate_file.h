#pragma once
// The one writer of coordinate files and their companions. Every method
// writes its positions through a CoordinateSet, so the coordinate format
// (documented with the analysis that reads it) has one definition:
//   header  "%10s%26s%14s%10s%10s\n\n" with "Time", "Sampling Time", "X", "Y", "Z"
//   record  "%2d %s %2d %s %2d %s %3d %8d %s %3d %+18.5f %+9.5f %+9.5f \n"
//           hour, minute, second, millisecond of the sample's stamp, the
//           interval since the previous sample (seconds and milliseconds),
//           and x, y, z in metres.
// A companion is a further file written record for record beside it (the
// likelihood's "_Uncertainty.txt", the CARPT list "Video.txt"): a class with
// a header and a line, added to the set by the method that writes it. All
// files go through temporaries and are replaced together by Commit(), so a
// failure leaves every earlier file as it was. The provenance sidecar
// "<name>.provenance.json" is one more member of that set.

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "util/atomic_file.h"
#include "util/provenance.h"

namespace rpt::reconstruction {

// A sample's time fields as the coordinate file carries them.
struct SampleTime {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int interval_s = 0, interval_ms = 0;  // since the previous sample
};

// One written position and what companions may say about it.
struct CoordinateRow {
  SampleTime time;
  double x = 0, y = 0, z = 0;          // metres
  bool fitted = true;                  // false: the position is the previous one
  int reasons = 0;                     // the fit checks' reason bits (likelihood.h)
  std::array<double, 9> covariance{};  // row-major 3 x 3, m^2 (when known)
  // The path's velocity (m/s) and its standard deviations, when known.
  bool has_velocity = false;
  std::array<double, 3> velocity{}, velocity_sigma{};
};

class Companion {
 public:
  explicit Companion(std::string path) : path_(std::move(path)) {}
  virtual ~Companion() = default;
  const std::string& path() const { return path_; }
  virtual void WriteHeader(std::FILE* f) const = 0;
  virtual void WriteRow(std::FILE* f, const CoordinateRow& row) const = 0;
  // A companion whose line can be formatted into memory says so and appends
  // exactly what WriteRow writes; CoordinateSet::AddRows then formats its
  // lines in parallel. The others are written row by row.
  virtual bool CanAppend() const { return false; }
  virtual void AppendRow(std::string& /*out*/, const CoordinateRow& /*row*/) const {}

 private:
  std::string path_;
};

// The lines of the files, each exactly the printf format it is documented
// with, appended to `out` (the writers format into memory, then write).
// The coordinate record: the record format above.
void AppendCoordinateRecord(std::string& out, const CoordinateRow& row);
// "_Uncertainty.txt": the time fields as in the coordinate record, then
// "%14.6f %9.6f %9.6f %+9.5f %+9.5f %+9.5f %5d \n".
void AppendUncertaintyRecord(std::string& out, const CoordinateRow& row);
// "Video.txt": "%9.3f %+9.5f %+9.5f %+9.5f \n" of the interval
// (seconds + milliseconds / 1000) and x, y, z.
void AppendVideoRecord(std::string& out, const CoordinateRow& row);

// "<coordinate file name without .txt><suffix>", e.g. "_Uncertainty.txt".
std::string CompanionFileName(const std::string& coordinate_path, const std::string& suffix);

// "<name>_Uncertainty.txt": the standard deviations of x, y, z, their
// correlations, a flag (0 fitted, 1 kept the previous position, written
// with zeros) and the checks' reasons — the format stated in likelihood_run.h.
std::unique_ptr<Companion> UncertaintyCompanion(const std::string& coordinate_path);

// "<name>_Velocity.txt": the velocity of the fitted path, its standard
// deviations and the uncertainty file's flag (the format stated in
// velocity_file.h); a record without a velocity is written with zeros and
// flag 1.
std::unique_ptr<Companion> VelocityCompanion(const std::string& coordinate_path);

// "Video.txt": the interval in seconds and x, y, z of every record, no header.
std::unique_ptr<Companion> VideoCompanion(const std::string& video_path);

// An empty file replaced with the set (the map method's "Video.txt").
std::unique_ptr<Companion> EmptyCompanion(const std::string& path);

class CoordinateSet {
 public:
  explicit CoordinateSet(const std::string& coordinate_path);
  ~CoordinateSet();
  // Before the first Add.
  void AddCompanion(std::unique_ptr<Companion> companion);
  void Add(const CoordinateRow& row);
  // The same as Add for each row in turn (the same bytes), the lines of a
  // large batch formatted on several threads.
  void AddRows(const std::vector<CoordinateRow>& rows);
  // A provenance sidecar (util/provenance.h) written at Commit() and
  // replaced with the set; none when never called or `p` is empty.
  void SetProvenance(const rpt::Provenance& p) { provenance_ = p; }
  // Replaces the coordinate file and every companion together; throws rpt::Error.
  void Commit();

 private:
  void Open();

  std::string coordinate_path_;
  std::vector<std::unique_ptr<Companion>> companions_;
  std::unique_ptr<AtomicFile> coordinates_;
  std::vector<std::unique_ptr<AtomicFile>> files_;
  rpt::Provenance provenance_;
};

}  // namespace rpt::reconstruction
