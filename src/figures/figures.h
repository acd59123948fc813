#pragma once
// Figures of analysis results and trajectories, drawn onto a QCustomPlot.
// One module serves the station's results viewer and `rpt plot`, so a picture
// saved from either looks the same. The figures take parsed results
// (analysis/result_files.h, analysis/trajectory.h), never files.
//
// Conventions: lengths on the axes in metres; colour scales carry their
// quantity and unit; a cell the result files do not list (count not above the
// minimum, or no sample) is left blank, never drawn as zero. Velocity maps
// draw an arrow per cell (every second cell along an axis of more than 40
// bins), its length proportional to the in-plane speed, the longest one cell
// long, over a colour map of the speed or of one component.

#include <QColor>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/result_files.h"
#include "analysis/trajectory.h"
#include "flow/flow_folder.h"

class QCustomPlot;

namespace rpt::figures {

enum class Colouring { kSpeed, kFirstComponent, kSecondComponent };
enum class Projection { kXY, kXZ, kRZ };
enum class MapQuantity { kOccupancy, kDeviationFirst, kDeviationSecond };

// At most this many trajectory points are drawn; longer trajectories are
// thinned evenly for display only (the files and exports keep every record).
inline constexpr std::size_t kMaxDrawnPoints = 20000;

void DrawTrajectory(QCustomPlot& plot, const analysis::Trajectory& t, Projection projection,
                    std::size_t max_points = kMaxDrawnPoints);
void DrawVelocity(QCustomPlot& plot, const analysis::PlaneResult& plane, Colouring colouring);
void DrawMap(QCustomPlot& plot, const analysis::PlaneResult& plane, MapQuantity quantity);
void DrawHistogram(QCustomPlot& plot, const analysis::HistogramResult& histogram);

// One picture: its file name (without extension), a title, a good size for
// a saved picture and how to draw it.
struct Figure {
  std::string name;
  QSize size;
  std::function<void(QCustomPlot&)> draw;
  bool lengths_on_both_axes = true;  // false: the histogram
};

// Widens whichever axis range needs it so that a metre is as long across as
// up (a plot already laid out at its final size). For the viewer, whose
// window has any shape.
void EqualScales(QCustomPlot& plot);

// Every figure the results hold, plane by plane (velocity, occupancy,
// deviations, as far as their files were found), then the histogram.
std::vector<Figure> ResultFigures(std::shared_ptr<const analysis::ResultSet> results,
                                  Colouring colouring);
// The pictures of a flow folder (`rpt flow`): the r-z mean velocity (arrows
// of vr, vz over the r-z speed), the turbulent kinetic energy and the time
// share on the r-z grid with the vessel wall, and, when lagrangian.csv was
// there, the histogram of the circulation times. Velocities there are the
// full rate.
std::vector<Figure> FlowFigures(std::shared_ptr<const flow::FlowFolder> flow);
enum class FlowQuantity { kSpeed, kKineticEnergy, kTimeShare };
void DrawFlowGrid(QCustomPlot& plot, const flow::FlowGrid& grid, FlowQuantity quantity);
void DrawCirculation(QCustomPlot& plot, const flow::Lagrangian& lagrangian);

// What the velocity maps of the analysis results show, said on them: the
// documented files' Cartesian components are the displacement to the
// interval's midpoint per interval (half the tracer's rate).
inline constexpr const char* kDocumentedRuleNote =
    "documented segment rule: half the point-to-point rate";

// The three projections of a trajectory, named "<prefix>x-y" etc.
std::vector<Figure> TrajectoryFigures(std::shared_ptr<const analysis::Trajectory> trajectory,
                                      const std::string& prefix);

// Writes what the plot shows to path as "png", "svg" or "pdf" (width x height
// pixels; the file appears complete or not at all). A PNG is drawn scale
// times larger or smaller, text included. Throws rpt::Error naming the path.
void SavePicture(QCustomPlot& plot, const std::string& path, const std::string& format, QSize size,
                 double scale = 1.0);

// The colour of a time along the colour scale of the trajectory figures,
// fraction 0 at the first record and 1 at the last (the 3-D path uses it).
QColor TimeColour(double fraction);

// The colour scale's colour of value, as the maps draw it (for tests).
QColor MapColour(const analysis::PlaneResult& plane, MapQuantity quantity, double value);

}  // namespace rpt::figures
