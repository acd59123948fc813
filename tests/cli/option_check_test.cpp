// The batch tool refuses numbers outside their range before it touches a
// file: exit status 1 and a message naming the option. Unknown subcommands
// are named; --version answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../support/program_run.h"

namespace {

using rpt_test::Outcome;
using rpt_test::ReadAll;
using rpt_test::RunShell;
using rpt_test::ScratchDir;

// `cd <dir> && <rpt>` for a shell command line.
std::string In(const std::filesystem::path& dir) {
  // The single quotes keep a path with spaces in one piece; a path that itself holds a single
  // quote would end the quoting early. Because of `&&` the tool does not run when the folder
  // cannot be entered, and callers append their arguments after a space.
  return "cd '" + dir.string() + "' && '" + std::string(RPT_CLI) + "'";
}

// Runs `rpt <args>` in a fresh empty folder; stdout and stderr together in
// `out`.
Outcome RunRpt(const std::string& args) {
  // Each call gets its own folder, which stays in place until RunShell has returned, so no case
  // sees files left by the one before.
  const ScratchDir dir("cli-options");
  return RunShell(In(dir.path()) + " " + args + " 2>&1");
}

TEST(CliOptionCheck, BadNumbersExitWithStatusOneAndNameTheOption) {
  // The trailing space lets each case append its options directly. none.csv does not exist in the
  // fresh folder, so a range check that ran after the file was opened would give itself away by
  // "cannot be opened".
  const std::string sim = "simulate --setup none.csv ";
  // The results panel's initial values, one of them replaced.
  auto analyze = [](const std::string& option, const std::string& value) {
    // Builds a complete `analyze` command in which just one value is off. For example
    // ("--vel-min", "2") keeps --vel-max at 1, so the lower limit ends up above the upper one. An
    // option that is not in the map would change nothing and leave a valid command.
    std::string args = "analyze --input none.txt";
    // The map iterates in key order, so the options reach the command line sorted by name, not in
    // the order written here.
    for (const auto& [o, v] : std::map<std::string, std::string>{{"--min-count", "5"},
                                                                 {"--vel-min", "-1"},
                                                                 {"--vel-max", "1"},
                                                                 {"--x-min", "-0.01"},
                                                                 {"--x-max", "0.01"},
                                                                 {"--y-min", "-0.01"},
                                                                 {"--y-max", "0.01"},
                                                                 {"--z-min", "0.1"},
                                                                 {"--z-max", "0.2"}})
      args += " " + o + " " + (o == option ? value : v);
    return args;
  };
  struct Case {
    std::string args;
    // The option the message must name, which need not be the one that was changed: --y-max -0.5
    // is a finite number but falls below the --y-min of -0.01, and the pair is reported under
    // --y-min. Equal limits are refused too, as with --x-min 0.01 against --x-max 0.01.
    const char* option;
  } cases[] = {
      {sim + "--activity 1 --count-time nan", "--count-time"},
      {sim + "--activity 1 --count-time inf", "--count-time"},
      {sim + "--activity 1 --count-time -1", "--count-time"},
      {sim + "--activity 1 --count-time 0", "--count-time"},
      {sim + "--count-time 1 --activity nan", "--activity"},
      {sim + "--count-time 1 --activity -100", "--activity"},
      {"realrc --input none.txt --threshold nan", "--threshold"},
      {"realrc --input none.txt --threshold -1", "--threshold"},
      {"reconstruct --method carpt --weight-exponent nan", "--weight-exponent"},
      {"reconstruct --method carpt --weight-factor 0", "--weight-factor"},
      {analyze("--vel-min", "nan"), "--vel-min"},
      {analyze("--vel-min", "2"), "--vel-min"},
      {analyze("--vel-max", "-inf"), "--vel-max"},
      {analyze("--x-min", "inf"), "--x-min"},
      {analyze("--x-min", "0.01"), "--x-min"},
      {analyze("--y-max", "-0.5"), "--y-min"},
      {analyze("--z-min", "0.3"), "--z-min"},
      {analyze("--min-count", "-1"), "--min-count"},
      {"acquire --samples -1", "--samples"},
      {"acquire --sampling-time nan", "--sampling-time"},
      {"acquire --sampling-time 0", "--sampling-time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = RunRpt(c.args);
    EXPECT_EQ(o.status, 1) << o.out;
    // A substring search, so the rest of the wording is free to change here; the next test pins
    // whole messages.
    EXPECT_NE(o.out.find(c.option), std::string::npos) << o.out;
    // Refused before any file was looked at.
    EXPECT_EQ(o.out.find("cannot be opened"), std::string::npos) << o.out;
  }
}

TEST(CliOptionCheck, EveryUsageErrorIsOneLineWithStatusOneAndTheRangeInPlainNumbers) {
  // Limits belong to the subcommand as well as the option: --activity may be 0 for `reconstruct`
  // but must be above 0 for `simulate`. Whole-number options quote the text as typed, while the
  // others print the parsed value, so 1e308 comes back as 1e+308.
  const struct {
    const char* args;
    const char* line;  // the whole output
  } cases[] = {
      {"acquire --samples 0",
       "rpt: --samples: must be a whole number from 1 to 100000000; got \"0\""},
      {"acquire --samples abc",
       "rpt: --samples: must be a whole number from 1 to 100000000; got \"abc\""},
      {"acquire --samples 99999999999",
       "rpt: --samples: must be a whole number from 1 to 100000000; got \"99999999999\""},
      {"acquire --seed -1",
       "rpt: --seed: must be a whole number from 0 to 18446744073709551615; got \"-1\""},
      {"acquire --sampling-time 1e308",
       "rpt: acquire: Sampling time (--sampling-time) must be at least 0.001 s and at most 3600 "
       "s; got 1e+308"},
      {"reconstruct --method map --trajectory",
       "rpt: reconstruct: --trajectory applies only to --method likelihood"},
      {"reconstruct --method map --exclude-detectors 5",
       "rpt: reconstruct: --exclude-detectors applies only to --method likelihood"},
      {"reconstruct --method likelihood --input c.txt --setup s.csv --exclude-detectors 5,13",
       "rpt: reconstruct: --exclude-detectors takes detector numbers 1 to 12, not 13"},
      {"reconstruct --method carpt --activity 5",
       "rpt: reconstruct: --activity applies only to --method likelihood"},
      {"reconstruct --method carpt --weight-factor -1",
       "rpt: Weight factor k (--weight-factor) must be greater than 0 and at most 1000000; got -1"},
      {"reconstruct --method carpt --weight-exponent 1e308",
       "rpt: Weight exponent n (--weight-exponent) must be at least -10 and at most 10; got "
       "1e+308"},
      {"reconstruct --method likelihood --input c.txt --setup s.csv --activity 1e308",
       "rpt: Tracer activity (--activity) must be at least 0 uCi and at most 1000000 uCi; got "
       "1e+308"},
      {"reconstruct --method likelihood --input c.txt --setup s.csv --sampling-time 1e308",
       "rpt: Sampling time (--sampling-time) must be at least 0 s and at most 3600 s; got 1e+308"},
      {"simulate --setup s.csv --count-time 1 --activity 1e308",
       "rpt: Tracer activity (--activity) must be greater than 0 uCi and at most 1000000 uCi; got "
       "1e+308"},
      {"reconstruct --method bogus", "rpt: --method: bogus not in {map,carpt,likelihood}"},
      {"simulate --count-time 1 --activity 1", "rpt: --setup is required"},
      {"reconstruct --method map --bogus", "rpt: The following argument was not expected: --bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = RunRpt(c.args);
    EXPECT_EQ(o.status, 1);
    // Exact equality on stdout and stderr together: a second line, a usage text or a missing final
    // newline fails the case.
    EXPECT_EQ(o.out, std::string(c.line) + "\n");
  }
}

TEST(CliOptionCheck, HelpOfAWriterOnlyPrints) {
  const ScratchDir dir("cli-help");
  // A journal with a header but no closing `end` line, planted so that a recovery run would leave
  // a visible trace.
  std::ofstream(dir / ".rpt-commit.rpt-00000000000000aa.journal") << "rpt commit journal 2\n";
  EXPECT_EQ(RunShell(In(dir.path()) + " simulate --help >/dev/null 2>&1").status, 0);
  // No lock file made, no recovery run (it would drop the cut-short journal).
  EXPECT_FALSE(std::filesystem::exists(dir / ".rpt-workspace.lock"));
  EXPECT_TRUE(std::filesystem::exists(dir / ".rpt-commit.rpt-00000000000000aa.journal"));
}

// `export` (and `plot`, through the same check) complete an interrupted
// replacement before reading, or refuse it while another command holds the
// workspace; never read a mixed set.
TEST(CliOptionCheck, ReadersSettleAnInterruptedSetFirstOrRefuseIt) {
  namespace fs = std::filesystem;
  // The complete new content; run.txt must equal it once the replacement has been finished.
  const std::string fresh = ReadAll(std::string(RPT_FIXTURES_DIR) + "/analysis/three_records.txt");
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "another command holds the workspace" : "workspace free");
    const ScratchDir scratch("cli-settle");
    const fs::path& dir = scratch.path();
    const fs::path coords = dir / "RPT2 Coordinates";
    fs::create_directories(coords);
    // Sets up a replacement stopped midway: the target holds unusable text, the finished content
    // waits in the .part file, and the journal ties the two together. Unlike the journal in the
    // help test, this one has its `end` line, so it can be completed.
    std::ofstream(coords / "run.txt") << "half";
    std::ofstream(coords / "run.txt.rpt-0123456789abcdef.part") << fresh;
    const std::string journal = ".rpt-commit.rpt-00000000000000aa.journal";
    std::ofstream(coords / journal)
        << "rpt commit journal\nrun.txt\trun.txt.rpt-0123456789abcdef.part\t\nend 1\n";
    const std::string rpt =
        "'" + std::string(RPT_CLI) + "' export --input 'RPT2 Coordinates/run.txt' --output vtk";
    // `flock` takes the lock, runs the tool while holding it and returns the tool's exit status,
    // so the workspace stays busy for the whole life of the export and the status checked below is
    // still the tool's own.
    const std::string command = "cd '" + dir.string() + "' && " +
                                (busy ? "flock .rpt-workspace.lock " + rpt : rpt) + " 2>&1";
    const Outcome o = RunShell(command);
    const std::string& out = o.out;
    if (busy) {
      EXPECT_EQ(o.status, 1) << out;
      EXPECT_EQ(out, "rpt: ./RPT2 Coordinates/" + journal +
                         ": a result set is being replaced by another command, or was left half "
                         "replaced; nothing was read, try again when that command has finished\n");
      // A refusal leaves everything as it was: no output folder, and the journal still there for a
      // later command to complete.
      EXPECT_FALSE(fs::exists(dir / "vtk"));
      EXPECT_TRUE(fs::exists(coords / journal));
    } else {
      EXPECT_EQ(o.status, 0) << out;
      // "half" is gone: the .part content took its place before the export read the file.
      EXPECT_EQ(ReadAll(coords / "run.txt"), fresh);
      EXPECT_FALSE(fs::exists(coords / journal));
      EXPECT_TRUE(fs::exists(dir / "vtk"));
    }
  }
}

TEST(CliOptionCheck, UnknownSubcommandIsNamedAndVersionAnswers) {
  const Outcome unknown = RunRpt("frobnicate");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.out.find("\"frobnicate\""), std::string::npos) << unknown.out;

