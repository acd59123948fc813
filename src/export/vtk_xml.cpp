/*
 * Writes trajectories, plane maps and flow grids as VTK XML, with the numbers as raw binary blocks
 * at the end of the file. A data file's writer builds its arrays, registers them with an Appended,
 * which hands back the XML tag with the array's byte offset, and then writes header, XML and
 * blocks in that order. Appended keeps only pointers, so the arrays must stay alive and unchanged
 * until its Write. Plane and trajectory files are committed one by one, while the flow folder's
 * files are committed as one set.
 */
#include "export/vtk_xml.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <sstream>

#include "flow/flow_folder.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/provenance.h"

namespace rpt::vtkxml {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the files declare little-endian data and are written from memory");

// Borrows the values. data holds components numbers for each point or cell, so a 3-component array
// over 4 points has 12 doubles.
struct Array {
  std::string name;
  int components = 1;
  const std::vector<double>* data = nullptr;  // components interleaved
};

// Owns its values, unlike Array, but Appended still takes just a pointer to them, so the object
// itself must outlive Appended::Write.
struct Int64Array {
  std::string name;
  std::vector<std::int64_t> data;
};

// Collects the data blocks of one file and writes them after the XML.
class Appended {
 public:
  // The Array may be a temporary: what is kept is the address of the vector's elements, not of the
  // Array.
  std::string DataArray(const Array& a) {
    return Tag("Float64", a.name, a.components, a.data->data(), a.data->size() * sizeof(double));
  }
  std::string DataArray(const Int64Array& a) {
    return Tag("Int64", a.name, 1, a.data.data(), a.data.size() * sizeof(std::int64_t));
  }
  // Writes the blocks in the order they were registered, each as an 8-byte length and then its
  // bytes, which is what the offsets in the tags assume. The underscore marks the start of the raw
  // data, and offset 0 is the byte right after it.
  void Write(std::FILE* f) const {
    std::fputs("  <AppendedData encoding=\"raw\">\n   _", f);
    for (const auto& b : blocks_) {
      const std::uint64_t n = b.second;
      std::fwrite(&n, sizeof n, 1, f);
      // An empty block still has its length written, because Tag has counted those 8 bytes into
      // the offsets that follow.
      if (n > 0) std::fwrite(b.first, 1, n, f);
    }
    std::fputs("\n  </AppendedData>\n</VTKFile>\n", f);
  }

 private:
  // Queues the data and returns its tag. The offset goes into the tag before it is advanced: a
  // first array of 10 doubles gets 0 and the next one 88, which is 8 bytes of length plus 80 of
  // data.
  std::string Tag(const char* type, const std::string& name, int components, const void* data,
                  std::size_t bytes) {
    std::ostringstream s;
    s << "<DataArray type=\"" << type << "\" Name=\"" << name << "\"";
    if (components > 1) s << " NumberOfComponents=\"" << components << "\"";
    s << " format=\"appended\" offset=\"" << offset_ << "\"/>\n";
    blocks_.emplace_back(data, bytes);
    offset_ += sizeof(std::uint64_t) + bytes;
    return s.str();
  }
  std::vector<std::pair<const void*, std::size_t>> blocks_;
  std::uint64_t offset_ = 0;
};

// Opens the VTKFile element that Appended::Write closes. The UInt64 header type must agree with
// the 8-byte length written before each block.
void Header(std::FILE* f, const char* type) {
  std::fprintf(f,
               "<?xml version=\"1.0\"?>\n<VTKFile type=\"%s\" version=\"1.0\" "
               "byte_order=\"LittleEndian\" header_type=\"UInt64\">\n",
               type);
}

// A stream's error flag stays set once a write has failed, so one test at the end covers the
// earlier calls. It comes before Commit so that a file with a recorded error is not committed.
void Check(AtomicFile& file) {
  if (std::ferror(file.get())) ThrowFileError(file.path(), "write error");
  file.Commit();
}

}  // namespace

