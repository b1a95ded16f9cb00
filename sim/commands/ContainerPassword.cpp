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
    if (ns.pwd == 3)
        return password.empty() && !ns.projid.empty() && device.security.projects.count(ns.projid) != 0;
    return ns.secret.matches(password);
}

}  // namespace sim
