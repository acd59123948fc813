#include "reconstruction/coordinate_file.h"

#include <cmath>

namespace rpt::reconstruction {
namespace {

void WriteTime(std::FILE* f, const SampleTime& t) {
  std::fprintf(f, "%2d %s %2d %s %2d %s %3d %8d %s %3d ", t.hour, ":", t.minute, ":", t.second, ":",
               t.millisecond, t.interval_s, ":", t.interval_ms);
}

class Uncertainty : public Companion {
 public:
  using Companion::Companion;
  void WriteHeader(std::FILE* f) const override {
    std::fprintf(f, "%10s%26s%14s%10s%10s%10s%10s%10s%6s\n\n", "Time", "Sampling Time", "SX", "SY",
                 "SZ", "RXY", "RXZ", "RYZ", "Flag");
  }
  void WriteRow(std::FILE* f, const CoordinateRow& row) const override {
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
    WriteTime(f, row.time);
    std::fprintf(f, "%14.6f %9.6f %9.6f %+9.5f %+9.5f %+9.5f %5d \n", sx, sy, sz, rxy, rxz, ryz,
                 row.fitted ? 0 : 1);
  }
};

class Video : public Companion {
 public:
  using Companion::Companion;
  void WriteHeader(std::FILE*) const override {}
  void WriteRow(std::FILE* f, const CoordinateRow& row) const override {
    std::fprintf(f, "%9.3f %+9.5f %+9.5f %+9.5f \n",
                 row.time.interval_s + row.time.interval_ms / 1000.0, row.x, row.y, row.z);
  }
};

class Empty : public Companion {
 public:
  using Companion::Companion;
  void WriteHeader(std::FILE*) const override {}
  void WriteRow(std::FILE*, const CoordinateRow&) const override {}
};

}  // namespace

std::string CompanionFileName(const std::string& coordinate_path, const std::string& suffix) {
  std::string base = coordinate_path;
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".txt") == 0)
    base.resize(base.size() - 4);
  return base + suffix;
}

std::unique_ptr<Companion> UncertaintyCompanion(const std::string& coordinate_path) {
  return std::make_unique<Uncertainty>(CompanionFileName(coordinate_path, "_Uncertainty.txt"));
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
  WriteTime(coordinates_->get(), row.time);
  std::fprintf(coordinates_->get(), "%+18.5f %+9.5f %+9.5f \n", row.x, row.y, row.z);
  for (size_t i = 0; i < companions_.size(); ++i) companions_[i]->WriteRow(files_[i]->get(), row);
}

void CoordinateSet::Commit() {
  if (!coordinates_) Open();
  std::vector<AtomicFile*> all{coordinates_.get()};
  for (const auto& f : files_) all.push_back(f.get());
  std::unique_ptr<AtomicFile> sidecar;
  if (!provenance_.empty()) {
    sidecar = std::make_unique<AtomicFile>(rpt::ProvenancePath(coordinate_path_));
    std::fputs(rpt::ProvenanceJson(provenance_).c_str(), sidecar->get());
    all.push_back(sidecar.get());
  }
  CommitAll(all);
}

}  // namespace rpt::reconstruction
