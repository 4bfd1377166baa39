// The tool's privileges: it needs only the right to the device's ports.
#pragma once

// Once the ports are open, gives up for good every privilege the tool was
// started with (setuid root, or a file capability): real user and group,
// no capability in any set. Run by plain root there is nothing to drop.
// Returns nullptr, or a reason when a privilege could not be given up or
// could be regained.
const char* drop_privileges();
