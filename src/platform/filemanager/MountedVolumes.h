// The volumes mounted on this host, as the file manager lists them: the folders in the system
// root's "Volumes" (where the stand-in driver mounts every volume of this host).
#pragma once

#include <string>
#include <vector>

namespace platform::filemanager {

struct MountedVolume {
    std::string path;                 // systemRoot()/Volumes/<mount point>
    std::string name;  // the volume's name
};

// In the order of their mount points' names (byte order), hidden ones (a name beginning with
// ".") left out when asked. A volume's name is the one of the disk mounted there as
// DiskArbitration describes it ("QUIVEN" for the mount point "QUIVEN 1"), else the mount point's
// own name. Empty when the folder does not exist.
std::vector<MountedVolume> mountedVolumes(bool skipHidden = true);

}  // namespace platform::filemanager
