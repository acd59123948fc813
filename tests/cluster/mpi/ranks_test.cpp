// Run under mpirun -np K (ctest: K = 2 and 3): the shared computation on a
// reduced grid against the single process, and a cancel or a failure on each
// rank in turn stopping every rank. Every rank runs every test, in the same
// order, since the calls are collective.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "cluster/cluster_run.h"
#include "montecarlo/grid.h"
#include "montecarlo/setup_file.h"
#include "montecarlo/simulation.h"
#include "util/error.h"

namespace rpt::cluster {
namespace {

namespace mc = rpt::montecarlo;

Session* session = nullptr;

// A few hundred positions over all levels, rings and sectors (the grid is
// written and read by rank 0 only; BroadcastInputs hands it on).
std::vector<mc::GridPoint> ReducedGrid() {
  const std::string path = ::testing::TempDir() + "rpt_ranks_grid_" + std::to_string(::getpid());
  mc::WriteGridFile(path);
  const auto all = mc::ReadGridFile(path, mc::kGridPointCount);
  std::remove(path.c_str());
  std::vector<mc::GridPoint> some;
  for (std::size_t i = 0; i < all.size(); i += 61) some.push_back(all[i]);
  return some;
}

mc::SimulationParams Params(int histories) {
  mc::SimulationParams p;
  p.activity_uci = 100;
  p.count_time_s = 1;
  p.setup = mc::ReadSetupFile(std::string(RPT_FIXTURES_DIR) + "/montecarlo/setup.csv");
  p.histories = histories;
  return p;
}

// How a shared computation ended on this rank.
std::string Outcome(const mc::SimulationParams& params, const std::vector<mc::GridPoint>& points,
                    const mc::RunControl& control) {
  try {
    ComputeEfficiencies(*session, params, points, 1, control);
    return "ok";
  } catch (const PeerStopped& e) {
    return e.cancelled() ? "peer cancelled" : "peer failed";
  } catch (const Cancelled&) {
    return "cancelled";
  } catch (const Error& e) {
    return e.what();
  }
}

TEST(Ranks, SharedRunHasTheSingleProcessBits) {
  const bool root = session->rank() == 0;
  struct Case {
    int histories, threads;
    mc::PhotonModel model;
  };
  for (const Case c :
       {Case{1, 1, mc::PhotonModel::kDocumented}, Case{1001, 2, mc::PhotonModel::kDocumented},
        Case{2500, 1, mc::PhotonModel::kDocumented}, Case{1001, 1, mc::PhotonModel::kExact}}) {
    const int histories = c.histories, threads = c.threads;
    {
      // Only rank 0 knows the inputs.
      mc::SimulationParams params;
      std::vector<mc::GridPoint> points;
      std::uint32_t state = 0;
      if (root) {
        params = Params(histories);
        params.model = c.model;
        points = ReducedGrid();
        state = 12345;
      }
      BroadcastInputs(*session, params, points, state);
      ASSERT_EQ(params.histories, histories);
      ASSERT_EQ(params.model, c.model);
      ASSERT_EQ(state, 12345u);
      mc::RunControl control;
      control.threads = threads;
      int reports = 0;
      control.progress = [&](int, double) { ++reports; };
      const auto shared = ComputeEfficiencies(*session, params, points, state, control);
      if (!root) {
        EXPECT_TRUE(shared.empty());
        EXPECT_EQ(reports, 0) << "progress is reported by rank 0 only";
        continue;
      }
      EXPECT_GT(reports, 0);
      mc::LibraryRand single{state};
      mc::RunControl two;
      two.threads = 2;
      const auto expected = mc::ComputeEfficiencies(params, points, single, two);
      ASSERT_EQ(shared.size(), expected.size());
      for (int d = 0; d < mc::kDetectorCount; ++d) {
        ASSERT_EQ(shared[d].size(), points.size());
        EXPECT_EQ(std::memcmp(shared[d].data(), expected[d].data(), points.size() * sizeof(double)),
                  0)
            << histories << " histories, " << threads << " threads, detector " << d + 1;
      }
    }
  }
}

TEST(Ranks, CancelOrFailureOnAnyRankStopsEveryRank) {
  const int rank = session->rank(), size = session->size();
  const std::vector<mc::GridPoint> points = ReducedGrid();
  for (int culprit = 0; culprit < size; ++culprit) {
    // Ctrl-C on the culprit only.
    std::atomic<bool> interrupted{rank == culprit};
    mc::RunControl control;
    control.cancel = &interrupted;
    const std::string cancel = Outcome(Params(3000), points, control);
    EXPECT_EQ(cancel, rank == 0 ? "cancelled" : "peer cancelled") << "culprit " << culprit;

    // The culprit's own error (here: a count it refuses).
    const std::string failure = Outcome(Params(rank == culprit ? 0 : 50), points, mc::RunControl{});
    const std::string refused = "histories per position must be at least 1, not 0";
    if (rank == culprit) {
      EXPECT_EQ(failure, rank == 0 ? refused : "rank " + std::to_string(rank) + ": " + refused);
    } else if (rank == 0) {
      EXPECT_EQ(failure, "the simulation failed on rank " + std::to_string(culprit) +
                             " (see its message); the earlier files are unchanged");
    } else {
      EXPECT_EQ(failure, "peer failed");
    }
  }
  // Nothing is left over between the ranks: a clean run afterwards completes.
  EXPECT_EQ(Outcome(Params(10), points, mc::RunControl{}), "ok");
}

}  // namespace
}  // namespace rpt::cluster

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  rpt::cluster::Session session;
  rpt::cluster::session = &session;
  return RUN_ALL_TESTS();
}
