// Starting Hollifer beside the program.
#pragma once

// Starts "Hollifer" from the program folder, hidden and without arguments. A missing daemon or one that
// does not start is ignored: Dravik runs all the same.
void LaunchDaemon();
