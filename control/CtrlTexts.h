// The control program's user texts (Hungarian, UTF-8), by string id.
//
//     std::string line = LoadFmt(ids::InfoPort, "39422");   // "\tPort:\t\t\t39422\n"
//
// LoadFmt formats into one text of the calling thread and returns it; the next call on that thread
// overwrites it, so callers copy the result at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ids {
// Menu commands; their texts are "menu text\nshort text".
constexpr int MenuOpen = 32771;
constexpr int MenuStart = 32773;
constexpr int MenuStop = 32774;
constexpr int MenuRestart = 32775;
constexpr int MenuExit = 32776;
constexpr int MenuConnectGsm = 32777;
// Tray tips.
constexpr int TipNotAvailable = 32778;
constexpr int TipStopped = 32779;
constexpr int TipRunning = 32780;
// Status text.
constexpr int Supported = 61481;
constexpr int NotSupported = 61482;
// A value of the gateway that is not known (not read, or the gateway no longer runs).
constexpr int Unknown = 61506;
constexpr int InfoHeading = 61486;
constexpr int InfoHost = 61487;
constexpr int InfoSms = 61488;
constexpr int InfoMail = 61489;
constexpr int InfoXsdLocation = 61490;
constexpr int InfoLocation = 61491;
constexpr int InfoVersion = 61492;
constexpr int InfoPort = 61493;
constexpr int InfoState = 61494;
constexpr int StateNotAvailable = 61495;
constexpr int StateStopped = 61496;
constexpr int StateRunning = 61497;
// What the window shows while work is under way.
constexpr int ProgressReading = 61500;
constexpr int ProgressService = 61501;
// A start that did not end running: the command, the exit code text, the service's own code.
constexpr int StartEndedStopped = 61502;
// A start still pending when the wait ended: the command.
constexpr int StartNoAnswer = 61503;
// Where to read more: the gateway's log file.
constexpr int SeeLog = 61504;
// The reason the gateway logged for a refused command.
constexpr int GatewayReason = 61505;
}  // namespace ids

// The window's caption.
inline constexpr const char* kCtrlCaption = "Üzenetküldő kiszolgáló vezérlő program";

// The text of a string id; "" for an id the table does not hold.
const char* LoadText(int id);
// The text of a string id, printf-formatted with the further arguments, in the thread's shared text.
const char* LoadFmt(int id, ...);
// The part of a menu command's text before its first line end: what the menu shows.
std::string MenuText(int id);

// The service manager's error number as the program shows it: its text, Hungarian for the common
// outcomes (not installed, already running, not running, access denied, start failed, no answer in
// time), then the number: "A szolgáltatás nincs telepítve. (1060)".
std::string ServiceErrorText(uint32_t error);

// The status text as table rows: each line split at its runs of tabs, so that "\tPort:\t\t\t39422"
// gives {"", "Port:", "39422"}. Empty lines give no row.
std::vector<std::vector<std::string>> InfoTextRows(const std::string& infoText);
