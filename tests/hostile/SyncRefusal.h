#pragma once

#include <QString>

// A disk that refuses to sync one file or folder: this test program's own fsync stands in front
// of the system's and fails, with the error given, for every handle of whatever a path leads to
// at the moment of the call. Other handles are synced as usual.
namespace syncrefusal {

// From now on, syncs of what path leads to fail with error; refusals start again at 0.
void refuse(const QString &path, int error);

// Syncs pass as usual again.
void stop();

// How many syncs were refused since refuse().
int refusals();

} // namespace syncrefusal