void WriteTrajectory(const analysis::Trajectory& t, const std::string& path,
                     const FittedVelocities* fitted) {
  CLocaleScope c_locale;
  const std::size_t n = t.size();
  // VTK wants the components of one point side by side, so record 2 has its y at index 3 * 2 + 1 =
  // 7.
  std::vector<double> points(3 * n), velocity(3 * n), speed(n);
  for (std::size_t k = 0; k < n; ++k) {
    points[3 * k] = t.x[k];
    points[3 * k + 1] = t.y[k];
    points[3 * k + 2] = t.z[k];
    velocity[3 * k] = t.vx[k];
    velocity[3 * k + 1] = t.vy[k];
    velocity[3 * k + 2] = t.vz[k];
    speed[k] = t.Speed(k);
  }
  // A polyline is stored as a list of point indices plus the position in that list where each line
  // ends. Four records give connectivity 0 1 2 3 and the single offset 4.
  Int64Array connectivity{"connectivity", {}};
  connectivity.data.resize(n);
  for (std::size_t k = 0; k < n; ++k) connectivity.data[k] = static_cast<std::int64_t>(k);
  Int64Array offsets{"offsets", {}};
  // Without records there is no line at all, and NumberOfLines, taken from the size of offsets,
  // becomes 0.
  if (n > 0) offsets.data.push_back(static_cast<std::int64_t>(n));

  Appended blocks;
  std::ostringstream xml;
  xml << "  <PolyData>\n    <Piece NumberOfPoints=\"" << n << "\" NumberOfVerts=\"0\" "
      << "NumberOfLines=\"" << offsets.data.size() << "\" NumberOfStrips=\"0\" "
      << "NumberOfPolys=\"0\">\n";
  xml << "      <PointData Scalars=\"speed\" Vectors=\"velocity\">\n";
  xml << "        " << blocks.DataArray(Array{"time", 1, &t.time});
  xml << "        " << blocks.DataArray(Array{"sampling_time", 1, &t.sampling_time});
  xml << "        " << blocks.DataArray(Array{"velocity", 3, &velocity});
  xml << "        " << blocks.DataArray(Array{"speed", 1, &speed});
  // Declared outside the if because blocks points at its elements until Write.
  std::vector<double> fitted_speed;
  if (fitted != nullptr) {
    // Tested before the indexing below and before the output file is opened. Both vectors need
    // three values for each trajectory record.
    if (fitted->v.size() != 3 * n || fitted->sd.size() != 3 * n)
      ThrowFileError(path, "the fitted velocities do not have one record per trajectory record");
    fitted_speed.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      // A NaN component makes the speed NaN, so a failed fit stays recognisable in this array too.
      fitted_speed[k] = std::sqrt(fitted->v[3 * k] * fitted->v[3 * k] +
                                  fitted->v[3 * k + 1] * fitted->v[3 * k + 1] +
                                  fitted->v[3 * k + 2] * fitted->v[3 * k + 2]);
    }
    xml << "        " << blocks.DataArray(Array{"fitted_velocity", 3, &fitted->v});
    xml << "        " << blocks.DataArray(Array{"fitted_speed", 1, &fitted_speed});
    xml << "        " << blocks.DataArray(Array{"fitted_velocity_sd", 3, &fitted->sd});
  }
  xml << "      </PointData>\n      <Points>\n";
  xml << "        " << blocks.DataArray(Array{"Points", 3, &points});
  xml << "      </Points>\n      <Lines>\n";
  xml << "        " << blocks.DataArray(connectivity);
  xml << "        " << blocks.DataArray(offsets);
  xml << "      </Lines>\n    </Piece>\n  </PolyData>\n";

  AtomicFile file(path);
  Header(file.get(), "PolyData");
  std::fputs(xml.str().c_str(), file.get());
  blocks.Write(file.get());
  Check(file);
}

