#include "sim/commands/ContainerPassword.h"

namespace sim {

bool containerAccepts(const Device& device, const Namespace& ns, const std::string& password, bool isDevice)
{
    if (ns.pwd == 0)
        return true;
    // A container that inherits the device password of a device that has none is open to the
    // empty text; no other container opens through a device password that is not there.
    if (isDevice)
        return ns.pwd == 2 ? device.password.matchesOrNone(password) : device.password.matches(password);
    // A passkey container is opened by its project's unlock; the host's password document carries
    // the empty text or, as the host sends it when it keeps one, the device password.
    if (ns.pwd == 3)
        return (password.empty() || device.password.matches(password)) && !ns.projid.empty() &&
               device.security.projects.count(ns.projid) != 0;
    return ns.secret.matches(password);
}

}  // namespace sim
