// `rpt plot` as a user meets it. The `rpt` tool links no Qt; the pictures
// come from the picture program beside it, which the tool runs with the
// options it was given. Its output, its messages and its exit status reach
// the user unchanged; without it the tool says so and exits with 1.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../support/program_run.h"

namespace {

namespace fs = std::filesystem;

using rpt_test::Outcome;
using rpt_test::ReadAll;

void Write(const fs::path& p, const std::string& text) { rpt_test::WriteAll(p, text); }

class PlotTool : public ::testing::Test {
 protected:
  // Starts program with args in the scratch folder, in a process group of its
  // own (as a terminal would), without a display, a Qt platform or a runtime
  // folder in its environment; stdout and stderr go to files. What Qt makes
  // of the missing runtime folder (a folder of its own in the temporary
  // folder) stays in the scratch folder.
  pid_t Start(const std::string& program, const std::vector<std::string>& args,
              bool ignore_child_ends = false) {
    rpt_test::StartOptions how;
    how.own_process_group = true;
    how.ignore_child_ends = ignore_child_ends;
    how.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"};
    how.set = {{"TMPDIR", dir_.string()}};
    return rpt_test::StartProgram(program, args, dir_, how);
  }

  Outcome Wait(pid_t pid) { return rpt_test::WaitProgram(pid, dir_); }

  Outcome Run(const std::string& program, const std::vector<std::string>& args,
              bool ignore_child_ends = false) {
    return Wait(Start(program, args, ignore_child_ends));
  }

  // The `rpt` tool in a folder of its own, so that what sits beside it is
  // up to the test: optionally a stand-in picture program (a shell script).
  std::string ToolAlone(const std::string& stand_in = "", bool executable = true) {
    const fs::path folder = dir_ / "installed";
    fs::create_directories(folder);
    const fs::path tool = folder / "rpt";
    std::error_code ec;
    fs::create_hard_link(RPT_CLI, tool, ec);
    if (ec) fs::copy_file(RPT_CLI, tool);
    if (!stand_in.empty()) {
      Write(folder / "rpt-plot", "#!/bin/sh\n" + stand_in);
      fs::permissions(folder / "rpt-plot", executable
                                               ? fs::perms::owner_all
                                               : fs::perms::owner_read | fs::perms::owner_write);
    }
    return tool.string();
  }