// Writes a plane as an image that is flat along the third space axis. The cells are reordered, the
// plane's two axes are assigned to space axes, and the arrays that exist are registered before the
// file is opened.
void WritePlane(const analysis::PlaneResult& p, const std::string& path) {
  CLocaleScope c_locale;
  using analysis::Plane;
  const std::size_t cells = static_cast<std::size_t>(p.na) * p.nb;
  // VTK orders cells with x fastest, then y, then z; in each plane's placement
  // the first axis runs faster than the second, so cell (j, i) is j + i * na.
  auto reorder = [&](const std::vector<double>& v) {
    // With na = 19, cell (2, 3) goes to 2 + 3 * 19 = 59. The cast makes the product a size_t
    // instead of an int.
    std::vector<double> out(cells);
    for (int j = 0; j < p.na; ++j) {
      for (int i = 0; i < p.nb; ++i) out[j + static_cast<std::size_t>(i) * p.na] = v[p.Index(j, i)];
    }
    return out;
  };
  const std::string a = std::string("v") + analysis::FirstAxisName(p.plane);
  const std::string b = std::string("v") + analysis::SecondAxisName(p.plane);

  // Extent (in points) and origin of each plane's placement.
  int ext[6] = {0, 0, 0, 0, 0, 0};
  double origin[3] = {0, 0, 0};
  // The origin is a grid point, and cells lie between points, so it takes the lower edge of the
  // first cell and not its centre.
  const double first_origin = p.LowerA(0), second_origin = p.LowerB(0);
  int a_dim = 0, b_dim = 2;  // which space axis holds the plane's first / second axis
  switch (p.plane) {
    case Plane::kRZ:
    case Plane::kXZ:
      a_dim = 0;
      b_dim = 2;
      break;
    case Plane::kYZ:
      a_dim = 1;
      b_dim = 2;
      break;
    case Plane::kXY:
      a_dim = 0;
      b_dim = 1;
      break;
  }
  // The extent holds a low and a high point index for each axis, so axis d has its high end at 2 *
  // d + 1. X-Y becomes 0 na 0 nb 0 0 and X-Z becomes 0 na 0 0 0 nb. Points 0 to na enclose na
  // cells.
  ext[2 * a_dim + 1] = p.na;
  ext[2 * b_dim + 1] = p.nb;
  origin[a_dim] = first_origin;
  origin[b_dim] = second_origin;

  // Filled in separate branches but declared here, because blocks points into these vectors until
  // Write at the end.
  std::vector<double> va, vb, velocity, speed, sda, sdb, occupancy;
  Appended blocks;
  std::ostringstream arrays;
  if (p.has_means()) {
    va = reorder(p.mean_a);
    vb = reorder(p.mean_b);
    velocity.assign(3 * cells, 0.0);
    speed.resize(cells);
    for (std::size_t k = 0; k < cells; ++k) {
      // The axis left over is 3 - a_dim - b_dim, since the three indices add up to 3: axes 0 and 2
      // leave 1. It keeps the 0 from assign unless the cell has no mean.
      velocity[3 * k + a_dim] = va[k];
      velocity[3 * k + b_dim] = vb[k];
      // A cell without value has no direction either.
      if (std::isnan(va[k])) velocity[3 * k + 3 - a_dim - b_dim] = va[k];
      speed[k] = std::sqrt(va[k] * va[k] + vb[k] * vb[k]);
    }
    arrays << "        " << blocks.DataArray(Array{"velocity", 3, &velocity});
    arrays << "        " << blocks.DataArray(Array{"speed", 1, &speed});
    arrays << "        " << blocks.DataArray(Array{a, 1, &va});
    arrays << "        " << blocks.DataArray(Array{b, 1, &vb});
  }
  if (p.has_deviations()) {
    sda = reorder(p.sd_a);
    sdb = reorder(p.sd_b);
    arrays << "        " << blocks.DataArray(Array{"sd_" + a, 1, &sda});
    arrays << "        " << blocks.DataArray(Array{"sd_" + b, 1, &sdb});
  }
  if (p.has_occupancy()) {
    occupancy = reorder(p.occupancy);
    arrays << "        " << blocks.DataArray(Array{"occupancy", 1, &occupancy});
  }

  std::ostringstream extent;
  extent << ext[0] << ' ' << ext[1] << ' ' << ext[2] << ' ' << ext[3] << ' ' << ext[4] << ' '
         << ext[5];
  char origin_text[128];
  // 17 significant digits read back as the same double. A number takes at most 24 characters this
  // way, so three fit the buffer easily.
  std::snprintf(origin_text, sizeof origin_text, "%.17g %.17g %.17g", origin[0], origin[1],
                origin[2]);
  AtomicFile file(path);
  Header(file.get(), "ImageData");
  std::fprintf(file.get(),
               "  <ImageData WholeExtent=\"%s\" Origin=\"%s\" Spacing=\"%.17g %.17g %.17g\">\n"
               "    <Piece Extent=\"%s\">\n      <PointData>\n      </PointData>\n",
               extent.str().c_str(), origin_text, analysis::kBinWidth, analysis::kBinWidth,
               analysis::kBinWidth, extent.str().c_str());
  // The attributes name arrays that are registered only when there are means, so they are left out
  // otherwise.
  std::fprintf(file.get(), "      <CellData%s>\n",
               p.has_means() ? " Scalars=\"speed\" Vectors=\"velocity\"" : "");
  std::fputs(arrays.str().c_str(), file.get());
  std::fputs("      </CellData>\n    </Piece>\n  </ImageData>\n", file.get());
  blocks.Write(file.get());
  Check(file);
}

