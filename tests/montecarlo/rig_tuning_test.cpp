// Tuning the model to a rig from known positions: a planted gain, offset and
// attenuation are found again from counts the model itself expects; designs
// that cannot tell a parameter are refused with a message naming why; records
// are matched to positions by windows or marks, straddling ones left out.

#include "montecarlo/rig_tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "montecarlo/constants.h"
#include "montecarlo/known_positions.h"
#include "montecarlo/response.h"
#include "test_support.h"
#include "util/default_setup.h"
#include "util/error.h"

namespace rpt::montecarlo {
namespace {

constexpr int kHistories = 400;

// Positions spread through the vessel: three heights, four azimuths, two radii.
std::vector<KnownPosition> SpreadPositions() {
  std::vector<KnownPosition> out;
  for (double z : {0.06, 0.14, 0.22}) {
    for (int a = 0; a < 4; ++a) {
      const double r = (a % 2 == 0 ? 0.03 : 0.06);
      const double phi = 0.4 + a * 1.5708;
      out.push_back({r * std::cos(phi), r * std::sin(phi), z});
    }
  }
  return out;
}

// The counts the model expects for `rig` (same histories and random numbers
// as the fit), `records` records of `seconds` per position.
std::vector<TuningRecord> ExpectedRecords(const CalibrationSetup& rig,
                                          const std::vector<KnownPosition>& positions,
                                          double activity_uci, double seconds) {
  std::vector<GridPoint> points;
  for (const auto& p : positions) points.push_back({p.x, p.y, p.z});
  std::vector<TuningRecord> out(positions.size());
  for (int d = 0; d < 12; ++d) {
    const DetectorGeometry g{rig[d].x_cm / 100, rig[d].y_cm / 100, rig[d].z_cm / 100};
    std::vector<double> e(points.size());
    ModelEfficiencies(PhotonModel::kDocumented, g, rig[d].mu_per_m, points.data(),
                      static_cast<int>(points.size()), kUniformSeed, 1u, e.data(), kHistories);
    for (std::size_t k = 0; k < points.size(); ++k) {
      out[k].position = static_cast<int>(k);
      out[k].duration_s = seconds;
      out[k].counts[d] = CountsOf(seconds, activity_uci * kBecquerelPerMicrocurie,
                                  rig[d].dead_time_s, e[k] * rig[d].gain);
    }
  }
  return out;
}

TuningParams Params(const TuningFit& fit) {
  TuningParams p;
  p.nominal = DefaultCalibrationSetup();
  p.activity_uci = 100;
  p.histories = kHistories;
  p.fit = fit;
  p.position_sigma_mm = 0;
  return p;
}

TEST(RigTuning, FindsAPlantedGainOffsetAndAttenuation) {
  CalibrationSetup rig = DefaultCalibrationSetup();
  rig[4].gain = 0.88;
  rig[9].gain = 1.12;
  rig[4].x_cm += 0.25;  // 2.5 mm
  rig[7].z_cm -= 0.2;
  for (auto& d : rig) d.mu_per_m = 9.5;
  const auto positions = SpreadPositions();
  const auto records = ExpectedRecords(rig, positions, 100, 2000);
  const TuningResult r = TuneRig(positions, records, Params({true, true, false, true}));
  for (int d = 0; d < 12; ++d) EXPECT_NEAR(r.tuned[d].gain, rig[d].gain, 0.005) << d;
  EXPECT_NEAR(r.tuned[4].x_cm, rig[4].x_cm, 0.03);
  EXPECT_NEAR(r.tuned[7].z_cm, rig[7].z_cm, 0.03);
  EXPECT_NEAR(r.tuned[0].mu_per_m, 9.5, 0.05);
  EXPECT_LT(r.deviance_after, 0.01 * r.deviance_before);
  // Every parameter has a finite standard deviation and a unit diagonal.
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    EXPECT_GT(r.parameters[i].sigma, 0) << r.parameters[i].name;
    EXPECT_NEAR(r.correlation[i][i], 1.0, 1e-9);
  }
  // The report names the parameters with nominal -> tuned.
  const std::string report = FormatTuningReport(r);
  EXPECT_NE(report.find("gain 5"), std::string::npos);
  EXPECT_NE(report.find("mu_per_m               8.57 ->"), std::string::npos) << report;
  EXPECT_NE(report.find("deviance per degree of freedom"), std::string::npos);
}

TEST(RigTuning, EstimatesThePriorWidthFromTheOffsetsSpread) {
  // Six offsets of 4 mm among 36 coordinates: an RMS of 1.63 mm, which
  // counts this long and noise-free tell exactly.
  CalibrationSetup rig = DefaultCalibrationSetup();
  rig[4].x_cm += 0.4;
  rig[7].z_cm -= 0.4;
  rig[1].y_cm += 0.4;
  rig[10].x_cm -= 0.4;
  rig[2].z_cm += 0.4;
  rig[11].y_cm -= 0.4;
  const auto positions = SpreadPositions();
  const auto records = ExpectedRecords(rig, positions, 100, 2000);
  TuningParams params = Params({true, true, false, false});
  params.position_sigma_mm = -1;
  const TuningResult r = TuneRig(positions, records, params);
  EXPECT_TRUE(r.position_sigma_estimated);
  EXPECT_NEAR(r.position_sigma_mm, 1.63, 0.25);
  // The prior shrinks the six offsets a little, towards the other 30.
  EXPECT_NEAR(r.tuned[4].x_cm, rig[4].x_cm, 0.2 * 0.4);
  EXPECT_NEAR(r.tuned[7].z_cm, rig[7].z_cm, 0.2 * 0.4);
  const std::string report = FormatTuningReport(r);
  EXPECT_NE(report.find("position prior: 1."), std::string::npos) << report;
  EXPECT_NE(report.find("(the offsets' spread, estimated from the counts)"), std::string::npos);
  EXPECT_NE(
      report.find(
          "detector  offset mm (tuned - nominal): along its axis (+ outwards), across, height"),
      std::string::npos);
}

TEST(RigTuning, AdvisesTheCountingTimeThatPlacesEveryDetectorWithinTheNeed) {
  // Without a prior the covariance falls as 1 / counting time: counted as
  // long as the advice says, the fit meets the need just.
  const auto positions = SpreadPositions();
  const CalibrationSetup rig = DefaultCalibrationSetup();
  TuningParams params = Params({true, true, false, false});
  params.position_need_mm = 2.5;
  const TuningResult short_run =
      TuneRig(positions, ExpectedRecords(rig, positions, 100, 200), params);
  ASSERT_GT(short_run.counting_factor, 1.5);
  ASSERT_LT(short_run.counting_factor, 5);
  ASSERT_TRUE(std::isfinite(short_run.counting_factor));
  EXPECT_GT(short_run.position_miss_chance, 0.1);
  EXPECT_DOUBLE_EQ(short_run.mean_position_s, 200);
  const std::string advice = FormatTuningAdvice(short_run);
  EXPECT_EQ(advice.rfind("advice: ", 0), 0u) << advice;
  EXPECT_NE(advice.find(" chance that some detector lies more than 2.5 mm from its tuned position"),
            std::string::npos)
      << advice;
  EXPECT_NE(advice.find("count every known position about"), std::string::npos) << advice;
  // The model's histories grow with the counting (400 here, rounded up to blocks of 1001).
  EXPECT_NE(
      advice.find(
          " with --histories 2002, or add positions near the wall in front of those detectors\n"),
      std::string::npos)
      << advice;

  const TuningResult long_run = TuneRig(
      positions, ExpectedRecords(rig, positions, 100, 200 * short_run.counting_factor), params);
  EXPECT_NEAR(long_run.position_miss_chance, 0.1, 0.02);
  EXPECT_LT(long_run.counting_factor, 1.05);
  EXPECT_EQ(FormatTuningAdvice(long_run), "");
  // No need given: no advice.
  params.position_need_mm = 0;
  EXPECT_EQ(
      FormatTuningAdvice(TuneRig(positions, ExpectedRecords(rig, positions, 100, 200), params)),
      "");
}

TEST(RigTuning, KeepsEachDetectorsOwnDeadTimeAndAttenuation) {
  // A setup whose detectors differ in dead time and attenuation is the model
  // of each detector as it stands: fitting the gains alone finds them all 1,
  // and fitting the dead time and attenuation scales them together.
  CalibrationSetup rig = DefaultCalibrationSetup();
  rig[2].mu_per_m = 10.0;
  rig[5].dead_time_s = 40e-6;
  const auto positions = SpreadPositions();
  const auto records = ExpectedRecords(rig, positions, 100, 2000);
  TuningParams params = Params({true, false, false, false});
  params.nominal = rig;
  TuningResult r = TuneRig(positions, records, params);
  for (int d = 0; d < 12; ++d) EXPECT_NEAR(r.tuned[d].gain, 1.0, 1e-4) << d;
  params.fit = {true, false, false, true};
  r = TuneRig(positions, records, params);
  EXPECT_NEAR(r.tuned[2].mu_per_m, 10.0, 0.01);
  EXPECT_NEAR(r.tuned[0].mu_per_m, 8.57, 0.01);
}

TEST(RigTuning, RefusesPositionsThatCannotDetermineAParameter) {
  const auto spread = SpreadPositions();
  std::vector<KnownPosition> flat;  // all at one height
  for (const auto& p : spread) flat.push_back({p.x, p.y, 0.14});
  const std::vector<KnownPosition> three(spread.begin(), spread.begin() + 3);
  const CalibrationSetup nominal = DefaultCalibrationSetup();
  struct Case {
    std::vector<KnownPosition> positions;
    std::vector<TuningRecord> records;
    TuningFit fit;
    std::string message;
  };
  auto records = ExpectedRecords(nominal, spread, 100, 100);
  auto missing = records;
  missing.erase(missing.begin() + 5);
  const Case cases[] = {
      {flat,
       ExpectedRecords(nominal, flat, 100, 100),
       {true, true, false, false},
       "tune: the 12 known positions lie in one plane (within 2 mm)"},
      {three,
       ExpectedRecords(nominal, three, 100, 100),
       {true, true, false, false},
       "tune: 3 known positions cannot determine the parameters fitted; at least 4 needed, not "
       "all in one plane"},
      {spread,
       missing,
       {true, false, false, false},
       "tune: known position 6 holds no count record"},
      {{}, {}, {true, false, false, false}, "tune: no known positions"},
      // A second of counts at tracer rates: the dead time moves them by less than their noise.
      {spread,
       ExpectedRecords(nominal, spread, 100, 1),
       {true, false, true, false},
       "tune: the known positions do not determine dead_time_s (standard deviation "},
  };
  for (const Case& c : cases) {
    try {
      TuneRig(c.positions, c.records, Params(c.fit));
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(ParseTuningFit("gain,colour"), Error);
  const TuningFit all = ParseTuningFit("mu,dead-time,position,gain");
  EXPECT_TRUE(all.gain && all.position && all.dead_time && all.mu);
}

TEST(KnownPositions, MatchRecordsToWindowsAndMarks) {
  testing::ScratchDir dir;
  {
    std::ofstream(dir / "windows.csv") << "start,end,x_m,y_m,z_m\n"
                                          "10:00:00.000,10:00:05.000,0.01,0.02,0.1\n"
                                          "10:00:06.500,10:00:09.000,-0.01,0,0.2\n";
  }
  const auto windows = ReadPositionWindows(dir / "windows.csv");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1].position.z, 0.2);
  std::vector<StampedCounts> stamped;
  for (int j = 1; j <= 9; ++j) stamped.push_back({36000.0 + j, 1.0, {}});
  std::vector<int> got;
  for (const auto& r : RecordsInWindows(windows, stamped)) got.push_back(r.position);
  EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1}));  // 10:00:06 lies in neither

  // Marks at 10:00:00.000 and 10:00:04.500: the record from 4 to 5 s straddles the move.
  got.clear();
  for (const auto& r : RecordsBetweenMarks({36000.0, 36004.5}, 2, stamped))
    got.push_back(r.position);
  EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_THROW(RecordsBetweenMarks({36000.0}, 2, stamped), Error);

  const std::pair<std::string, std::string> bad[] = {
      {"start,end,x_m,y_m,z_m\n10:00:00.000,10:00:05.000,0.01,0.02\n",
       "bad.csv:2: expected 5 fields"},
      {"10:00:00.000,10:00:05.000,0.01,0.02,zz\n", "bad.csv:1: z_m \"zz\" is not a number"},
      {"10:00,10:00:05.000,0.01,0.02,0.1\n", "bad.csv:1: start \"10:00\" is not a time"},
      {"10:00:00.000,10:00:05.000,0,0,0.1\n10:00:04.000,10:00:08.000,0,0,0.2\n",
       "bad.csv:2: window starts before the previous one ends"},
  };
  for (const auto& [text, message] : bad) {
    { std::ofstream(dir / "bad.csv") << text; }
    try {
      ReadPositionWindows(dir / "bad.csv");
      ADD_FAILURE() << message;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace rpt::montecarlo
