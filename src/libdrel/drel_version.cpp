/*
 * Defines the library's two exported version constants, a text and a number.
 */
#include "libdrel/drel.h"

extern "C" {
const unsigned char libdrelVersionString[] = "@(#)PROGRAM:libdrel  PROJECT:libdrel-1\n";
const double libdrelVersionNumber = 1.0;
}