  const rpt_test::ScratchDir scratch_{"plot"};
  const fs::path dir_ = scratch_.path();
};

// The picture program draws the three projections of a coordinate file (its
// path given as on the original system); stdout names each picture, stderr
// stays empty: Qt's notes about the machine (no runtime folder here) are not
// the user's business.
TEST_F(PlotTool, TrajectoryPicturesAppearWithNothingOnStderr) {
#ifndef RPT_PLOT
  GTEST_SKIP() << "built without the station: no picture program";
#else
  fs::create_directories(dir_ / "RPT2 Coordinates");
  fs::copy_file(fs::path(RPT_FIXTURES_DIR) / "analysis" / "three_records.txt",
                dir_ / "RPT2 Coordinates" / "run 1.txt");
  for (const std::string format : {"png", "svg", "pdf"}) {
    SCOPED_TRACE(format);
    const Outcome o = Run(RPT_CLI, {"plot", "--input", "c:/RPT2 Coordinates/run 1.txt", "--output",
                                    "pictures", "--format", format});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    std::string expected;
    for (const char* projection : {"x-y", "x-z", "r-z"}) {
      const std::string path = "pictures/run 1 " + std::string(projection) + "." + format;
      expected += path + "\n";
      EXPECT_GT(fs::file_size(dir_ / path), 0u) << path;
    }
    EXPECT_EQ(o.out, expected);
  }
#endif
}

// A folder `rpt flow` wrote gets its own pictures: the r-z velocity,
// turbulent kinetic energy and time share, and the circulation times; a
// damaged grid is refused naming its line, and no picture is left.
TEST_F(PlotTool, FlowFolderPicturesAndTheirRefusal) {
#ifndef RPT_PLOT
  GTEST_SKIP() << "built without the station: no picture program";
#else
  const std::string header =
      "r_m,z_m,samples,time_share,vr,vtheta,vz,sd_vr,sd_vtheta,sd_vz,se_vr,se_vtheta,se_vz,k,"
      "rs_rtheta,rs_rz,rs_thetaz,passes\n";
  fs::create_directories(dir_ / "flow");
  Write(dir_ / "flow" / "flow_rz.csv",
        header + "0.005,0.105,12,40,0.01,0.2,0.03,0.01,0.01,0.01,,,,0.0003,0,0,0,2\n" +
            "0.015,0.105,20,60,-0.01,0.1,-0.02,0.02,0.01,0.01,0.001,0.001,0.001,0.0005,0,0,0,4\n");
  Write(dir_ / "flow" / "lagrangian.csv",
        "quantity,value,unit,from_s,to_s\ncirculation_mean,3,s,,\ncirculation_median,3,s,,\n"
        "circulation_histogram,0,count,0,2\ncirculation_histogram,2,count,2,4\n"
        "circulation,3,s,1,4\ncirculation,3,s,4,7\n");
  const Outcome o = Run(RPT_CLI, {"plot", "--input", "flow", "--output", "pictures"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  std::string expected;
  for (const char* name : {"flow r-z velocity", "flow r-z turbulent kinetic energy",
                           "flow r-z time share", "circulation times"}) {
    const std::string path = "pictures/" + std::string(name) + ".png";
    expected += path + "\n";
    EXPECT_GT(fs::file_size(dir_ / path), 0u) << path;
  }
  EXPECT_EQ(o.out, expected);

  Write(dir_ / "flow" / "flow_rz.csv", header + "0.005,0.105,12,forty,,,,,,,,,,,,,,2\n");
  const Outcome bad = Run(RPT_CLI, {"plot", "--input", "flow", "--output", "more"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("flow_rz.csv:2:"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir_ / "more"));
#endif
}

// The picture program's refusals reach the user as the tool's own.
TEST_F(PlotTool, RefusalsArriveWithTheirStatus) {
#ifndef RPT_PLOT
  GTEST_SKIP() << "built without the station: no picture program";
#else
  Write(dir_ / "bad.txt", "not a coordinate file\n");
  const Outcome missing = Run(RPT_CLI, {"plot", "--input", "none.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "rpt: none.txt: does not exist\n");
  EXPECT_EQ(missing.out, "");
  const Outcome bad = Run(RPT_CLI, {"plot", "--input", "bad.txt", "--output", "pictures"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("rpt: bad.txt:", 0), 0u) << bad.err;
  EXPECT_FALSE(fs::exists(dir_ / "pictures"));
#endif
}

TEST_F(PlotTool, WithoutThePictureProgramSaysSoAndExitsWithOne) {
  const std::string tool = ToolAlone();
  Write(dir_ / "t.txt", ReadAll(fs::path(RPT_FIXTURES_DIR) / "analysis" / "three_records.txt"));
  const Outcome o = Run(tool, {"plot", "--input", "t.txt", "--output", "pictures"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "rpt: the picture program \"" + (dir_ / "installed" / "rpt-plot").string() +
                       "\" is not installed; rpt plot needs it beside rpt (it is built with the "
                       "station)\n");
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(fs::exists(dir_ / "pictures"));
}

// A stand-in picture program shows what the tool hands over (each argument
// whole, paths mapped, every option spelled out) and what it passes back.
TEST_F(PlotTool, TheProgramGetsTheOptionsAndItsEndingIsPassedOn) {
  const std::string echo = "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo\n";
  const std::string program = (dir_ / "installed" / "rpt-plot").string();
  struct Case {
    std::string script;
    bool executable;
    int status;
    std::string out, err;
  } cases[] = {
      {echo + "echo 'said on stderr' >&2\nexit 3\n", true, 3,
       "[--input][RPT2 Coordinates/a b.txt][--output][my pictures][--format][svg][--colour-by]"
       "[second][--scale][0.5]\n",
       "said on stderr\n"},
      {echo + "exit 0\n", true, 0,
       "[--input][RPT2 Coordinates/a b.txt][--output][my pictures][--format][svg][--colour-by]"
       "[second][--scale][0.5]\n",
       ""},
      {"kill -TERM $$\n", true, 130, "", "rpt: cancelled by the operator\n"},
      {"kill -INT $$\n", true, 130, "", "rpt: cancelled by the operator\n"},
      {"kill -KILL $$\n", true, 1, "", "rpt: " + program + ": ended by signal 9 (Killed)\n"},
      {"exit 0\n", false, 1, "", "rpt: " + program + ": cannot be run: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove_all(dir_ / "installed");
    const std::string tool = ToolAlone(c.script, c.executable);
    const Outcome o =
        Run(tool, {"plot", "--input", "c:/RPT2 Coordinates/a b.txt", "--output", "my pictures",
                   "--format", "svg", "--colour-by", "second", "--scale", "0.5"});
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

// Started by a parent that ignores SIGCHLD, the tool still learns how the
// program ended.
TEST_F(PlotTool, TheEndIsKnownWhenTheParentIgnoresChildEnds) {
  const std::string tool = ToolAlone("exit 3\n");
  EXPECT_EQ(Run(tool, {"plot", "--input", "t.txt"}, true).status, 3);
}

// Ctrl-C in a terminal reaches the whole process group; a scheduler's kill
// reaches only the tool, which passes it on. Either way the picture program
// stops and the tool says it was cancelled (exit status 130). A signal that
// did not reach the program would leave it sleeping and the tool ending 0.
TEST_F(PlotTool, InterruptStopsThePictureProgram) {
  struct Case {
    int signal;
    bool whole_group;
  } cases[] = {{SIGINT, true}, {SIGTERM, false}, {SIGINT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.whole_group ? " to the group" : " to rpt"));
    fs::remove_all(dir_ / "installed");
    fs::remove(dir_ / ".err");
    const std::string tool = ToolAlone("echo started >&2\nexec sleep 30\n");
    const pid_t pid = Start(tool, {"plot", "--input", "t.txt"});
    while (ReadAll(dir_ / ".err").find("started") == std::string::npos) {
      int raw = 0;
      ASSERT_EQ(::waitpid(pid, &raw, WNOHANG), 0) << "ended before the program started";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(c.whole_group ? -pid : pid, c.signal);
    const Outcome o = Wait(pid);
    EXPECT_EQ(o.status, 130) << o.err;
    EXPECT_EQ(o.err, "started\nrpt: cancelled by the operator\n");
  }
}

// `ldd` lists every shared library the tool loads, directly or through
// another; none may be Qt's or the plot library's. The picture program is the
// counter-check that the listing does show Qt where it is linked.
std::string LibrariesOf(const std::string& program) {
  const rpt_test::ScratchDir scratch("ldd");
  const fs::path listing = scratch / "listing";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (std::freopen(listing.c_str(), "w", stdout) == nullptr) ::_exit(121);
    ::execl("/usr/bin/ldd", "ldd", program.c_str(), static_cast<char*>(nullptr));
    ::_exit(122);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  std::string text = ReadAll(listing);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << program;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  return text;
}

TEST(PlotToolLinks, TheToolLinksNoQt) {
  const std::string libraries = LibrariesOf(RPT_CLI);
  EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  for (const char* qt : {"libqt", "qcustomplot"}) {
    EXPECT_EQ(libraries.find(qt), std::string::npos) << qt << " in\n" << libraries;
  }
#ifdef RPT_PLOT
  EXPECT_NE(LibrariesOf(RPT_PLOT).find("libqt6widgets"), std::string::npos);
#endif
}

}  // namespace
