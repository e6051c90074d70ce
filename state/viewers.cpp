/*
 * Hands out the one viewer list of the process, made on first use.
 */
#include "state/viewers.h"

namespace ovix {

ProcessViewers& Viewers() {
  static ProcessViewers viewers;
  return viewers;
}

}  // namespace ovix
