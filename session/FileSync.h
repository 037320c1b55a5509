#pragma once

#include <functional>
#include <vector>

// Brings the data of open files to the disk, as fdatasync does for each, without holding the
// caller up for the whole wait. The wait can be long: the first sync after a large export also
// empties the disk's write cache, a few hundred milliseconds here for a few hundred megabytes.
//
// On Linux the syncs are handed to the kernel's asynchronous I/O all at once, and whileWaiting
// runs about every 10 ms until every one has come back; the calling thread is the only one.
// Whatever the kernel does not take that way is synced directly, one descriptor after the
// other, with whileWaiting between them.
//
// Returns, for each handle in order, whether its sync succeeded.
std::vector<bool> syncFileData(const std::vector<int> &handles, const std::function<void()> &whileWaiting);

// Brings one open file or folder wholly to the disk, as fsync does: its data and what names and
// describes them, a folder's entries included. Waits for it. Returns 0, or the error number of
// the refusal.
int syncWholly(int handle);
