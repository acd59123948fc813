/*
 * Drives reconstruction runs in a temporary folder and compares the files they leave, mostly byte
 * for byte. Measured shares and, for the map method, a table of positions go in; a coordinate
 * file, a video file and optionally a provenance sidecar come out. The fixture builds a job whose
 * paths all lie in that folder, and the tests alter single fields of it to provoke one condition
 * at a time. A recurring rule is that the outputs form one set: either all are replaced on commit
 * or the earlier ones stay. The remaining tests pin coordinate limiting, file naming and the
 * lookup of methods by name.
 */
#include "reconstruction/reconstruct.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "reconstruction/coordinate_file.h"
#include "reconstruction/method.h"
#include "test_dir.h"
#include "util/error.h"
#include "util/provenance.h"
#include "util/sha256.h"

namespace rpt::reconstruction {
namespace {

// The limits are not symmetric: 0.12 and 0.5 come back as 0.095, while -0.2 comes back as
// -0.09499, and even -0.095 is moved. A value inside, such as -0.09, passes unchanged. The
// comparison is exact, so the limits must be returned as these very literals.
TEST(Reconstruct, CarptCoordinatesAreLimitedToTheVessel) {
  const double table[][2] = {{0.095, 0.095},   {0.12, 0.095},  {-0.095, -0.09499},
                             {-0.2, -0.09499}, {-0.09, -0.09}, {0.5, 0.095}};
  for (const auto& row : table) EXPECT_EQ(LimitCarptCoordinate(row[0]), row[1]) << row[0];
}

// Spaces and colons of the time text become underscores and the trailing newline is dropped. The
// padded one-digit day therefore leaves two underscores in a row. The length is 20 for the folder
// with its slash, 24 for the time text and 4 for the extension, 48 in all.
TEST(Reconstruct, CoordinateFileNameFromTheRunStart) {
  const std::string name = CoordinateFileName("Fri Jul  6 10:15:42 2012\n");
  EXPECT_EQ(name, "c:/RPT2 Coordinates/Fri_Jul__6_10_15_42_2012.txt");
  EXPECT_EQ(name.size(), 48u);
}

// Two measured records and a three-record map; the measured file's time
// fields come through with the interval seconds widened to eight characters.
const char* kMeasured =
    "       Time        Sampling Time    RC-S01    RC-S02    RC-S03    RC-S04    RC-S05    RC-S06"
    "    RC-S07    RC-S08    RC-S09    RC-S10    RC-S11    RC-S12\n\n"
    "10 : 15 : 59 : 900   0 :   0       0.10000   0.10000   0.10000   0.10000   0.05000   0.05000"
    "   0.05000   0.05000   0.10000   0.10000   0.10000   0.10000 \n"
    " 9 :  5 :  0 :   7  12 :  34       0.05000   0.05000   0.05000   0.05000   0.10000   0.10000"
    "   0.10000   0.10000   0.10000   0.10000   0.10000   0.10000 \n";
// Record 1 repeats the shares of the first measured sample exactly. Records 2 and 3 both repeat
// those of the second and differ from each other only in position, so the written position reveals
// which one won the tie.
const char* kMap =
    "    X        Y        Z       RC-S01 RC-S02 RC-S03 RC-S04 RC-S05 RC-S06 RC-S07 RC-S08 RC-S09"
    " RC-S10 RC-S11 RC-S12\n\n"
    "+0.01000 -0.02000 +0.00500  +0.10000  +0.10000  +0.10000  +0.10000  +0.05000  +0.05000  "
    "+0.05000"
    "  +0.05000  +0.10000  +0.10000  +0.10000  +0.10000 \n"
    "+0.03000 +0.04000 +0.25000  +0.05000  +0.05000  +0.05000  +0.05000  +0.10000  +0.10000  "
    "+0.10000"
    "  +0.10000  +0.10000  +0.10000  +0.10000  +0.10000 \n"
    "-0.09000 +0.00000 +0.12000  +0.05000  +0.05000  +0.05000  +0.05000  +0.10000  +0.10000  "
    "+0.10000"
    "  +0.10000  +0.10000  +0.10000  +0.10000  +0.10000 \n";
// Two lines, the titles and a blank one; line counts of the coordinate file have to allow for
// both.
const char* kCoordinateHeader =
    "      Time             Sampling Time             X         Y         Z\n\n";

class ReconstructRun : public testing::TempDir {
 protected:
  // The position callback captures the fixture, so a job must not outlive the test it was made in.
  // Positions are appended to drawn_ and not cleared between runs; a test that runs several jobs
  // sees them accumulate.
  ReconstructionJob Job(Method method) {
    ReconstructionJob job;
    job.method = method;
    job.measured_path = Path("RealRelativeCounts.txt");
    job.map_path = Path("SimRelativeCounts.txt");
    job.coordinate_path = Path("coordinates.txt");
    job.video_path = Path("Video.txt");
    job.carpt = [](const Counts12& r) { return Carpt(DefaultCarptSetup(), r); };
    job.on_position = [this](double x, double y, double z) { drawn_.push_back({x, y, z}); };
    return job;
  }
  // Counts newline characters, so a last line without its newline would not be counted.
  static long Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
  std::vector<std::array<double, 3>> drawn_;
};

TEST_F(ReconstructRun, MapMethodWritesTheBestRecordsAndAnEmptyVideo) {
  Write("RealRelativeCounts.txt", kMeasured);
  Write("SimRelativeCounts.txt", kMap);
  // Earlier content is planted so that an empty file afterwards shows it was replaced, not merely
  // left untouched.
  Write("Video.txt", "old video\n");
  const auto r = Reconstruct(Job(Method::kMap));
  EXPECT_EQ(r.records, 2);
  EXPECT_EQ(r.kept_previous, 0);
  // The second sample fits map records 2 and 3 equally: the first of them wins.
  EXPECT_EQ(Read("coordinates.txt"),
            std::string(kCoordinateHeader) +
                "10 : 15 : 59 : 900        0 :   0           +0.01000  -0.02000  +0.00500 \n"
                " 9 :  5 :  0 :   7       12 :  34           +0.03000  +0.04000  +0.25000 \n");
  EXPECT_EQ(Read("Video.txt"), "");
  ASSERT_EQ(drawn_.size(), 2u);
  // The z of the second sample: 0.25 belongs to map record 2, whereas 0.12 would mean that the tie
  // went to record 3.
  EXPECT_EQ(drawn_[1][2], 0.25);
}

TEST_F(ReconstructRun, CarptWritesOneVideoLinePerRecord) {
  Write("RealRelativeCounts.txt", kMeasured);
  const auto r = Reconstruct(Job(Method::kCarpt));
  EXPECT_EQ(r.records, 2);
  const std::string video = Read("Video.txt");
  EXPECT_EQ(Lines(video), 2);
  // Two header lines plus one line for each of the two records.
  EXPECT_EQ(Lines(Read("coordinates.txt")), 2 + 2);
  EXPECT_EQ(video.substr(0, 10), "    0.000 ");
  // The interval 12 : 34 is seconds and milliseconds, so it must read 12.034 and not 12.34.
  EXPECT_EQ(video.substr(video.find('\n') + 1, 10), "   12.034 ");
}

// A record with no map record below the bound keeps the previous position
// (0, 0, 0 at the start); an undefined CARPT system likewise.
TEST_F(ReconstructRun, RecordsWithoutAResultKeepThePreviousPosition) {
  std::string measured(kMeasured);
  measured +=
      " 9 :  5 :  1 :   7   1 :   0       0.00000001   0.10000   0.10000   0.10000   0.10000"
      "   0.10000   0.10000   0.10000   0.10000   0.10000   0.10000   0.09999999 \n";
  Write("RealRelativeCounts.txt", measured);
  Write("SimRelativeCounts.txt", kMap);
  const auto r = Reconstruct(Job(Method::kMap));
  // The tiny share is the divisor: map records 2 and 3 give about 0.0025 / 1e-8 = 250000 from
  // detector 1 alone, and record 1 with its 0.1 gives about 1000000. The other two samples match
  // exactly, hence a count of one.
  EXPECT_EQ(r.kept_previous, 1);  // (0.05 - 1e-8)^2 / 1e-8 is far above 100000
  const std::string text = Read("coordinates.txt");
  // The line carries the third sample's own time fields but the position found for the second, so
  // a record without a result still gets its line.
  EXPECT_NE(
      text.find(" 9 :  5 :  1 :   7        1 :   0           +0.03000  +0.04000  +0.25000 \n"),
      std::string::npos);

  ReconstructionJob carpt = Job(Method::kCarpt);
  carpt.carpt = [](const Counts12& r) {
    CarptSetup s = DefaultCarptSetup();
    // With this factor all three records fail, the first included, so there is no earlier result
    // to repeat and the starting zeros are written.
    s.weight_factor = 0.0;
    return Carpt(s, r);
  };
  EXPECT_EQ(Reconstruct(carpt).kept_previous, 3);
  EXPECT_NE(Read("coordinates.txt").find("+0.00000  +0.00000  +0.00000 \n"), std::string::npos);
}

TEST_F(ReconstructRun, NoRecordsGivesHeaderAndEmptyVideo) {
  // The added 2 keeps both newlines of the header's end, leaving a well-formed file that has its
  // titles and blank line but no records.
  Write("RealRelativeCounts.txt",
        std::string(kMeasured).substr(0, std::string(kMeasured).find("\n\n") + 2));
  Write("SimRelativeCounts.txt", kMap);
  for (Method m : {Method::kMap, Method::kCarpt}) {
    Reconstruct(Job(m));
    EXPECT_EQ(Read("coordinates.txt"), kCoordinateHeader);
    EXPECT_EQ(Read("Video.txt"), "");
  }
}

// A bad measured line, a missing map or a missing folder: nothing is replaced.
TEST_F(ReconstructRun, BadInputLeavesEarlierOutputs) {
  Write("coordinates.txt", "old");
  Write("Video.txt", "old video");
  std::string measured(kMeasured);
  measured += "10 : 16 :  0 :   0   0 :   0       0.1 0.1\n";
  Write("RealRelativeCounts.txt", measured);
  Write("SimRelativeCounts.txt", kMap);
  try {
    Reconstruct(Job(Method::kMap));
    // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW because
    // the message has to be inspected too.
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("RealRelativeCounts.txt:5: expected 22 fields, found 12"),
              std::string::npos)
        << e.what();
  }
  // The good measured file is put back so that the missing map is the only possible cause of the
  // next error.
  Write("RealRelativeCounts.txt", kMeasured);
  std::filesystem::remove(Path("SimRelativeCounts.txt"));
  EXPECT_THROW(Reconstruct(Job(Method::kMap)), Error);
  // CARPT runs without a map file, so the error here comes from the missing folder. The video path
  // is still writable, yet the old video must survive as well.
  ReconstructionJob job = Job(Method::kCarpt);
  job.coordinate_path = Path("no folder/coordinates.txt");
  EXPECT_THROW(Reconstruct(job), Error);
  EXPECT_EQ(Read("coordinates.txt"), "old");
  EXPECT_EQ(Read("Video.txt"), "old video");
}

// Every method is found by its name, and only by it; an unknown name is
// refused with the names there are.
TEST(Methods, AreFoundByTheirNames) {
  std::vector<std::string> names;
  for (const MethodEntry* m : Methods()) {
    // Compares addresses: the lookup must return the listed entry itself, not an equal copy.
    EXPECT_EQ(FindMethod(m->name), m);
    EXPECT_NE(m->run, nullptr) << m->name;
    names.emplace_back(m->name);
  }
  // The order matters, as the error message below lists the names in the same sequence.
  EXPECT_EQ(names, (std::vector<std::string>{"map", "carpt", "likelihood", "trajectory"}));
  // Lookup is case-sensitive and reports an unknown name as null; MethodNamed throws instead.
  EXPECT_EQ(FindMethod("Map"), nullptr);
  try {
    MethodNamed("maps");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "no reconstruction method is named \"maps\" (known: map, carpt, likelihood, "
                 "trajectory)");
  }
}

