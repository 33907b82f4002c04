// The command line of the service manager, `nolixsc`: start, stop and query one service, and start
// the automatic-start services at boot. It plays the part that the system's own service tools play on
// Windows, for servers without a desktop, and the boot unit (nolix-scm.service) runs its `boot`.
//
//     nolixsc start NAME   starts the service and waits until it runs or has stopped again
//     nolixsc stop NAME    stops the service and waits until it has stopped
//     nolixsc query NAME   state, process id, exit codes, binary path and start type
//     nolixsc boot         starts every automatic-start service that is not running
//
// Everything goes to `out`, one line per outcome ("NAME: RUNNING (process id 1234)",
// "NAME: start failed - <manager's text> (<number>)"), so a boot's lines land in one journal stream.
// Result: 0, kCommandFailed when the manager refused or a service did not reach the state asked for
// (for boot: when any automatic-start service could not be started; the others are still started),
// kCommandUsage for a command line it does not know (the usage text is printed).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace scm {

constexpr int kCommandFailed = 1;
constexpr int kCommandUsage = 2;

// `arguments` are the words after the program name.
int RunScmCommand(const std::vector<std::string>& arguments, std::ostream& out);

}  // namespace scm
