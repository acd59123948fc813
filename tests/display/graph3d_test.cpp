// The 3-D point graph: what the program's two calls leave in the model the
// views observe.

#include "display/graph3d.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Drives the point graph through its automation handle and checks the outcome on the C++ object
// behind that handle. Every test starts with a graph created in SetUp, and TearDown releases the
// objects again. Plotting and clearing must change the points and notify the observer, while bad
// arrays or an unknown handle must come back as error codes.
class PointGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display::RegisterGraphComponent();
    handle_ = platform::CreateActiveXObject("graph3d", 1, 1);
    // A fatal failure here makes gtest skip the test body, so the tests use graph_ without a null
    // check.
    ASSERT_NE(handle_, 0);
    graph_ = platform::ActiveXAs<display::PointGraph>(handle_);
    ASSERT_NE(graph_, nullptr);
  }
  void TearDown() override { platform::ReleaseActiveXObjects(); }

  CAObjHandle handle_ = 0;
  // Borrowed from the object behind handle_, so it must not be used after TearDown.
  display::PointGraph* graph_ = nullptr;
};

TEST_F(PointGraphTest, PlotsPositionsInMetresAsCentimetresInOrder) {
  int seen = 0;
  graph_->SetObserver([&](const display::PointGraph&) { ++seen; });
  display::PlotPositionMetres(handle_, 0.012, -0.034, 0.25);
  display::PlotPositionMetres(handle_, 0, 0, 0.005);
  ASSERT_EQ(graph_->points().size(), 2u);
  EXPECT_DOUBLE_EQ(graph_->points()[0].x, 1.2);
  EXPECT_DOUBLE_EQ(graph_->points()[0].y, -3.4);
  EXPECT_DOUBLE_EQ(graph_->points()[0].z, 25.0);
  // 0.005 m times 100 is 0.5 cm.
  EXPECT_DOUBLE_EQ(graph_->points()[1].z, 0.5);
  EXPECT_EQ(seen, 2);
}

TEST_F(PointGraphTest, ClearDataEmptiesTheGraphAndCountsTheClear) {
  display::PlotPositionMetres(handle_, 0.01, 0.02, 0.03);
  int seen = 0;
  // Set after the plot, so seen counts the clear alone. The points must already be gone when the
  // observer runs.
  graph_->SetObserver([&](const display::PointGraph& g) {
    ++seen;
    EXPECT_TRUE(g.points().empty());
  });
  EXPECT_EQ(CW3DGraphLib__DCWGraph3DClearData(handle_, nullptr), S_OK);
  EXPECT_TRUE(graph_->points().empty());
  EXPECT_EQ(graph_->clear_count(), 1);
  EXPECT_EQ(seen, 1);
}

TEST_F(PointGraphTest, RefusesAnythingButThreeOneElementDoubleArrays) {
  const double one[1] = {1.0};
  const double two[2] = {1.0, 2.0};
  const std::int32_t whole[1] = {1};
  struct Case {
    const char* what;
    unsigned type;
    std::size_t count;
    const void* data;
  };
  // Only z varies; x and y stay valid, so the refusal must come from z.
  const Case cases[] = {
      {"two elements", CAVT_DOUBLE, 2, two},
      {"integers", CAVT_LONG, 1, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT good_x, good_y, bad_z;
    CA_VariantSet1DArray(&good_x, CAVT_DOUBLE, 1, one);
    CA_VariantSet1DArray(&good_y, CAVT_DOUBLE, 1, one);
    CA_VariantSet1DArray(&bad_z, c.type, c.count, c.data);
    EXPECT_EQ(CW3DGraphLib__DCWGraph3DPlot3DMesh(handle_, nullptr, good_x, good_y, bad_z,
                                                 CA_DefaultValueVariant()),
              E_INVALIDARG);
  }
  VARIANT x, y, empty;
  CA_VariantSet1DArray(&x, CAVT_DOUBLE, 1, one);
  CA_VariantSet1DArray(&y, CAVT_DOUBLE, 1, one);
  EXPECT_EQ(
      CW3DGraphLib__DCWGraph3DPlot3DMesh(handle_, nullptr, x, y, empty, CA_DefaultValueVariant()),
      E_INVALIDARG);
  // None of the three refused calls may leave a point behind.
  EXPECT_TRUE(graph_->points().empty());
}

TEST_F(PointGraphTest, AHandleThatIsNoGraphIsRefused) {
  const CAObjHandle unknown = handle_ + 1000;
  EXPECT_EQ(CW3DGraphLib__DCWGraph3DClearData(unknown, nullptr), E_POINTER);
  VARIANT x, y, z;
  const double one[1] = {1.0};
  CA_VariantSet1DArray(&x, CAVT_DOUBLE, 1, one);
  CA_VariantSet1DArray(&y, CAVT_DOUBLE, 1, one);
  CA_VariantSet1DArray(&z, CAVT_DOUBLE, 1, one);
  // The arrays are valid, which leaves the handle as the reason for refusal.
  EXPECT_EQ(CW3DGraphLib__DCWGraph3DPlot3DMesh(unknown, nullptr, x, y, z, CA_DefaultValueVariant()),
            E_POINTER);
}

}  // namespace