// The entry the panel and the batch tool run writes what the engine writes,
// byte for byte, and names the companion it wrote.
TEST_F(ReconstructRun, TheEntryWritesWhatTheEngineWrites) {
  Write("RealRelativeCounts.txt", kMeasured);
  Write("SimRelativeCounts.txt", kMap);
  const struct {
    const MethodEntry* entry;
    Method method;
  } cases[] = {{&kMapMethod, Method::kMap}, {&kCarptMethod, Method::kCarpt}};
  for (const auto& c : cases) {
    Reconstruct(Job(c.method));
    const std::string coordinates = Read("coordinates.txt"), video = Read("Video.txt");
    // The engine's files are removed first, so the later comparison can only succeed on files
    // written by the entry.
    std::filesystem::remove(Path("coordinates.txt"));
    std::filesystem::remove(Path("Video.txt"));
    ReconstructionRequest request;
    request.input_path = Path("RealRelativeCounts.txt");
    request.map_path = Path("SimRelativeCounts.txt");
    request.coordinate_path = Path("coordinates.txt");
    request.video_path = Path("Video.txt");
    request.carpt = Job(c.method).carpt;
    const ReconstructionOutcome r = c.entry->run(request);
    EXPECT_EQ(r.records, 2) << c.entry->name;
    EXPECT_EQ(r.companions, std::vector<std::string>{Path("Video.txt")});
    EXPECT_EQ(Read("coordinates.txt"), coordinates) << c.entry->name;
    EXPECT_EQ(Read("Video.txt"), video) << c.entry->name;
  }
}

