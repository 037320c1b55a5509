#pragma once

// Makes the process subject to file permissions even when it runs as root, so that a folder
// made read-only refuses new files as it would for any user. Only the capability that
// overrides permission checks is given up, and only for this process.
namespace permissionchecks {

// True when a read-only folder now refuses this process a new file.
bool enforce();

} // namespace permissionchecks
