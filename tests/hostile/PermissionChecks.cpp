/*
 * Drops the effective capability that overrides permission checks, then probes whether a folder
 * left with only owner read and execute still refuses this process a new file; enforce reports the
 * probe's outcome, not whether the drop succeeded.
 */
#include "PermissionChecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace permissionchecks {
namespace {

// Clears CAP_DAC_OVERRIDE from the effective set; permitted stays, nothing else changes.
void dropOverride()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // When the capabilities cannot be read, nothing is set and the probe alone decides.
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
    syscall(SYS_capset, &header, data);
}

} // namespace

bool enforce()
{
    dropOverride();
    QTemporaryDir probe;
    if (!probe.isValid())
        return false;
    const QString folder = probe.filePath(QStringLiteral("read-only"));
    if (!QDir().mkdir(folder) || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        return false;
    QFile file(folder + QStringLiteral("/probe"));
    const bool refused = !file.open(QIODevice::WriteOnly);
    // Write permission comes back so the temporary probe folder can be removed.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return refused;
}

} // namespace permissionchecks