// Commits each plane file as it goes and the collection last, so results.pvd refers to plane files
// already committed. An exception on a later plane leaves the earlier files in the folder. With no
// data in any plane, a collection without entries is still written.
std::vector<std::string> ExportResults(const analysis::ResultSet& results,
                                       const std::string& out_dir) {
  namespace fs = std::filesystem;
  using analysis::Plane;
  std::error_code ec;
  // With the error code, a missing path gives false instead of a filesystem exception and so ends
  // in the same error as a path that is not a folder.
  if (!fs::is_directory(out_dir, ec)) ThrowFileError(out_dir, "is not a folder");
  std::vector<std::string> written;
  std::vector<std::pair<std::string, std::string>> parts;  // name, file
  for (Plane p : {Plane::kRZ, Plane::kXZ, Plane::kYZ, Plane::kXY}) {
    const auto& plane = results.plane(p);
    if (!plane.has_means() && !plane.has_deviations() && !plane.has_occupancy()) continue;
    const std::string name = analysis::PlaneName(p);
    const std::string file = name + ".vti";
    WritePlane(plane, (fs::path(out_dir) / file).string());
    written.push_back((fs::path(out_dir) / file).string());
    // The collection stores the bare file name, relative to itself, so the folder can be moved as
    // a whole.
    parts.emplace_back(name, file);
  }
  const std::string pvd = (fs::path(out_dir) / "results.pvd").string();
  AtomicFile file(pvd);
  std::fputs(
      "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\" "
      "byte_order=\"LittleEndian\">\n  <Collection>\n",
      file.get());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::fprintf(file.get(),
                 "    <DataSet timestep=\"0\" group=\"\" part=\"%zu\" name=\"%s\" file=\"%s\"/>\n",
                 k, parts[k].first.c_str(), parts[k].second.c_str());
  }
  std::fputs("  </Collection>\n</VTKFile>\n", file.get());
  Check(file);
  written.push_back(pvd);
  return written;
}

std::string ExportTrajectory(const analysis::Trajectory& trajectory, const std::string& out_dir,
                             const FittedVelocities* fitted) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(out_dir, ec)) ThrowFileError(out_dir, "is not a folder");
  // The extension is appended to the stem, not replaced in it, so run.7.txt becomes run.7.vtp and
  // keeps its inner dot.
  const std::string path = (fs::path(out_dir) / fs::path(trajectory.path).stem()).string() + ".vtp";
  WriteTrajectory(trajectory, path, fitted);
  return path;
}

