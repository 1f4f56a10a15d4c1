// What keeps a pass whole on a host that runs several nodes: one pass per
// directory, and a pass that a hangup does not cut short.
#pragma once

namespace platform {

enum class DirectoryClaim { kOurs, kHeldByAnotherPass };

// Takes an exclusive lock on the current directory and holds it until the
// program ends: a lock on QUENTRAX.LCK there, a file made for it (POSIX: mode
// 0600, so only the account of the passes can open it) that stays. The
// lock belongs to an open descriptor that no program started inherits, so
// the system releases it when its holder dies however it dies: it can
// never go stale. A directory that cannot be locked for another reason (a
// file system without locks, no right to make the file) is taken as ours,
// as it was before passes were kept apart.
DirectoryClaim claim_current_directory();

// Whether another pass holds the current directory now; the lock is not kept
// and nothing is created.
bool current_directory_held();

// A hangup, a request to stop or an interrupt (SIGHUP, SIGTERM, SIGINT,
// SIGQUIT) does not end the program: it is passed on to the programs it is
// running, which meet it with their default action or their own (DSZ stops
// and logs what arrived whole), and the program goes on to its last step.
void keep_running_through_hangups();

}  // namespace platform
