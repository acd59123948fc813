// A commit journal found in a workspace may come from anywhere (a shared lab
// folder, a copied workspace): recovery acts on it only when it names the
// files of results in its own folder, and refuses anything else by name
// without touching a file. Recovery removes only temporaries nobody writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch_dir.h"
#include "faulty_file_system.h"
#include "util/atomic_file.h"
#include "util/commit_journal.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/workspace_lock.h"

namespace rpt {
namespace {

namespace fs = std::filesystem;

using rpt_test::ReadAll;
using rpt_test::WriteAll;

// The closing line a writer puts under `body` (header, part line, entries).
std::string Closed(const std::string& body, int entries) {
  // The 64-bit FNV-1a hash over the bytes of the body: xor the byte in, then multiply, wrapping
  // modulo 2^64. The header and part line are hashed too, so changing a part number breaks the
  // checksum as surely as changing a name.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : body) {
    // Without the cast a byte above 0x7f would be sign-extended where char is signed and would
    // flip the upper bits of the hash as well.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  // Sixteen digits and the terminator. The conversion pads with zeros, so a small hash still fills
  // the field.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  // The body has to end in a newline, or "end" would run into the last entry. A "rollback" mark is
  // appended by the callers after this line, outside the checksum, so an already closed journal
  // can be marked without being closed again.
  return body + "end " + std::to_string(entries) + " " + hex + "\n";
}

// The middle of a temporary's name: target, this, then ".part", or ".bak.part" for a backup.
// X-Y.txt gives X-Y.txt.rpt-0123456789abcdef.part. Entries that break this pattern are refused
// below.
const char* const kHex = ".rpt-0123456789abcdef";
const char* const kJournal = ".rpt-commit.rpt-00000000000000aa.journal";

// A workspace in a scratch folder with a file to protect at each distance: from the results folder
// "../victim.txt" is the workspace's own and "../../elsewhere/victim.txt" lies outside it. The two
// texts differ, so a mix-up between them shows too.
class Workspace {
 public:
  Workspace() {
    fs::create_directories(root() / "RPT3 Results");
    fs::create_directories(outside());
    WriteAll(outside() / "victim.txt", "not the workspace's\n");
    WriteAll(root() / "victim.txt", "the workspace's own\n");
  }
  fs::path root() const { return base_ / "ws"; }
  fs::path results() const { return root() / "RPT3 Results"; }
  fs::path outside() const { return base_ / "elsewhere"; }