namespace {

// The flow grid's cell arrays, in VTK's cell order (the grid's own).
struct FlowArrays {
  std::vector<std::vector<double>> columns;  // samples, time_share, statistics, passes
  std::vector<std::string> names;
  // Kept apart from columns because it has three values for each cell.
  std::vector<double> velocity;
};

// Spreads the cells into one column for each quantity. cartesian chooses the velocity's form:
// rotated into x, y, z at the sector's centre, or (vr, 0, vz) for the flat image.
FlowArrays CollectFlowArrays(const flow::FlowGrid& g, bool cartesian) {
  FlowArrays a;
  const std::size_t n = g.cells.size();
  a.names.push_back("samples");
  a.names.push_back("time_share");
  for (const char* name : flow::kStatisticColumns) a.names.push_back(name);
  a.names.push_back("passes");
  // names must be complete here, since it sets the number of columns. Its order is the column
  // order used below: 0 samples, 1 time_share, 2 + s the statistics, 2 + stats passes.
  a.columns.assign(a.names.size(), std::vector<double>(n));
  a.velocity.assign(3 * n, 0.0);
  const int stats = static_cast<int>(std::size(flow::kStatisticColumns));
  for (int iz = 0; iz < g.nz; ++iz) {
    for (int is = 0; is < g.sectors; ++is) {
      for (int ir = 0; ir < g.nr; ++ir) {
        const std::size_t k = g.Index(ir, is, iz);
        const flow::FlowCell& c = g.cells[k];
        a.columns[0][k] = static_cast<double>(c.samples);
        a.columns[1][k] = c.time_share;
        for (int s = 0; s < stats; ++s) a.columns[2 + s][k] = flow::CellStatistic(c, s);
        a.columns[2 + stats][k] = static_cast<double>(c.passes);
        const double vr = c.mean[0], vt = c.mean[1], vz = c.mean[2];
        if (cartesian) {
          const double th = g.ThetaCentreDegrees(is) * std::numbers::pi / 180.0;
          // Rotates the radial and tangential means by the sector's angle. At 90 degrees a purely
          // radial 1 m/s becomes x = 0, y = 1, apart from rounding.
          a.velocity[3 * k] = vr * std::cos(th) - vt * std::sin(th);
          a.velocity[3 * k + 1] = vr * std::sin(th) + vt * std::cos(th);
        } else {
          a.velocity[3 * k] = vr;
          a.velocity[3 * k + 1] = c.has_stats ? 0.0 : vr;  // NaN without a mean
        }
        a.velocity[3 * k + 2] = vz;
      }
    }
  }
  return a;
}

// Registers the velocity first and then the columns. blocks keeps pointers into a, so a must live
// until the blocks are written.
std::string FlowCellData(const FlowArrays& a, Appended* blocks) {
  std::ostringstream xml;
  xml << "      <CellData Scalars=\"time_share\" Vectors=\"velocity\">\n";
  xml << "        " << blocks->DataArray(Array{"velocity", 3, &a.velocity});
  for (std::size_t c = 0; c < a.names.size(); ++c)
    xml << "        " << blocks->DataArray(Array{a.names[c], 1, &a.columns[c]});
  xml << "      </CellData>\n";
  return xml.str();
}

}  // namespace

// Needs a grid with one sector: the extent declares nr * nz cells, while the arrays hold a value
// for each grid cell. Testing f for errors and committing it are left to the caller.
void WriteFlowRz(const flow::FlowGrid& g, std::FILE* f) {
  CLocaleScope c_locale;
  const FlowArrays a = CollectFlowArrays(g, false);
  Appended blocks;
  const std::string cells = FlowCellData(a, &blocks);
  Header(f, "ImageData");
  std::fprintf(f,
               "  <ImageData WholeExtent=\"0 %d 0 0 0 %d\" Origin=\"0 0 0\" "
               "Spacing=\"%.17g %.17g %.17g\">\n"
               "    <Piece Extent=\"0 %d 0 0 0 %d\">\n      <PointData>\n      </PointData>\n",
               g.nr, g.nz, g.cell, g.cell, g.cell, g.nr, g.nz);
  std::fputs(cells.c_str(), f);
  std::fputs("    </Piece>\n  </ImageData>\n", f);
  blocks.Write(f);
}

