/*
 * Checks that flow results survive a round trip through a folder, that damaged tables are refused,
 * and that a run's record lists its options and inputs. A synthetic path goes through ComputeFlow,
 * its tables are written as CSV, and what LoadFlowFolder returns is compared with the result still
 * in memory. The damage test replaces one line of such a table and inspects the error text. The
 * tests share no files, as they work in scratch folders with different names.
 */
#include "flow/flow_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/scratch_dir.h"
#include "flow_test_support.h"
#include "util/error.h"

namespace rpt::flow {
namespace {

namespace fs = std::filesystem;
using flow_test::Point;

// A failed ASSERT returns from this helper only, so the calling test carries on without the file.
// The callback must leave f open, because it is closed here, which also flushes the text before
// anything reads it back.
void Write(const fs::path& path, const std::function<void(std::FILE*)>& write) {
  std::FILE* f = std::fopen(path.string().c_str(), "w");
  ASSERT_NE(f, nullptr);
  write(f);
  std::fclose(f);
}

// A tracer going up and down at two radii: cells on several rows and columns,
// circulations to count.
FlowResult Circulating(double cell) {
  // 2000 records of 0.05 s cover 100 s, or 25 vertical cycles of 4 s, while the radius swings
  // between 0.01 and 0.05 m at half that rate.
  const double dt = 0.05, period = 4.0, w = 2 * M_PI / period;
  FlowInput in = flow_test::WithVelocities(2000, dt, [&](double t) {
    const double r = 0.03 + 0.02 * std::sin(0.5 * w * t);
    return Point{r * std::cos(0.3 * t),
                 r * std::sin(0.3 * t),
                 0.2 - 0.1 * std::cos(w * t),
                 0.01 * std::cos(0.3 * t),
                 0.02,
                 0.1 * w * std::sin(w * t)};
  });
  FlowOptions o;
  o.cell = cell;
  return ComputeFlow(in, o);
}

// What `rpt flow` writes is read back cell by cell, at the cell size it used.
TEST(FlowFolder, ReadsBackTheGridAndTheCirculationsWritten) {
  for (double cell : {0.01, 0.025}) {
    const rpt_test::ScratchDir scratch(cell < 0.02 ? "flow-folder-fine" : "flow-folder-coarse");
    const fs::path& dir = scratch.path();
    const FlowResult written = Circulating(cell);
    Write(dir / kFlowRzFile, [&](std::FILE* f) { WriteGridCsv(written.rz, f); });
    Write(dir / kLagrangianFile, [&](std::FILE* f) { WriteLagrangianCsv(written.lagrangian, f); });
    ASSERT_TRUE(IsFlowFolder(dir.string()));
    const FlowFolder read = LoadFlowFolder(dir.string());
    // The loader is given only the folder, so the cell size has to come from the files.
    EXPECT_NEAR(read.rz.cell, cell, 1e-9);
    long compared = 0;
    for (int iz = 0; iz < written.rz.nz; ++iz) {
      for (int ir = 0; ir < written.rz.nr; ++ir) {
        const FlowCell& w = written.rz.cells[written.rz.Index(ir, 0, iz)];
        // Unsampled cells are not compared, so the loaded grid may be smaller as long as it
        // reaches each sampled cell. The two bounds checks keep Index within it.
        if (w.samples == 0) continue;
        ASSERT_LT(ir, read.rz.nr);
        ASSERT_LT(iz, read.rz.nz);
        const FlowCell& r = read.rz.cells[read.rz.Index(ir, 0, iz)];
        EXPECT_EQ(r.samples, w.samples);
        EXPECT_EQ(r.has_stats, w.has_stats);
        EXPECT_NEAR(r.time_share, w.time_share, 1e-5 * std::fabs(w.time_share));
        if (w.has_stats) {
          // The tolerance is relative because the values pass through text; the small absolute
          // term still allows rounding where a mean is close to zero.
          EXPECT_NEAR(r.mean[0], w.mean[0], 1e-5 * std::fabs(w.mean[0]) + 1e-12);
          EXPECT_NEAR(r.mean[2], w.mean[2], 1e-5 * std::fabs(w.mean[2]) + 1e-12);
          EXPECT_NEAR(r.k, w.k, 1e-5 * std::fabs(w.k) + 1e-15);
        } else {
          EXPECT_TRUE(std::isnan(r.mean[0]));
        }
        ++compared;
      }
    }
    // Without this, a grid with no sampled cells would pass with nothing compared.
    EXPECT_GT(compared, 10);
    ASSERT_TRUE(read.has_lagrangian);
    EXPECT_EQ(read.lagrangian.histogram, written.lagrangian.histogram);
    EXPECT_NEAR(read.lagrangian.bin_width, written.lagrangian.bin_width, 1e-5);
    EXPECT_EQ(read.lagrangian.circulation.size(), written.lagrangian.circulation.size());
    EXPECT_NEAR(read.lagrangian.mean, written.lagrangian.mean, 1e-5);
  }
}

// A damaged table is refused naming its file and line; an analysis folder is
// no flow folder.
TEST(FlowFolder, BadFilesAreNamedWithTheirLine) {
  const rpt_test::ScratchDir scratch("flow-folder-bad");
  const fs::path& dir = scratch.path();
  EXPECT_FALSE(IsFlowFolder(dir.string()));
  const FlowResult written = Circulating(0.01);
  Write(dir / kFlowRzFile, [&](std::FILE* f) { WriteGridCsv(written.rz, f); });
  struct Case {
    const char* file;
    int line;  // 1-based, the header is line 1
    std::string replacement;
  };
  // Four leading values and 14 commas make 18 fields, so a row built with this has its full width
  // and is refused for a bad value, not for its length.
  const std::string stats(14, ',');  // the 13 statistics and passes, all empty
  const Case cases[] = {
      {kFlowRzFile, 3, "0.005,abc,12,1.5" + stats},
      {kFlowRzFile, 2, "0.005,0.105,0,1.5" + stats},
      {kFlowRzFile, 4, "0.005,0.105"},
      {kLagrangianFile, 3, "circulation_histogram,2,count,4,3"},
  };
  for (const auto& c : cases) {
    // Both tables are written afresh, so the damage of the previous case cannot cause this one's
    // error.
    Write(dir / kLagrangianFile, [&](std::FILE* f) { WriteLagrangianCsv(written.lagrangian, f); });
    Write(dir / kFlowRzFile, [&](std::FILE* f) { WriteGridCsv(written.rz, f); });
    const fs::path path = dir / c.file;
    std::ifstream in(path);
    std::string text, line;
    for (int n = 1; std::getline(in, line); ++n)
      text += (n == c.line ? c.replacement : line) + "\n";
    in.close();
    Write(path, [&](std::FILE* f) { std::fputs(text.c_str(), f); });
    try {
      LoadFlowFolder(dir.string());
      ADD_FAILURE() << c.file << " line " << c.line << " was accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(path.string() + ":" + std::to_string(c.line)),
                std::string::npos)
          << e.what();
    }
  }
}

// The sidecar's record of a run: the options as given and the files read,
// whichever companions lie beside the coordinate file (the velocities come
// from the velocity companion when there is one; the uncertainty companion
// is read either way, for the position deviations).
TEST(FlowFolder, ProvenanceNamesTheOptionsAndTheFilesRead) {
  const rpt_test::ScratchDir scratch("flow-folder-provenance");
  const fs::path& dir = scratch.path();
  // The test creates companions but never run.txt itself, so the expected record depends on names
  // and on which companions exist.
  const std::string run = (dir / "run.txt").string();
  const std::string velocity = (dir / "run_Velocity.txt").string();
  const std::string uncertainty = (dir / "run_Uncertainty.txt").string();
  struct Case {
    std::vector<std::string> present;  // companions written beside run.txt
    const char* velocities;
    std::vector<std::string> inputs;
  };
  // Inputs are expected as coordinates, velocity, uncertainty, even in the last case, where the
  // uncertainty file is created first.
  const Case cases[] = {
      {{}, "differenced", {run}},
      {{uncertainty}, "differenced-noise-corrected", {run, uncertainty}},
      {{velocity}, "companion", {run, velocity}},
      {{uncertainty, velocity}, "companion", {run, velocity, uncertainty}},
  };
  FlowOptions o;
  o.cell = 0.025;
  o.sectors = 6;
  o.min_samples = 30;
  for (const Case& c : cases) {
    // The cases share one folder, so leftovers must go; removing a file that is absent is not an
    // error.
    fs::remove(velocity);
    fs::remove(uncertainty);
    for (const std::string& f : c.present) std::ofstream(f) << "\n";
    const Provenance p = FlowProvenance(FindFlowFiles(run), o, "2026-12-18T01:02:03");
    SCOPED_TRACE(c.velocities);
    EXPECT_EQ(p.kind, "flow");
    EXPECT_EQ(p.method, "flow");
    EXPECT_EQ(p.started, "2026-12-18T01:02:03");
    EXPECT_EQ(p.inputs, c.inputs);
    // The vector comparison fixes the order of the options too. 0.025 has no exact binary form and
    // shows 17 significant digits, whereas 0.25 below is exact and stays short.
    const std::vector<std::pair<std::string, std::string>> options = {
        {"cell", "0.025000000000000001"},
        {"sectors", "6"},
        {"min-samples", "30"},
        {"plane-height", "median"},
        {"velocities", c.velocities}};
    EXPECT_EQ(p.options, options);
  }
  o.plane_height = 0.25;
  EXPECT_EQ(FlowProvenance(FindFlowFiles(run), o, "").options[3].second, "0.25");
  EXPECT_EQ(ProvenancePath(FlowSetPath(dir.string())), (dir / "flow.provenance.json").string());
}

}  // namespace
}  // namespace rpt::flow
