/*
 * Creates a workspace folder, by default the current directory, with the folders listed in
 * platform::kDataFolders inside it. Folders that already exist are accepted, so the command can be
 * repeated; the first failure stops it and leaves the folders made so far.
 */
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "platform/paths.h"
#include "util/error.h"

namespace rpt::cli {

void AddInitCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("init", "Create the five data folders in a workspace folder");
  auto dir = std::make_shared<std::string>(".");
  cmd->add_option("DIR", *dir, "workspace folder (created if missing)");
  cmd->callback([dir] {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) throw rpt::Error(*dir + ": cannot be created: " + ec.message());
    for (const char* folder : platform::kDataFolders) {
      fs::path p = fs::path(*dir) / folder;
      fs::create_directories(p, ec);
      if (ec) throw rpt::Error(p.string() + ": cannot be created: " + ec.message());
    }
    // Normalising removes the dot of the default: run in /data/run, the command prints
    // "/data/run/".
    std::printf("%s\n", fs::absolute(*dir).lexically_normal().string().c_str());
  });
}

}  // namespace rpt::cli
