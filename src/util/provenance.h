#pragma once
// A result file set's provenance: a small JSON sidecar "<name>.provenance.json"
// beside the set's main file ("<name>.txt"), saying which method and options
// made it, from which input and calibration files (name, size, SHA-256), by
// which program version, and when it started and ended. The sidecar is a new
// file of our own; the result files themselves are unchanged by it. It is
// committed with the set (a CommitAll member), so a set and its sidecar are
// replaced together.
//
// Format (version 1):
//   {"format": "rpt-provenance", "version": 1, "kind": "reconstruction",
//    "method": "likelihood", "options": {"activity-uci": "0", ...},
//    "inputs": [{"path": "...", "size": 123, "sha256": "..."}],
//    "calibration": [ same ], "program": "rpt 0.1",
//    "started": "2026-12-15T20:01:02", "ended": "2026-12-15T20:01:09"}
// A file that could not be read when the sidecar was written has
// "error" in place of size and sha256.

#include <string>
#include <utility>
#include <vector>

namespace rpt {

struct Provenance {
  std::string kind;    // "reconstruction", "analysis", "simulation", "flow", "tune"
  std::string method;  // e.g. "map", "carpt", "likelihood", "trajectory"
  std::vector<std::pair<std::string, std::string>> options;  // in the order given
  std::vector<std::string> inputs;
  std::vector<std::string> calibration;
  std::string started;  // LocalTimeStamp() at the start
  bool empty() const { return kind.empty(); }
};

// "2026-12-15T20:01:02", local time.
std::string LocalTimeStamp();

// "<result without .txt or .csv>.provenance.json"; a folder's set passes
// "<folder>/<set name>".
std::string ProvenancePath(const std::string& result_path);

// The sidecar's text, the files hashed now and "ended" now.
std::string ProvenanceJson(const Provenance& p);

// Writes the sidecar of `result_path` (alone, atomically): for sets that
// are not committed through CommitAll. Throws rpt::Error.
void WriteProvenanceFile(const std::string& result_path, const Provenance& p);

struct ProvenanceSummary {
  std::string method, kind, started, ended, program;
  std::vector<std::string> inputs;  // file names, without folders
  std::vector<std::string> calibration;
};

// Reads a sidecar; throws rpt::Error naming it when it is not one.
ProvenanceSummary ReadProvenance(const std::string& sidecar_path);

// One line for a status line or a report, e.g.
// "likelihood, ended 2026-12-15T20:01:09, from Counts.txt; calibration GCoordinate.txt, ...";
// empty when the result has no sidecar, "provenance unreadable: <why>" when
// it has a damaged one.
std::string DescribeProvenance(const std::string& result_path);

}  // namespace rpt
