// The data lock: serialises every file operation of the host.
#include "datalock.h"

std::mutex& dataLock() {
  static std::mutex lock;
  return lock;
}