 private:
  // Must stay above base_: members are initialized in the order they are declared, and base_ reads
  // the path of this one.
  rpt_test::ScratchDir scratch_{"journal"};
  fs::path base_ = scratch_.path();
};

TEST(JournalConfinement, APlantedJournalCannotTouchAFileOutsideItsFolder) {
  struct Case {
    const char* why;
    // Built from the workspace and not stored as text, because an absolute name is known only once
    // the scratch folder exists.
    std::string (*text)(const Workspace&);
    const char* message;  // part of the refusal
  };
  // Every journal is marked "rollback" with no backup: acted on, it would
  // remove its target.
  const std::vector<Case> cases = {
      {"absolute name, earlier format",
       [](const Workspace& ws) {
         const std::string v = (ws.outside() / "victim.txt").string();
         return "rpt commit journal\n" + v + "\t" + v + kHex + ".part\t\nend 1\nrollback\n";
       },
       "line 2 names a file outside the journal's folder"},
      {"\"..\" into the workspace folder, earlier format",
       [](const Workspace&) {
         return std::string("rpt commit journal\n../victim.txt\t../victim.txt") + kHex +
                ".part\t\nend 1\nrollback\n";
       },
       "line 2 names a file outside the journal's folder"},
      {"\"..\" out of the workspace, checksum right",
       [](const Workspace&) {
         // Count and checksum are right here, so the refusal has to come from the names: a
         // matching checksum shows only that the text is whole, not who wrote it.
         return Closed(std::string("rpt commit journal 2\npart 1 of 1\n../../elsewhere/victim.txt\t"
                                   "../../elsewhere/victim.txt") +
                           kHex + ".part\t\n",
                       1) +
                "rollback\n";
       },
       "line 3 names a file outside the journal's folder"},
      {"a bare \"..\"",
       [](const Workspace&) {
         // This name has no slash, so looking for separators alone would let it through.
         return Closed(
                    std::string("rpt commit journal 2\npart 1 of 1\n..\t..") + kHex + ".part\t\n",
                    1) +
                "rollback\n";
       },
       "line 3 names a file outside the journal's folder"},
      {"a temporary that is another file",
       [](const Workspace&) {
         // This journal carries no mark, so acting on it would mean completing it, which renames
         // the temporary onto X-Y.txt. The name stays within the folder, but it is not derived
         // from the target's.
         return Closed("rpt commit journal 2\npart 1 of 1\nX-Y.txt\tvictim.txt\t\n", 1);
       },
       "line 3 names a file outside the journal's folder or not of one result"},
      {"a backup that is another file",
       [](const Workspace&) {
         // Target and temporary are in order and only the backup strays. Undoing renames the
         // backup over the target, which would take victim.txt away from the workspace folder.
         return Closed(std::string("rpt commit journal 2\npart 1 of 1\nX-Y.txt\tX-Y.txt") + kHex +
                           ".part\t../victim.txt\n",
                       1) +
                "rollback\n";
       },
       "line 3 names a file outside the journal's folder or not of one result"},
      {"plain names, checksum wrong",
       [](const Workspace&) {
         // The names and the count are in order, which leaves the checksum as the one ground for
         // refusal.
         return std::string("rpt commit journal 2\npart 1 of 1\nX-Y.txt\tX-Y.txt") + kHex +
                ".part\t\nend 1 0000000000000000\nrollback\n";
       },
       "its closing line does not match its entries (wrong count or checksum)"},
      {"a format this version does not know",
       [](const Workspace&) { return std::string("rpt commit journal 3\nwhatever\n"); },
       "is not a commit journal of this version (its first line is \"rpt commit journal 3\")"},
      {"junk after the closing line",
       [](const Workspace&) {
         return Closed(std::string("rpt commit journal 2\npart 1 of 1\nX-Y.txt\tX-Y.txt") + kHex +
                           ".part\t\n",
                       1) +
                "../victim.txt\n";
       },
       "line 5 is not an entry of a commit journal"},
      {"a part line out of range",
       [](const Workspace&) {
         return std::string("rpt commit journal 2\npart 2 of 1\nX-Y.txt\tX-Y.txt") + kHex +
                ".part\t\nend 1 0000000000000000\n";
       },
       "line 2 is not the part line of a commit journal (\"part 2 of 1\")"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    // The journals that name X-Y.txt would remove or replace this file if they were acted on, so
    // its text is checked afterwards.
    WriteAll(ws.results() / "X-Y.txt", "result\n");
    const fs::path journal = ws.results() / kJournal;
    WriteAll(journal, c.text(ws));
    try {
      // Taking the lock runs the recovery, so the refusal is thrown from this constructor. The
      // journal lies in the results folder, which is why that folder is listed.
      WorkspaceLock lock(ws.root().string(), {"RPT3 Results"});
      ADD_FAILURE() << c.why << ": accepted";
    } catch (const Error& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // message begins with the journal's path.
      EXPECT_EQ(message.rfind(journal.string() + ": ", 0), 0u) << c.why << ": " << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.why << ": " << message;
      EXPECT_NE(message.find("nothing was touched"), std::string::npos) << c.why << ": " << message;
    }
    EXPECT_EQ(ReadAll(ws.outside() / "victim.txt"), "not the workspace's\n") << c.why;
    EXPECT_EQ(ReadAll(ws.root() / "victim.txt"), "the workspace's own\n") << c.why;
    EXPECT_EQ(ReadAll(ws.results() / "X-Y.txt"), "result\n") << c.why;
    // A refused journal stays where it is, for the user to look into.
    EXPECT_TRUE(fs::exists(journal)) << c.why;
  }
}

TEST(JournalConfinement, AJournalThatIsNotARegularFileIsRefusedWithoutReadingIt) {
  struct Case {
    const char* why;
    void (*make)(const fs::path& journal, const Workspace& ws);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a pipe (reading it would wait for a writer forever)",
       [](const fs::path& j, const Workspace&) { ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0); },
       "is not a regular file (a device, pipe or socket), not a commit journal"},
      {"a link to a journal elsewhere",
       [](const fs::path& j, const Workspace& ws) {
         // The linked text is a well-formed journal of the earlier format apart from its outside
         // name. The message expected is about the link, so the refusal must not depend on what
         // the link leads to.
         const std::string v = (ws.outside() / "victim.txt").string();
         WriteAll(ws.outside() / "j",
                  "rpt commit journal\n" + v + "\t" + v + kHex + ".part\t\nend 1\nrollback\n");
         fs::create_symlink(ws.outside() / "j", j);
       },
       "is a symbolic link, not a commit journal"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    const fs::path journal = ws.root() / kJournal;
    c.make(journal, ws);
    try {
      // With no subfolders listed the workspace folder itself is still searched, and that is where
      // this journal lies. Opening a pipe to read blocks until a writer comes, so a recovery that
      // tried it would hang here and not fail.
      RecoverWorkspace(ws.root().string(), {});
      ADD_FAILURE() << c.why << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), journal.string() + ": " + c.message +
                                           "; nothing was touched. Check the files it names, "
                                           "then remove it to let commands write in this "
                                           "folder again")
          << c.why;
    }
    EXPECT_EQ(ReadAll(ws.outside() / "victim.txt"), "not the workspace's\n") << c.why;
  }
}

