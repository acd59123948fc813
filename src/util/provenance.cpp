/*
 * Builds the JSON sidecar that records how a result was made, and turns a sidecar back into one
 * readable line. On the way out, ProvenanceJson hashes the listed files through Files, and
 * WriteProvenanceFile puts the text at the path ProvenancePath derives. On the way back,
 * DescribeProvenance finds the same path, and ReadProvenance parses it into a summary with bare
 * file names.
 */
#include "util/provenance.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "util/atomic_file.h"
#include "util/error.h"
#include "util/sha256.h"

namespace rpt {
namespace {

nlohmann::json Files(const std::vector<std::string>& paths) {
  nlohmann::json out = nlohmann::json::array();
  for (const std::string& path : paths) {
    nlohmann::json f = {{"path", path}};
    // A file that cannot be hashed gets its reason in the entry, and the loop goes on, so one
    // missing input does not cost the whole record. Both values are set after the digest returns,
    // so an entry never holds a size beside an error.
    try {
      const FileDigest d = Sha256OfFile(path);
      f["size"] = d.size;
      f["sha256"] = d.sha256;
    } catch (const Error& e) {
      f["error"] = e.what();
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<std::string> Names(const nlohmann::json& files) {
  std::vector<std::string> out;
  if (!files.is_array()) return out;
  for (const auto& f : files) {
    // Entries without a text path are skipped, so the list can be shorter than the array.
    if (f.is_object() && f.contains("path") && f["path"].is_string())
      out.push_back(std::filesystem::path(f["path"].get<std::string>()).filename().string());
  }
  return out;
}

std::string Text(const nlohmann::json& j, const char* key) {
  // The contains test must come first: operator[] on a const json object requires the key to
  // exist.
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
  return s;
}

}  // namespace

std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

std::string ProvenancePath(const std::string& result_path) {
  std::string base = result_path;
  // At most one extension is removed: "a.csv.txt" gives "a.csv.provenance.json". The match is
  // case-sensitive.
  for (const char* ext : {".txt", ".csv"}) {
    const std::size_t n = std::char_traits<char>::length(ext);
    if (base.size() > n && base.compare(base.size() - n, n, ext) == 0) {
      base.resize(base.size() - n);
      break;
    }
  }
  return base + ".provenance.json";
}

std::string ProvenanceJson(const Provenance& p) {
  // ordered_json keeps the keys in the order they are added here; plain json would sort them by
  // name.
  nlohmann::ordered_json j;
  j["format"] = "rpt-provenance";
  j["version"] = 1;
  j["kind"] = p.kind;
  j["method"] = p.method;
  nlohmann::ordered_json options = nlohmann::ordered_json::object();
  for (const auto& [k, v] : p.options) options[k] = v;
  j["options"] = options;
  j["inputs"] = Files(p.inputs);
  j["calibration"] = Files(p.calibration);
  j["program"] = std::string("rpt ") + RPT_PROGRAM_VERSION;
  j["started"] = p.started.empty() ? LocalTimeStamp() : p.started;
  // Taken after the files above were hashed, so it includes the time the hashing took.
  j["ended"] = LocalTimeStamp();
  return j.dump(2) + "\n";
}

void WriteProvenanceFile(const std::string& result_path, const Provenance& p) {
  AtomicFile f(ProvenancePath(result_path));
  std::fputs(ProvenanceJson(p).c_str(), f.get());
  f.Commit();
}

ProvenanceSummary ReadProvenance(const std::string& sidecar_path) {
  std::ifstream in(sidecar_path, std::ios::binary);
  if (!in) throw Error(sidecar_path + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::parse_error& e) {
    throw Error(sidecar_path + ": not a provenance file (" + e.what() + ")");
  }
  if (!j.is_object() || Text(j, "format") != "rpt-provenance")
    throw Error(sidecar_path + ": not a provenance file (no \"format\": \"rpt-provenance\")");
  ProvenanceSummary s;
  // From here on a missing or non-text field becomes an empty string; only the format mark is
  // required.
  s.method = Text(j, "method");
  s.kind = Text(j, "kind");
  s.started = Text(j, "started");
  s.ended = Text(j, "ended");
  s.program = Text(j, "program");
  if (j.contains("inputs")) s.inputs = Names(j["inputs"]);
  if (j.contains("calibration")) s.calibration = Names(j["calibration"]);
  return s;
}

std::string DescribeProvenance(const std::string& result_path) {
  const std::string sidecar = ProvenancePath(result_path);
  std::error_code ec;
  // With the error_code overload a failed lookup does not throw; it returns false and counts as no
  // sidecar.
  if (!std::filesystem::exists(sidecar, ec)) return {};
  try {
    const ProvenanceSummary s = ReadProvenance(sidecar);
    std::string line = s.method.empty() ? s.kind : s.method;
    // A calibration set says what made it: its method is the photon model.
    if (s.kind == "simulation" && !s.method.empty())
      line = "simulation, " + s.method + " photon model";
    line += ", ended " + s.ended;
    if (!s.inputs.empty()) line += ", from " + Joined(s.inputs);
    // Only the first name is spelled out: files A, B and C give "; calibration A and 2 more".
    if (!s.calibration.empty()) {
      line += "; calibration " + s.calibration.front();
      if (s.calibration.size() > 1)
        line += " and " + std::to_string(s.calibration.size() - 1) + " more";
    }
    return line;
  } catch (const Error& e) {
    return std::string("provenance unreadable: ") + e.what();
  }
}

}  // namespace rpt