// A further companion is one class: its header and its rows are written
// beside the coordinates and replaced with them; when one file of the set
// cannot be written, none is replaced.
class Speed : public Companion {
 public:
  using Companion::Companion;
  void WriteHeader(std::FILE* f) const override { std::fprintf(f, "speed\n"); }
  void WriteRow(std::FILE* f, const CoordinateRow& row) const override {
    std::fprintf(f, "%d %g\n", row.time.second, row.x + row.y + row.z);
  }
};

TEST_F(ReconstructRun, ACompanionIsWrittenAndReplacedWithTheCoordinates) {
  // The suffix takes the place of the extension rather than following it.
  EXPECT_EQ(CompanionFileName(Path("a.txt"), "_Speed.txt"), Path("a_Speed.txt"));
  const std::string old_speed = "old";
  const struct {
    std::string speed_path;
    bool written;
  } cases[] = {{Path("no folder/a_Speed.txt"), false},
               {CompanionFileName(Path("coordinates.txt"), "_Speed.txt"), true}};
  for (const auto& c : cases) {
    Write("coordinates.txt", "old");
    Write("coordinates_Speed.txt", old_speed);
    CoordinateSet set(Path("coordinates.txt"));
    // Ownership of the companion passes to the set, which must have it before the first row is
    // added.
    set.AddCompanion(std::make_unique<Speed>(c.speed_path));
    CoordinateRow row;
    // In order: hour, minute, second, millisecond, then the interval's seconds and milliseconds,
    // as the expected line below shows.
    row.time = {10, 15, 7, 5, 1, 250};
    row.x = 0.25;
    row.y = -0.5;
    row.z = 0.125;
    if (!c.written) {
      // The error may surface while adding or while committing, so both calls stand inside.
      // Building the set and attaching the companion stand outside and must succeed even with the
      // bad path.
      EXPECT_THROW(
          {
            set.Add(row);
            set.Commit();
          },
          Error);
      EXPECT_EQ(Read("coordinates.txt"), "old");
      continue;
    }
    set.Add(row);
    set.Commit();
    EXPECT_EQ(Read("coordinates.txt"),
              std::string(kCoordinateHeader) +
                  "10 : 15 :  7 :   5        1 : 250           +0.25000  -0.50000  +0.12500 \n");
    EXPECT_EQ(Read("coordinates_Speed.txt"), "speed\n7 -0.125\n");
  }
}

}  // namespace
}  // namespace rpt::reconstruction

