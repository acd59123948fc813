#pragma once
// The options of `rpt plot`, shared by the `rpt` tool and the picture program
// it runs (`rpt-plot`, beside it). `rpt` itself never links Qt, so a cluster
// node needs only the program; the pictures need Qt and come from the picture
// program, which takes the same options. Both parse them here, so the checks
// and help texts cannot drift apart.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

namespace rpt::cli {

// The picture program's file name; `rpt plot` looks for it in its own folder.
inline constexpr const char* kPlotProgram = "rpt-plot";

struct PlotOptions {
  std::string input, output = ".", format = "png", colour = "speed";
  double scale = 1.0;
};

inline void AddPlotOptions(CLI::App& cmd, PlotOptions& o) {
  cmd.add_option("--input", o.input, "coordinate file, or folder of analysis results")->required();
  cmd.add_option("--output", o.output, "folder for the pictures (created if missing)")
      ->capture_default_str();
  cmd.add_option("--format", o.format, "png, svg or pdf")
      ->check(CLI::IsMember({"png", "svg", "pdf"}))
      ->capture_default_str();
  cmd.add_option("--colour-by", o.colour,
                 "colour of the velocity maps: speed, first or second component of the plane")
      ->check(CLI::IsMember({"speed", "first", "second"}))
      ->capture_default_str();
  cmd.add_option("--scale", o.scale, "size of PNG pictures relative to the standard size")
      ->check(CLI::Range(0.25, 4.0))
      ->capture_default_str();
}

// The arguments that give the picture program these options (after argv[0]).
// The scale is written with every digit, so the program reads the same number.
inline std::vector<std::string> PlotArguments(const PlotOptions& o) {
  char scale[32];
  std::snprintf(scale, sizeof scale, "%.17g", o.scale);
  return {"--input", o.input,       "--output", o.output,  "--format",
          o.format,  "--colour-by", o.colour,   "--scale", scale};
}

}  // namespace rpt::cli
