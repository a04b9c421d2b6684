// tessly-disk's modes that change a disc image: -n makes a new one, -w
// puts files on it, -r removes files from it.
#pragma once

#include "command_line.h"

// Carries out `request` (disk_new, disk_write or disk_remove). On success
// says on standard output what was done and what is left, and returns 0;
// every refusal ends the program through pm_error, the image unchanged.
int change_disc(int request, const disk_options& o);
