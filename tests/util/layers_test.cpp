// The house's floors: each folder of src/ includes only from the folders
// below it, so the dependency graph has no cycle. A new include that breaks
// the order fails here, naming the file and the line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Folder -> the folders it may include from (besides itself).
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"util", {}},
    {"panels", {}},
    {"platform", {"util"}},
    {"detectors", {"platform", "util"}},
    {"display", {"platform", "util"}},
    {"montecarlo", {"util"}},
    {"reconstruction", {"montecarlo", "util"}},  // the likelihood reads the calibration files
    {"analysis", {"util"}},
    {"flow", {"analysis", "reconstruction", "util"}},
    {"export", {"analysis", "flow", "util"}},
    {"figures", {"analysis", "flow", "montecarlo", "util"}},
    {"cluster", {"montecarlo", "util"}},
    {"acquisition", {"detectors", "panels", "platform", "util"}},
    {"app",
     {"acquisition", "analysis", "detectors", "display", "export", "flow", "montecarlo", "panels",
      "platform", "reconstruction", "util"}},
    {"cli",
     {"acquisition", "analysis", "app", "cluster", "detectors", "display", "export", "figures",
      "flow", "montecarlo", "panels", "platform", "reconstruction", "util"}},
    {"gui",
     {"acquisition", "analysis", "app", "detectors", "display", "figures", "flow", "montecarlo",
      "panels", "platform", "reconstruction", "util"}},
};

TEST(Layers, EveryFolderIncludesOnlyFromTheFoldersBelowIt) {
  const fs::path src = fs::path(RPT_PANELS_DIR).parent_path();
  const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+)/)");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string folder = fs::relative(entry.path(), src).begin()->string();
    const auto allowed = kMayInclude.find(folder);
    ASSERT_NE(allowed, kMayInclude.end()) << "src/" << folder << " is not in the table above";
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string to = m[1];
      EXPECT_TRUE(to == folder || allowed->second.count(to) != 0)
          << fs::relative(entry.path(), src).string() << ":" << n << ": includes " << to << "/";
    }
  }
  EXPECT_GT(files, 50);
}

// CONTRIBUTING.md quotes the table above; a change to one without the other fails.
TEST(Layers, ContributingQuotesTheTable) {
  const fs::path root = fs::path(RPT_PANELS_DIR).parent_path().parent_path();
  std::ifstream in(root / "CONTRIBUTING.md");
  ASSERT_TRUE(in) << "CONTRIBUTING.md not found";
  const std::regex row(R"(^\| `([a-z_]+)` \| (.*) \|$)");
  const std::regex name("`([a-z_]+)`");
  std::map<std::string, std::set<std::string>> quoted;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    std::set<std::string>& below = quoted[m[1]];
    const std::string rest = m[2];
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), name);
         it != std::sregex_iterator(); ++it) {
      below.insert((*it)[1]);
    }
  }
  EXPECT_EQ(quoted, kMayInclude);
}

}  // namespace