namespace rpt::reconstruction {
namespace {

// A run given a provenance writes its sidecar beside the coordinate file,
// committed with the set; the coordinate file and its companion are the
// same bytes as without it, and nothing but the sidecar is added.
TEST_F(ReconstructRun, TheProvenanceSidecarIsCommittedWithTheSet) {
  Write("RealRelativeCounts.txt", kMeasured);
  Write("SimRelativeCounts.txt", kMap);
  Reconstruct(Job(Method::kMap));
  const std::string coordinates = Read("coordinates.txt"), video = Read("Video.txt");
  // Taken after a plain run, so the later listing can differ only by what the provenance adds.
  const std::vector<std::string> files_without = Listing();

  ReconstructionJob job = Job(Method::kMap);
  job.provenance.kind = "reconstruction";
  job.provenance.method = "map";
  job.provenance.inputs = {Path("RealRelativeCounts.txt")};
  // A calibration file that does not exist must not stop the run; it is still listed in the
  // sidecar, with an error entry.
  job.provenance.calibration = {Path("SimRelativeCounts.txt"), Path("absent.txt")};
  Reconstruct(job);
  EXPECT_EQ(Read("coordinates.txt"), coordinates);
  EXPECT_EQ(Read("Video.txt"), video);
  std::vector<std::string> files_with = files_without;
  files_with.push_back("coordinates.provenance.json");
  // The vectors are compared element by element, so the added name has to be sorted into place.
  std::sort(files_with.begin(), files_with.end());
  EXPECT_EQ(Listing(), files_with);

  const rpt::ProvenanceSummary s = rpt::ReadProvenance(Path("coordinates.provenance.json"));
  EXPECT_EQ(s.method, "map");
  // Inputs were given as full paths but are recorded by bare file name.
  EXPECT_EQ(s.inputs, std::vector<std::string>{"RealRelativeCounts.txt"});
  EXPECT_EQ(s.calibration, (std::vector<std::string>{"SimRelativeCounts.txt", "absent.txt"}));
  const std::string text = Read("coordinates.provenance.json");
  EXPECT_NE(text.find(rpt::Sha256Hex(kMeasured)), std::string::npos);
  EXPECT_NE(text.find("\"error\""), std::string::npos);  // the absent file is named, not hashed

  // A set that cannot be written leaves the earlier sidecar with the earlier files.
  Write("coordinates.provenance.json", "old sidecar");
  job.coordinate_path = Path("coordinates.txt");
  // Only the video's folder is missing. The coordinate file and sidecar could be written, but must
  // be held back with it.
  job.video_path = Path("no folder/Video.txt");
  EXPECT_THROW(Reconstruct(job), Error);
  EXPECT_EQ(Read("coordinates.provenance.json"), "old sidecar");
  EXPECT_EQ(Read("coordinates.txt"), coordinates);
}

}  // namespace
}  // namespace rpt::reconstruction
