// The data lock: serialises every file operation of the host.
#pragma once

#include <mutex>

// Taken by the data routes and by the exit paths, so that ending the process never cuts a
// write in half. Not re-entrant.
std::mutex& dataLock();
