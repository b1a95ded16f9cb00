#!/bin/sh
# Gives a mounted volume the device's icon. Arguments: ICON NAME (the icon file's path, the
# volume's name). Exits 0 exactly when the icon is in place.
set -u

if [ "$#" -ne 2 ]; then
    echo "usage: icon.sh ICON NAME" >&2
    exit 2
fi
icon=$1
name=$2

if [ ! -f "$icon" ]; then
    echo "icon.sh: no icon file: $icon" >&2
    exit 1
fi

tool=${QUIVEN_DISK_TOOL:-quiven-sim}
exec "$tool" disk icon --volume "$name" --icon "$icon"
