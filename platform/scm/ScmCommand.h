// The command line of the service manager, `nolixsc`: start, stop and query one service, start the
// automatic-start services at boot and stop the running ones at shutdown. It plays the part that the
// system's own service tools play on Windows, for servers without a desktop, and the boot unit
// (nolix-scm.service) runs its `boot` when it starts and its `shutdown` when it stops.
//
//     nolixsc start NAME   starts the service and waits until it runs or has stopped again
//     nolixsc stop NAME    stops the service and waits until it has stopped
//     nolixsc query NAME   state, process id, exit codes, binary path and start type
//     nolixsc boot         starts every automatic-start service that is not running; one found
//                          running (also one that another boot has just started) counts as started
//     nolixsc shutdown     stops every running service and waits until they have stopped, within
//                          kShutdownTimeoutMs in all (the boot unit's ExecStop at system shutdown)
//
// Everything goes to `out`, one line per outcome ("NAME: RUNNING (process id 1234)",
// "NAME: start failed - <manager's text> (<number>)"), so a boot's lines land in one journal stream.
// Result: 0, kCommandFailed when the manager refused or a service did not reach the state asked for
// (for boot: when any automatic-start service could not be started; the others are still started; for
// shutdown: when any running service did not stop), kCommandUsage for a command line it does not know
// (the usage text is printed).
//
// A wait for a state gives up (ERROR_SERVICE_REQUEST_TIMEOUT, 1053) when the service shows no progress
// (no new state, no new checkpoint) for CommandTimes::response, however often it rewrites its record.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "platform/scm/ScmManager.h"

namespace scm {

constexpr int kCommandFailed = 1;
constexpr int kCommandUsage = 2;

// How long shutdown waits for all services together. The boot unit's TimeoutStopSec lies above it.
constexpr int kShutdownTimeoutMs = 60000;

// The bounds of the command's waits; tests shorten them.
struct CommandTimes {
    // How long a service may show no progress before a wait for its state gives up.
    std::chrono::milliseconds response{kServiceResponseTimeoutMs};
    // How long shutdown waits for all services together.
    std::chrono::milliseconds shutdown{kShutdownTimeoutMs};
};

// `arguments` are the words after the program name.
int RunScmCommand(const std::vector<std::string>& arguments, std::ostream& out,
                  const CommandTimes& times = {});

}  // namespace scm
