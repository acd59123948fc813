#pragma once
// Replacing a set of result files all together, across failures and crashes.
//
// Protocol (every temporary is complete and fsync'ed before it starts):
//  1. each existing target gets a second name, its backup "<target>.rpt-<hex>.bak.part"
//     (a hard link: the old file itself, no copy);
//  2. every folder of the set gets a journal ".rpt-commit.rpt-<hex>.journal" (one
//     name for the whole set) listing, by plain file name, the (target, temporary,
//     backup) of that folder only, its part number and a closing line with the
//     number of entries and a checksum; the journals are written in order, each
//     fsync'ed with its folder, before the first rename;
//  3. the temporaries are renamed over the targets, in order, and every folder
//     involved is fsync'ed;
//  4. the journals are removed, the first part first, then the backups.
// A rename that fails appends "rollback" to every journal and puts every
// target back as it was (backups renamed back, new names removed). Journals
// found later (SettleJournals) are completed if they are whole and none is
// marked "rollback" (every temporary still present is renamed), otherwise
// rolled back; a set whose journals were still being written (one cut short,
// or the first part present and another missing) was never acted on and is
// dropped.
//
// A journal can only name files in its own folder, and only the three files
// of one result ("<name>", "<name>.rpt-<hex>.part", "<name>.rpt-<hex>.bak.part"):
// a journal planted in a workspace cannot reach anything else. A journal that
// is not a regular file, is larger than kMaxJournalBytes, names anything else
// or fails its checksum is refused with a message naming it, and nothing is
// touched. Journals of the earlier format (names relative to the journal's
// folder, no checksum) are acted on only when every name is such a plain name.
// Since names are plain, a workspace can be moved between the crash and the
// recovery.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rpt {

struct Replacement {
  std::string target;
  std::string temp;  // complete, fsync'ed, closed
};

// Renames every temp over its target, all or none (see above). A single
// replacement is one rename and needs no journal. Throws rpt::Error naming
// the target that could not be replaced; the earlier files are then back.
void CommitReplacements(const std::vector<Replacement>& set);

struct RecoveryReport {
  int completed = 0;    // journals whose commit was completed
  int rolled_back = 0;  // journals whose commit was undone
  int removed = 0;      // stale temporaries, backups and dropped journals removed
};

// Completes or rolls back every journal in `dir` (not its subfolders), then
// removes the temporaries and backups left there by writers that never
// finished. Call only while holding the workspace lock: a temporary of a
// writer still running would be removed too.
RecoveryReport RecoverFolder(const std::string& dir);

// The two halves of RecoverFolder, for recovering several folders: every
// journal of every folder must be settled before any temporary is removed,
// since a journal may name temporaries in another folder.
RecoveryReport SettleJournals(const std::string& dir);
RecoveryReport RemoveStaleTemporaries(const std::string& dir);

// Settles the journals of several folders together: a set that spans them
// has one journal in each.
RecoveryReport SettleJournals(const std::vector<std::string>& dirs);

// The journals in `dir` (not its subfolders): a result set there whose
// replacement is under way or was interrupted.
std::vector<std::string> JournalsIn(const std::string& dir);

// Reading a journal; exposed for tests and the fuzz harness.
inline constexpr std::size_t kMaxJournalBytes = 1 << 20;

struct JournalEntry {
  std::string target, temp, backup;  // plain names; backup empty: no earlier file
};

struct JournalContents {
  enum State { kCutShort, kWhole } state = kCutShort;
  int part = 0, parts = 0;  // "part <part> of <parts>" (1 of 1 in the earlier format)
  bool rollback = false;
  std::vector<JournalEntry> entries;  // empty when cut short
};

// Parses the text of the journal `journal`; throws rpt::Error naming it
// for anything but a whole journal or one cut short while being written.
JournalContents ParseJournal(const std::string& journal, std::string_view text);

}  // namespace rpt