// Leaves error testing and committing to the caller, as WriteFlowRz does. Points are listed with r
// fastest, then theta, then z, the order VTK expects in a structured grid.
void WriteFlowRtz(const flow::FlowGrid& g, std::FILE* f) {
  CLocaleScope c_locale;
  const FlowArrays a = CollectFlowArrays(g, true);
  std::vector<double> points;
  // Corners outnumber cells by one along each axis: 2 x 4 x 3 cells have 3 x 5 x 4 = 60 points, or
  // 180 numbers.
  points.reserve(3 * static_cast<std::size_t>(g.nr + 1) * (g.sectors + 1) * (g.nz + 1));
  for (int iz = 0; iz <= g.nz; ++iz) {
    // Runs to sectors inclusive. The last column of points lies at the full turn, on top of the
    // first, and closes the last sector.
    for (int is = 0; is <= g.sectors; ++is) {
      const double th = 2 * std::numbers::pi * is / g.sectors;
      for (int ir = 0; ir <= g.nr; ++ir) {
        points.push_back(ir * g.cell * std::cos(th));
        points.push_back(ir * g.cell * std::sin(th));
        points.push_back(iz * g.cell);
      }
    }
  }
  Appended blocks;
  const std::string cells = FlowCellData(a, &blocks);
  const std::string pts = blocks.DataArray(Array{"Points", 3, &points});
  Header(f, "StructuredGrid");
  std::fprintf(f,
               "  <StructuredGrid WholeExtent=\"0 %d 0 %d 0 %d\">\n"
               "    <Piece Extent=\"0 %d 0 %d 0 %d\">\n      <PointData>\n      </PointData>\n",
               g.nr, g.sectors, g.nz, g.nr, g.sectors, g.nz);
  std::fputs(cells.c_str(), f);
  std::fprintf(f, "      <Points>\n        %s      </Points>\n", pts.c_str());
  std::fputs("    </Piece>\n  </StructuredGrid>\n", f);
  blocks.Write(f);
}

namespace {

// Writes all files, then tests all streams, and commits only after that, so an error found in one
// file leaves the whole set uncommitted. A null provenance_json means no sidecar.
std::vector<std::string> WriteFlowSet(const flow::FlowResult& result, const std::string& out_dir,
                                      const std::string* provenance_json) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(out_dir, ec)) ThrowFileError(out_dir, "is not a folder");
  CLocaleScope c_locale;
  auto path = [&](const char* name) { return (fs::path(out_dir) / name).string(); };
  AtomicFile rz_csv(path("flow_rz.csv")), rtz_csv(path("flow_rtz.csv")),
      lagrangian(path("lagrangian.csv")), rz_vti(path("flow_rz.vti")),
      rtz_vts(path("flow_rtz.vts"));
  flow::WriteGridCsv(result.rz, rz_csv.get());
  flow::WriteGridCsv(result.rtz, rtz_csv.get());
  flow::WriteLagrangianCsv(result.lagrangian, lagrangian.get());
  WriteFlowRz(result.rz, rz_vti.get());
  WriteFlowRtz(result.rtz, rtz_vts.get());
  std::vector<AtomicFile*> set = {&rz_csv, &rtz_csv, &lagrangian, &rz_vti, &rtz_vts};
  // Outlives the if below, because set holds a plain pointer to the file until the paths have been
  // collected.
  std::unique_ptr<AtomicFile> sidecar;
  if (provenance_json) {
    sidecar = std::make_unique<AtomicFile>(ProvenancePath(flow::FlowSetPath(out_dir)));
    std::fputs(provenance_json->c_str(), sidecar->get());
    set.push_back(sidecar.get());
  }
  for (AtomicFile* file : set) {
    if (std::ferror(file->get())) ThrowFileError(file->path(), "write error");
  }
  CommitAll(set);
  std::vector<std::string> written;
  for (AtomicFile* file : set) written.push_back(file->path());
  return written;
}

}  // namespace

std::vector<std::string> WriteFlowFolder(const flow::FlowResult& result,
                                         const std::string& out_dir) {
  return WriteFlowSet(result, out_dir, nullptr);
}

// The address passed on is not null even for an empty text, so this overload always adds the
// sidecar to the set.
std::vector<std::string> WriteFlowFolder(const flow::FlowResult& result, const std::string& out_dir,
                                         const std::string& provenance_json) {
  return WriteFlowSet(result, out_dir, &provenance_json);
}

}  // namespace rpt::vtkxml