  const Outcome version = RunRpt("--version");
  EXPECT_EQ(version.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test; the version number itself is left open.
  EXPECT_EQ(version.out.rfind("rpt ", 0), 0u) << version.out;
}

// `init` has to come first, since `acquire` refuses to start without its count folder. 200 samples
// give 199 records, one fewer than the samples taken.
TEST(CliOptionCheck, AcquireReportsProgressOnStderr) {
  const ScratchDir dir("cli-acquire");
  // stderr through the pipe, stdout thrown away.
  const Outcome o = RunShell(In(dir.path()) + " init >/dev/null && '" + RPT_CLI +
                             "' acquire --samples 200 --sampling-time 1 2>&1 >/dev/null");
  // The order of the redirections matters: `2>&1` first points stderr at the pipe, then stdout
  // alone goes to /dev/null. Swapped, both would be discarded and this text would be empty.
  const std::string& err = o.out;
  EXPECT_EQ(o.status, 0) << err;
  EXPECT_NE(err.find("samples 200 of 200, 100%"), std::string::npos) << err;
  // Only the unit is checked, because the rate depends on the machine.
  EXPECT_NE(err.find("samples/s"), std::string::npos) << err;
  // The last line sums the run up.
  EXPECT_NE(err.find("\nrpt acquire: 199 records written, "), std::string::npos) << err;
}

// A count file is named after the second its run starts. Where that name is
// held (another run started in the same second), the run takes the next free
// second's name instead of sampling into no file; the held files stay.
TEST(CliOptionCheck, AcquireStartedInAHeldSecondTakesTheNextFreeName) {
  namespace fs = std::filesystem;
  const ScratchDir scratch("cli-acquire-held");
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "RPT1 Counts");
  std::vector<fs::path> held;
  // The clock is read before the tool starts, so its first second may be a later one. Holding now,
  // now + 1 and now + 2 covers a start up to two seconds after this reading.
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + 3; ++t) {
    // asctime ends its 24 characters with a newline, which substr cuts off. Spaces and colons then
    // become underscores, so 09:07:03 turns into 09_07_03. This must match the tool's own naming,
    // or the planted files would block nothing.
    std::string name = std::string(std::asctime(std::localtime(&t))).substr(0, 24);
    for (char& c : name)
      if (c == ' ' || c == ':') c = '_';
    held.push_back(dir / "RPT1 Counts" / (name + ".txt"));
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // tool runs.
    std::ofstream(held.back()) << "kept\n";
  }
  const Outcome o = RunShell(In(dir) + " acquire --samples 3 --sampling-time 0.01 2>/dev/null");
  const std::string& out = o.out;
  EXPECT_EQ(o.status, 0) << out;
  // The first line of stdout is the path of the count file; progress on stderr was discarded. The
  // `cd` took effect in the shell alone, so the path must also be valid from the test's own
  // working folder.
  const fs::path written = out.substr(0, out.find('\n'));
  EXPECT_TRUE(fs::exists(written)) << out;
  for (const fs::path& h : held) {
    EXPECT_NE(written.filename(), h.filename());
    // Unchanged content shows that a held file was neither truncated nor appended to.
    EXPECT_EQ(ReadAll(h), "kept\n") << h;
  }
  // Three samples give two records, again one fewer than the samples.
  const std::string text = ReadAll(written);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;  // header, blank, 2 records
}

// Outside a workspace the count file's folder is missing: said at once, in
// one line, before any sample is taken.
TEST(CliOptionCheck, AcquireOutsideAWorkspaceStopsBeforeSampling) {
  // The fresh folder has had no `init`. With this many samples, a run that did begin would add
  // progress lines to the captured output and break the exact comparison below.
  const Outcome o = RunRpt("acquire --samples 100000 --sampling-time 1");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "rpt: acquire: the count file cannot be created: there is no folder \"RPT1 Counts\" "
            "here (create the data folders with `rpt init`)\n");
}

}  // namespace
