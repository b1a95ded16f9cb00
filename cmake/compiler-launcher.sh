#!/bin/sh
# Runs one compile as given (ccache and the compiler with their arguments). A precompiled header
# is made from a header that the compiler would otherwise find beside its previous output, so
# ccache would hash that old output too and a rebuilt header would never match the one a fresh
# clone makes: the old output goes first.
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then
    case "$arg" in
      *.gch | *.pch) rm -f "$arg" ;;
    esac
  fi
  prev=$arg
done
exec "$@"
