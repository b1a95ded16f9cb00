#!/bin/sh
# Formats a new container's whole disk: one file system of the given type, its volume named as
# given. Arguments: ICON TYPE NAME BSD (the device icon's path, "apfsi", "apfsx" or "exfat", the
# volume name, the disk's BSD name). The icon goes onto the volume once it appears (icon.sh).
# Every argument reaches the disk tool as one word, whatever it holds. Exits 0 exactly when the
# disk was formatted.
set -u

if [ "$#" -ne 4 ]; then
    echo "usage: format.sh ICON TYPE NAME BSD" >&2
    exit 2
fi
type=$2
name=$3
bsd=$4

case "$type" in
    apfsi | apfsx | exfat) ;;
    *)
        echo "format.sh: unknown file-system type: $type" >&2
        exit 2
        ;;
esac
case "$bsd" in
    disk | disk*[!0-9]*)
        echo "format.sh: not a whole disk: $bsd" >&2
        exit 2
        ;;
    disk*) ;;
    *)
        echo "format.sh: not a whole disk: $bsd" >&2
        exit 2
        ;;
esac
if [ -z "$name" ]; then
    echo "format.sh: the volume needs a name" >&2
    exit 2
fi

tool=${QUIVEN_DISK_TOOL:-quiven-sim}
exec "$tool" disk format --bsd "$bsd" --type "$type" --name "$name"
