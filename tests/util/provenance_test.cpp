/*
 * Checks the SHA-256 code and the provenance record written beside a result. The digest test
 * hashes each message whole and again in pieces, and both must give the same hex. The file tests
 * work in a scratch directory: a record is written for a result path, looked at as raw JSON text,
 * parsed back into a summary and turned into a one-line description. The later steps read what the
 * earlier ones left on disk, so the order of the writes matters.
 */
#include "util/provenance.h"

#include <gtest/gtest.h>

#include <string>

#include "scratch_dir.h"
#include "util/error.h"
#include "util/sha256.h"

namespace rpt {
namespace {

// The published test vectors, across the padding's edge cases (55, 56 and
// 64 bytes) and a digest fed in pieces.
TEST(Sha256, GivesThePublishedDigests) {
  const struct {
    std::string in, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256Hex(c.in), c.hex) << c.in.size() << " bytes";
    Sha256 pieces;
    // Seven does not divide the 64-byte block, so the longer messages have pieces that straddle a
    // block boundary: the tenth covers bytes 63 to 69. The empty message never enters the loop,
    // which checks a digest taken with no Update at all.
    for (size_t i = 0; i < c.in.size(); i += 7)
      pieces.Update(c.in.data() + i, std::min<size_t>(7, c.in.size() - i));
    EXPECT_EQ(pieces.HexDigest(), c.hex) << c.in.size() << " bytes in pieces";
  }
}

using ProvenanceFile = util_test::ScratchTest;

TEST_F(ProvenanceFile, IsNamedAfterTheResultAndReadBack) {
  // A .txt and a .csv of the same stem share one sidecar, because the extension is replaced; a
  // name without an extension just gains the suffix.
  EXPECT_EQ(ProvenancePath("a/b.txt"), "a/b.provenance.json");
  EXPECT_EQ(ProvenancePath("a/b.csv"), "a/b.provenance.json");
  EXPECT_EQ(ProvenancePath("RPT3 Results/analysis"), "RPT3 Results/analysis.provenance.json");

  Write("counts.txt", "abc");
  Provenance p;
  p.kind = "reconstruction";
  p.method = "likelihood";
  p.options = {{"activity-uci", "100"}};
  p.inputs = {Path("counts.txt")};
  p.calibration = {Path("GCoordinate.txt")};  // absent: named with an error
  WriteProvenanceFile(Path("run.txt"), p);
  const std::string text = Read("run.provenance.json");
  EXPECT_NE(text.find("\"sha256\": \"" + Sha256Hex("abc") + "\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"size\": 3"), std::string::npos) << text;
  EXPECT_NE(text.find("\"activity-uci\": \"100\""), std::string::npos) << text;

  const ProvenanceSummary s = ReadProvenance(Path("run.provenance.json"));
  EXPECT_EQ(s.method, "likelihood");
  // The input went in as a full scratch path and comes back as the bare file name.
  EXPECT_EQ(s.inputs, std::vector<std::string>{"counts.txt"});
  EXPECT_FALSE(s.ended.empty());
  const std::string line = DescribeProvenance(Path("run.txt"));
  // rfind with position 0 matches only at the start, so this is a prefix test; the end time that
  // follows differs from run to run and is left out.
  EXPECT_EQ(line.rfind("likelihood, ended ", 0), 0u) << line;
  EXPECT_NE(line.find("from counts.txt; calibration GCoordinate.txt"), std::string::npos) << line;
  // A result with no sidecar is described by an empty string, not by an error.
  EXPECT_EQ(DescribeProvenance(Path("other.txt")), "");

  // A calibration set's method is its photon model; the line says what it is.
  Provenance sim;
  sim.kind = "simulation";
  sim.method = "exact";
  sim.inputs = {Path("counts.txt")};
  WriteProvenanceFile(Path("MonteCarloSim.txt"), sim);
  const std::string sim_line = DescribeProvenance(Path("MonteCarloSim.txt"));
  EXPECT_EQ(sim_line.rfind("simulation, exact photon model, ended ", 0), 0u) << sim_line;
  EXPECT_NE(sim_line.find(", from counts.txt"), std::string::npos) << sim_line;
}

// A damaged or foreign sidecar is refused naming the file; the description
// says so instead of failing the caller.
TEST_F(ProvenanceFile, ADamagedSidecarIsNamed) {
  // Three ways to be wrong: JSON cut short, valid JSON that is not an object, and an object whose
  // format is another one.
  for (const char* text : {"{\"format\": \"rpt-provenance\",", "[1, 2]", "{\"format\": \"x\"}"}) {
    Write("run.provenance.json", text);
    try {
      ReadProvenance(Path("run.provenance.json"));
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(Path("run.provenance.json") + ": not a provenance file"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(DescribeProvenance(Path("run.txt")).rfind("provenance unreadable: ", 0), 0u);
  }
}

}  // namespace
}  // namespace rpt
