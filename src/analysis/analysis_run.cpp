#include "analysis/analysis_run.h"

#include <memory>
#include <vector>

#include "analysis/coordinate_reader.h"
#include "analysis/record_pipe.h"
#include "analysis/result_writers.h"
#include "util/c_locale.h"
#include "util/atomic_file.h"
#include "util/error.h"

namespace rpt::analysis {

namespace {

constexpr long kProgressEvery = 1 << 16;

std::string Join(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  if (dir.back() == '/' || dir.back() == '\\') return dir + name;
  return dir + "/" + name;
}

// One pass over the file; `sink` takes every segment sample.
template <typename Sink>
SegmentFormer Pass(const std::string& path, const AnalysisParams& p, const AnalysisOptions& o,
                   int pass, Sink&& sink) {
  SegmentFormer former(p.vel_min, p.vel_max);
  SegmentSample sample;
  const std::string text = "Pass " + std::to_string(pass) + " of 2";
  long until_report = kProgressEvery;
  auto take = [&](const CoordinateRecord& record, double fraction) {
    if (former.Add(record, &sample)) sink(sample, record);
    if (--until_report == 0) {
      until_report = kProgressEvery;
      if (o.cancelled && o.cancelled()) throw Cancelled();
      if (o.progress) o.progress((pass - 1 + fraction) / 2.0, text);
    }
  };
  if (o.read_ahead) {
    RecordPipe pipe(path);
    while (const std::vector<CoordinateRecord>* block = pipe.Next()) {
      for (const CoordinateRecord& record : *block) take(record, pipe.Fraction());
    }
  } else {
    CoordinateReader reader(path);
    reader.SkipHeader();
    CoordinateRecord record;
    while (reader.Next(&record)) take(record, reader.Fraction());
  }
  return former;
}

}  // namespace

AnalysisSummary RunAnalysis(const std::string& coordinate_path, const std::string& results_dir,
                            const AnalysisParams& params, const AnalysisOptions& options,
                            AnalysisGrids* grids_out) {
  const rpt::CLocaleScope c_locale;
  // Created before pass 1 so that a missing folder is reported at once.
  std::vector<std::unique_ptr<AtomicFile>> files;
  for (const char* name : kResultFiles) {
    files.push_back(std::make_unique<AtomicFile>(Join(results_dir, name)));
  }
  auto file = [&](int k) { return files[k]->get(); };

  std::unique_ptr<AnalysisGrids> own;
  AnalysisGrids* g = grids_out;
  if (g == nullptr) {
    own = std::make_unique<AnalysisGrids>();
    g = own.get();
  }
  g->Clear();

  const SegmentFormer first = Pass(coordinate_path, params, options, 1,
                                   [&](const SegmentSample& s, const CoordinateRecord&) {
                                     g->Route(s, params, options.lookup);
                                   });

  WriteRZ(file(1), g->rz, params.min_count);
  WriteMeansAndOccupancy(file(2), file(5), g->xz, params.min_count);
  WriteMeansAndOccupancy(file(3), file(6), g->yz, params.min_count);
  WriteMeansAndOccupancy(file(4), file(7), g->xy, params.min_count);
  WriteHistogram(file(0), g->histogram);

  const SegmentFormer second = Pass(
      coordinate_path, params, options, 2, [&](const SegmentSample& s, const CoordinateRecord& r) {
        if (!g->RouteDeviation(s, params, options.lookup)) {
          ThrowLineError(coordinate_path, r.line,
                         "the file changed during the analysis (a sample of the second pass "
                         "was not seen by the first)");
        }
      });
  if (second.records() != first.records() || second.samples() != first.samples()) {
    ThrowFileError(coordinate_path, "the file changed during the analysis (" +
                                        std::to_string(first.records()) + " records, then " +
                                        std::to_string(second.records()) + ")");
  }

  WriteDeviations(file(8), g->rz, params.min_count);
  WriteDeviations(file(9), g->xz, params.min_count);
  WriteDeviations(file(10), g->yz, params.min_count);

  std::vector<AtomicFile*> all;
  for (auto& f : files) all.push_back(f.get());
  CommitAll(all);
  if (options.progress) options.progress(1.0, "Done");

  AnalysisSummary summary;
  summary.records = first.records();
  summary.samples = first.samples();
  summary.skipped_time_steps = first.skipped_time_steps();
  return summary;
}

}  // namespace rpt::analysis
