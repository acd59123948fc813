#pragma once
// Replacing a set of result files all together, across failures and crashes.
//
// Protocol (every temporary is complete and fsync'ed before it starts):
//  1. each existing target gets a second name, its backup "<target>.rpt-<hex>.bak.part"
//     (a hard link: the old file itself, no copy);
//  2. the journal ".rpt-commit.rpt-<hex>.journal", in the first target's folder,
//     records every (target, temporary, backup) and ends with "end <n>"; it is
//     fsync'ed, and its folder too, before the first rename;
//  3. the temporaries are renamed over the targets, in order, and every folder
//     involved is fsync'ed;
//  4. the journal is removed, then the backups.
// A rename that fails appends "rollback" to the journal and puts every target
// back as it was (backups renamed back, new names removed). A journal found
// later (RecoverFolder) is completed if it is whole and not marked "rollback"
// (every temporary still present is renamed), otherwise rolled back; a journal
// cut short was never acted on and is dropped. Paths in the journal are
// relative to its folder, so a workspace can be moved between the crash and
// the recovery.

#include <string>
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

}  // namespace rpt