TEST(JournalConfinement, JournalsOfBothFormatsNamingTheirOwnFolderAreStillActedOn) {
  struct Case {
    const char* why;
    std::string text;
    const char* expected;  // X-Y.txt afterwards
  };
  const std::string temp = std::string("X-Y.txt") + kHex + ".part";
  // The temporary is present in each case, meaning its rename has not happened. Undoing then just
  // drops it and leaves the target alone, so the marked case ends with "old" although it has no
  // backup. With the temporary gone, the same entry would mean a new file to remove.
  const std::vector<Case> cases = {
      {"earlier format, whole: completed", "rpt commit journal\nX-Y.txt\t" + temp + "\t\nend 1\n",
       "new\n"},
      {"earlier format, marked: undone",
       "rpt commit journal\nX-Y.txt\t" + temp + "\t\nend 1\nrollback\n", "old\n"},
      {"this format, whole: completed",
       Closed("rpt commit journal 2\npart 1 of 1\nX-Y.txt\t" + temp + "\t\n", 1), "new\n"},
      {"this format, cut short: dropped", "rpt commit journal 2\npart 1 of 1\nX-Y.txt\t" + temp,
       "old\n"},
      {"this format, the second of two parts alone: the set was complete",
       Closed("rpt commit journal 2\npart 2 of 2\nX-Y.txt\t" + temp + "\t\n", 1), "new\n"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    WriteAll(ws.results() / "X-Y.txt", "old\n");
    // Target and temporary hold different texts, so the text left under X-Y.txt tells whether the
    // rename was carried out.
    WriteAll(ws.results() / temp, "new\n");
    WriteAll(ws.results() / kJournal, c.text);
    RecoverWorkspace(ws.root().string(), {"RPT3 Results"});
    EXPECT_EQ(ReadAll(ws.results() / "X-Y.txt"), c.expected) << c.why;
    EXPECT_FALSE(fs::exists(ws.results() / kJournal)) << c.why;
    EXPECT_FALSE(fs::exists(ws.results() / temp)) << c.why;
  }
}

// A set across two folders has a journal in each; recovery of one folder
// alone sees one part. The first part with its first temporary still there:
// the journals were being written, nothing renamed, the set is dropped. With
// that temporary gone the renames had started: the part is completed, never
// rolled back under a second folder already replaced.
TEST(JournalConfinement, TheFirstOfTwoPartsAloneIsDroppedBeforeTheRenamesAndKeptAfter) {
  const std::string temp = std::string("X-Y.txt") + kHex + ".part";
  const std::string backup = std::string("X-Y.txt") + kHex + ".bak.part";
  for (const bool renamed : {false, true}) {
    Workspace ws;
    // The state on disk on either side of the rename: before it the target is old and the
    // temporary waits, after it the target is new and the temporary is gone. The backup is there
    // both times, so its presence cannot tell the two apart.
    WriteAll(ws.results() / "X-Y.txt", renamed ? "new\n" : "old\n");
    WriteAll(ws.results() / backup, "old\n");
    if (!renamed) WriteAll(ws.results() / temp, "new\n");
    WriteAll(
        ws.results() / kJournal,
        Closed("rpt commit journal 2\npart 1 of 2\nX-Y.txt\t" + temp + "\t" + backup + "\n", 1));
    // Recovers the one folder, with no journal of part 2 in sight. In the renamed case nothing is
    // left to rename; putting the backup back would be the mistake, and would show as "old".
    RecoverFolder(ws.results().string());
    EXPECT_EQ(ReadAll(ws.results() / "X-Y.txt"), renamed ? "new\n" : "old\n") << renamed;
    EXPECT_FALSE(fs::exists(ws.results() / kJournal)) << renamed;
    EXPECT_FALSE(fs::exists(ws.results() / backup)) << renamed;
    EXPECT_FALSE(fs::exists(ws.results() / temp)) << renamed;
  }
}

TEST(JournalConfinement, ARollBackThatFailsNamesTheFilesToCheckAndHowToClearIt) {
  Workspace ws;
  const std::string temp = std::string("X-Y.txt") + kHex + ".part";
  const std::string backup = std::string("X-Y.txt") + kHex + ".bak.part";
  WriteAll(ws.results() / "X-Y.txt", "new\n");
  WriteAll(ws.results() / backup, "old\n");
  const fs::path journal = ws.results() / kJournal;
  // There is no temporary and the target is new, so the rename had happened and undoing it needs
  // the backup renamed back.
  WriteAll(journal,
           Closed("rpt commit journal 2\npart 1 of 1\nX-Y.txt\t" + temp + "\t" + backup + "\n", 1) +
               "rollback\n");
  testing::FaultyFileSystem faulty;
  faulty.fail_at = 0;  // the rename of the backup back
  faulty.fail_errno = EACCES;
  ScopedFileSystem scope(faulty);
  try {
    RecoverWorkspace(ws.root().string(), {"RPT3 Results"});
    FAIL() << "a failed roll-back was not reported";
  } catch (const Error& e) {
    const std::string x_y = (ws.results() / "X-Y.txt").string();
    EXPECT_EQ(std::string(e.what()),
              journal.string() + ": the interrupted replacement of these files cannot be undone: " +
                  x_y + " (its earlier version: " + (ws.results() / backup).string() +
                  "). Check them (put each earlier version back under its name if it is "
                  "wanted), then remove " +
                  journal.string() + " to let commands write in this folder again");
  }
  // Journal and backup must both survive the failure: the backup is the only copy of the earlier
  // version, and the journal is what records that it belongs to X-Y.txt.
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_EQ(ReadAll(ws.results() / backup), "old\n");
}

// A command that takes no workspace lock (a truth file, a fitted setup, an
// export) may be writing while another command recovers the workspace.
TEST(JournalConfinement, RecoveryLeavesTheTemporaryOfAWriterStillRunning) {
  Workspace ws;
  // Named like a writer's temporary, but no running writer holds it, so recovery should remove it.
  const fs::path stale = ws.root() / (std::string("truth.txt") + kHex + ".part");
  WriteAll(stale, "left by a writer that died");
  {
    AtomicFile live((ws.root() / "truth.txt").string());
    std::fputs("being written\n", live.get());
    // Runs while the other file is still open and uncommitted, so one pass meets both a dead and a
    // live temporary for the same target and has to tell them apart.
    RecoverWorkspace(ws.root().string(), {"RPT3 Results"});
    EXPECT_TRUE(fs::exists(live.temp_path()));
    EXPECT_FALSE(fs::exists(stale));
    // Commits after the recovery: had the temporary been removed, there would be nothing to put
    // under the final name.
    live.Commit();
  }
  EXPECT_EQ(ReadAll(ws.root() / "truth.txt"), "being written\n");
}

}  // namespace
}  // namespace rpt
