/*
 * Hands the fixed name to the process helper and returns nothing.
 */
#include "app/daemon_launch.h"

#include "platform/win/process.h"

void LaunchDaemon() { StartProgramFromProgramFolder("Hollifer"); }
