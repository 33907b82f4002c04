// The gateway's path to its GSM phone or modem, over libGammu.
//
//     GsmModule& gsm = GlobalGsmModule();
//     gsm.Init(baseDirectory + "gammurc", 30, pin);   // throws on failure
//     gsm.SendSms("+36 30 123 4567", "Szia!");         // true, or throws
//
// The module owns one libGammu state machine while it is initialised and releases it in Close and in
// its destructor. It has no lock of its own: every call that talks to the phone (Init, Close,
// CheckConnection, SendSms) must run under the gateway's GSM mutex, and a module is used by one
// thread at a time. The send-status callback runs on the sending thread inside GSM_ReadDevice.
//
// Errors: every failure leaves a call as a thrown std::exception with a text.
//  - Values the module refuses before touching any libGammu buffer are NolixExcept: a text that one SMS
//    cannot carry exactly (ErrSmsTooLong, see EncodeSmsText), a number that normalises to no digit at all
//    (ErrNoSmsNumber), a number of more than 20 digits or a PIN longer than 15 characters (ErrBadParam).
//    The status word does not change for them.
//  - Everything else is a std::runtime_error with the module's text ("Not initialized!",
//    "GAMMU param file not found!", "%s Gammu error code: %i.", "GSM delivery error code: %i. (%s)",
//    ...). A libGammu failure, a delivery error (27) and a send time-out (14) also set the status word,
//    which TakeStatus hands out once.
// Number and text come from a client's request (untrusted); they are checked here.
#pragma once

#include <gammu.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

// Status words of the module (libGammu's own numbers where they coincide).
namespace gsm_status {
constexpr int32_t kNone = 1;            // no failure recorded; also "sent" as a send state
constexpr int32_t kTimeout = 14;        // no send status in time; also "pending" as a send state
constexpr int32_t kDeliveryError = 27;  // the phone reported a delivery error
constexpr int32_t kFailed = -1;         // send state: the phone reported an error
}  // namespace gsm_status

// Limits that keep client values inside libGammu's fields and the GSM standard.
constexpr std::size_t kMaxSmsSeptets = 160;   // one message in the GSM default alphabet
constexpr std::size_t kMaxUcs2SmsUnits = 70;  // one message in UCS-2: 140 octets of UTF-16 units
constexpr std::size_t kMaxNumberDigits = 20;  // the longest address an SMS can carry
constexpr std::size_t kMaxPinCharacters = GSM_SECURITY_CODE_LEN;

// The service's stop as an SMS send sees it: a stop that comes before the message is submitted
// refuses it (11015; nothing goes to the network); after that, the phone's send status is still
// waited for, at most graceMs from the moment the stop is seen (and never past the send time-out).
struct SmsStop {
    std::stop_token token;
    int32_t graceMs = 0;
};

class GsmModule {
  public:
    GsmModule();
    GsmModule(const GsmModule&) = delete;
    GsmModule& operator=(const GsmModule&) = delete;
    ~GsmModule();

    // Opens the phone with the libGammu configuration file at configPath, enters the PIN when the SIM
    // asks for one, and logs the phone's identity. smsSendTimeoutSeconds is how long SendSms waits for
    // the phone's send status. A failure leaves the module closed, so Init may be tried again.
    void Init(const std::string& configPath, int32_t smsSendTimeoutSeconds, const std::string& pin);
    // Closes the phone, if open. Never throws.
    void Close() noexcept;
    // True when initialised and the phone answers; a phone that does not answer is closed.
    bool CheckConnection();
    // Sends one SMS (UTF-8 text that one message carries exactly, see EncodeSmsText) and waits for the
    // phone's send status. Returns true; every failure throws.
    bool SendSms(const std::string& number, const std::string& text, const SmsStop& stop = {});
    // The status word of the last failure; resets it to 1.
    int32_t TakeStatus();
    // The device (port) of the libGammu configuration in use; empty when closed.
    const std::string& DeviceText() const { return deviceText_; }

    // The number as the phone gets it (see the .cpp for the rules). Null counts as empty.
    static std::string NormaliseNumber(const char* number);
    static std::string NormaliseNumber(const std::string& number) { return NormaliseNumber(number.c_str()); }

    // Records the status word for code and throws the matching text.
    [[noreturn]] void ThrowError(int32_t code);
    // Records the outcome that libGammu's send-status callback reported (0 = sent).
    void SetSendStatus(int32_t status);

    bool IsConnected() const { return connected_; }
    // The identity line of the last successful Init ("GSM gateway connected to server: ...").
    const std::string& ConnectMessage() const { return connectMessage_; }
    // The text of a delivery error code; null when the table does not hold it.
    const char* DeliveryErrorText(int32_t code) const;

  private:
    struct StateMachineRelease {
        void operator()(GSM_StateMachine* s) const { GSM_FreeStateMachine(s); }
    };
    using StateMachinePtr = std::unique_ptr<GSM_StateMachine, StateMachineRelease>;

    void OpenPhone(const std::string& configPath);
    void EnterPinIfAsked();
    void WaitForSendStatus(const SmsStop& stop);
    // Terminates the connection and frees the state machine; keeps the status word.
    void ReleasePhone() noexcept;

    StateMachinePtr stateMachine_;
    bool connected_ = false;
    int32_t statusWord_ = gsm_status::kNone;
    int32_t sendState_ = gsm_status::kNone;
    int32_t deliveryErrorCode_ = 0;
    std::map<int32_t, const char*> deliveryErrors_;
    int32_t smsSendTimeoutSeconds_ = 0;
    std::string pin_;
    std::string deviceText_;
    std::string connectMessage_;
};

// libGammu's SendSMSStatus callback: forwards the status to the module given as user data.
extern "C" void OnSendSmsStatus(GSM_StateMachine* s, int status, int messageReference, void* module);

// The process's one module.
GsmModule& GlobalGsmModule();

// A text as one SMS carries it: its UTF-16 units and the coding they go out in.
struct SmsText {
    std::u16string units;
    GSM_Coding_Type coding = SMS_Coding_Default_No_Compression;
};

// Chooses how a UTF-8 text goes out so that it arrives exactly as written:
//  - in the GSM default alphabet when every character has a form there; it must fit 160 septets, where
//    each character of the extension table (€ [ ] { } ~ ^ | \ and form feed) takes two;
//  - otherwise as UCS-2, at most 70 UTF-16 units (a character beyond U+FFFF takes two).
// Anything else (longer, malformed UTF-8, a NUL character) throws NolixExcept(ErrSmsTooLong) with the
// reason: a text is never sent altered or cut.
SmsText EncodeSmsText(const std::string& utf8);
// The septets a text takes in the GSM default alphabet.
std::size_t GsmSeptets(const std::u16string& text);
