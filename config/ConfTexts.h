// The configuration program's user texts (UTF-8), shared by the page models and their views.
#pragma once

namespace conf_text {

// Application and main dialog.
constexpr const char* kAppTitle = "dorvuConf";
// kAppTitle above is also the caption of the box for a writer that did not start; these name the
// dialog and its three page tabs.
constexpr const char* kDialogCaption = "Gateway config";
constexpr const char* kTabMain = "Main";
constexpr const char* kTabMail = "E-mail";
constexpr const char* kTabSms = "SMS";

// Common page texts.
constexpr const char* kSave = "Mentés";
constexpr const char* kServerVersion = "Szerver verzió:";
// ShownVersion shows this when the gateway reported an empty version, and a blank line while the
// page is still reading.
constexpr const char* kUnknownVersion = "ismeretlen";
// StatusText gives this while the page reads and kSaving while its writer runs; reading wins when
// both flags are set.
constexpr const char* kReading = "A beállítások olvasása folyamatban...";
constexpr const char* kSaving = "A beállítások mentése folyamatban...";
// The Info message of a Save whose writer started and exited 0, the only end that clears the
// change flags.
constexpr const char* kRestartNeeded = "A beállítások érvénybelépéséhez újra kell indítania a szolgáltatást!";
constexpr const char* kInfoCaption = "Info";
// The caption of the main, SMS and mail page refusals, except the mail authentication checks,
// which use kMailCheckCaption.
constexpr const char* kErrorCaption = "Hiba";
// The caption when the writer started but exited with a nonzero code.
constexpr const char* kErrorBoxCaption = "Hiba történt!";
constexpr const char* kConnectFailed = "Csatlakozás a szolgáltatáshoz nem sikerült!";
constexpr const char* kConnectFailedCaption = "Hiba!";
// The start error is appended with no separator, so its program path and reason follow this text
// directly.
constexpr const char* kStartFailed = "CreateProcess failed.";
// Shown when a failed writer printed nothing; its exit code follows in parentheses, so exit 2
// gives this text and " (2)".
constexpr const char* kWriterFailed = "A beállítások mentése nem sikerült.";

// Main page.
constexpr const char* kMainHeading = "A kiszolgáló fő adatainak megadása...";
constexpr const char* kSchemaPathLabel = "Felületleíró állomány elérése (xsd):";
constexpr const char* kPortLabel = "Szerver port:";
constexpr const char* kTimeoutLabel = "Időtúllépés (1/1000 s):";
constexpr const char* kLogLevelLabel = "Naplózási szint:";
constexpr const char* kBrowseTitle = "Sémadefiníciók helye...";
// These three state the ranges MainPageModel::PrepareSave checks: port 1 to 65535, time-out 500 to
// 30000, log level 0 to 9.
constexpr const char* kBadPort = "A szerver port értéke 1 és 65535 közötti szám lehet!";
constexpr const char* kBadTimeout = "Az időtúllépés értéke 500 és 30000 közötti szám lehet!";
constexpr const char* kBadLogLevel = "A naplózási szint egyetlen számjegy lehet!";

// E-mail page.
constexpr const char* kMailHeading = "E-Mail küldés beállítása...";
constexpr const char* kSmtpServerLabel = "SMTP kiszolgáló:";
constexpr const char* kSmtpPortLabel = "SMTP port:";
constexpr const char* kSmtpAuthLabel = "SMTP azonosítás:";
constexpr const char* kSmtpUserLabel = "SMTP felhasználó:";
constexpr const char* kPasswordLabel = "Jelszó:";
constexpr const char* kPasswordAgainLabel = "Jelszó újra:";
// AuthText maps Auth::None, Plain and Login to these three; Unselected gets an empty text.
constexpr const char* kAuthNone = "Nincs azonosítás";
constexpr const char* kAuthPlain = "Jelszó nélküli azonosítás";
constexpr const char* kAuthLogin = "Jelszavas azonosítás";
// The Login selection refuses with this when either password field is empty, before it checks the
// user name.
constexpr const char* kPasswordRequired = "Authentikált azanosításkor a jelszó megadása kötelező!";
constexpr const char* kNoUserName = "Nem adott meg felhasználó nevet!";
constexpr const char* kPasswordMismatch = "A beírt jelszó nem egyezik! Kérem adja meg újra!";
constexpr const char* kMailCheckCaption = "Error";
constexpr const char* kBadSmtpPort = "Az SMTP port értéke 1 és 65535 közötti szám lehet!";
// A changed port, or any authentication but None, refuses with this when the server text is empty.
constexpr const char* kNoSmtpServer =
    "SMTP kiszolgáló nélkül a port és az azonosítás nem menthető! Kérem adja meg a kiszolgálót!";

// SMS page.
constexpr const char* kSmsHeading = "SMS küldés beállítása";
constexpr const char* kComPortLabel = "GSM eszköz kapcsolódási portja (COM#):";
constexpr const char* kDeviceNameLabel = "GSM eszköz neve:";
constexpr const char* kPinLabel = "PIN kód:";
constexpr const char* kPinAgainLabel = "PIN kód mégegyszer:";
constexpr const char* kPinMismatch = "A megadott PIN nem egyezik! Kérem adja meg újra!";
// SmsPageModel refuses a non-empty PIN that is not exactly four digits; an empty PIN goes as "--".
constexpr const char* kBadPin = "A PIN kód pontosan négy számjegyből áll!";

}  // namespace conf_text
