/*
 * Defines the zero-initialised callback table, so pumping before it is filled does nothing.
 */
#include "launch/run_host.h"

namespace zbx {

RunHost runHost;

void pumpHostMessages() {
    if (runHost.pumpMessages) runHost.pumpMessages();
}

}  // namespace zbx
