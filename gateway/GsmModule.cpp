#include "gateway/GsmModule.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "gateway/Log.h"
#include "gateway/Utf8Decode.h"
#include "protocol/NolixExcept.h"

namespace {

// libGammu's result numbers that the module tests.
constexpr int kGammuNotSupported = ERR_NOTSUPPORTED;    // 21
constexpr int kGammuSecurityError = ERR_SECURITYERROR;  // 23

// How many times libGammu repeats a command the phone did not answer while it connects.
constexpr int kInitReplyRetries = 3;
constexpr auto kSendStatusPoll = std::chrono::milliseconds(100);

// +CMS ERROR values of 3GPP TS 27.005 (0-127 from TS 24.011, 128-255 from TS 23.040, 300-340 and 500
// its own, 512 on maker specific), with the texts the gateway has always logged.
constexpr std::pair<int32_t, const char*> kDeliveryErrors[] = {
    {1, "Unassigned number"},
    {8, "Operator determined barring"},
    {10, "Call bared"},
    {21, "Short message transfer rejected"},
    {27, "Destination out of service"},
    {28, "Unindentified subscriber"},
    {29, "Facility rejected"},
    {30, "Unknown subscriber"},
    {38, "Network out of order"},
    {41, "Temporary failure"},
    {42, "Congestion"},
    {47, "Recources unavailable"},
    {50, "Requested facility not subscribed"},
    {69, "Requested facility not implemented"},
    {81, "Invalid short message transfer reference value"},
    {95, "Invalid message unspecified"},
    {96, "Invalid mandatory information"},
    {97, "Message type non existent or not implemented"},
    {98, "Message not compatible with short message protocol"},
    {99, "Information element non-existent or not implemente"},
    {111, "Protocol error, unspecified"},
    {127, "Internetworking , unspecified"},
    {128, "Telematic internetworking not supported"},
    {129, "Short message type 0 not supported"},
    {130, "Cannot replace short message"},
    {143, "Unspecified TP-PID error"},
    {144, "Data code scheme not supported"},
    {145, "Message class not supported"},
    {159, "Unspecified TP-DCS error"},
    {160, "Command cannot be actioned"},
    {161, "Command unsupported"},
    {175, "Unspecified TP-Command error"},
    {176, "TPDU not supported"},
    {192, "SC busy"},
    {193, "No SC subscription"},
    {194, "SC System failure"},
    {195, "Invalid SME address"},
    {196, "Destination SME barred"},
    {197, "SM Rejected-Duplicate SM"},
    {198, "TP-VPF not supported"},
    {199, "TP-VP not supported"},
    {208, "D0 SIM SMS Storage full"},
    {209, "No SMS Storage capability in SIM"},
    {210, "Error in MS"},
    {211, "Memory capacity exceeded"},
    {212, "Sim application toolkit busy"},
    {213, "SIM data download error"},
    {255, "Unspecified error cause"},
    {300, "ME Failure"},
    {301, "SMS service of ME reserved"},
    {302, "Operation not allowed"},
    {303, "Operation not supported"},
    {304, "Invalid PDU mode parameter"},
    {305, "Invalid Text mode parameter"},
    {310, "SIM not inserted"},
    {311, "SIM PIN required"},
    {312, "PH-SIM PIN required"},
    {313, "SIM failure"},
    {314, "SIM busy"},
    {315, "SIM wrong"},
    {316, "SIM PUK required"},
    {317, "SIM PIN2 required"},
    {318, "SIM PUK2 required"},
    {320, "Memory failure"},
    {321, "Invalid memory index"},
    {322, "Memory full"},
    {330, "SMSC address unknown"},
    {331, "No network service"},
    {332, "Network timeout"},
    {340, "No +CNMA expected"},
    {500, "Unknown error"},
    {512, "User abort"},
    {513, "Unable to store"},
    {514, "Invalid Status"},
    {515, "Device busy or Invalid Character in string"},
    {516, "Invalid length"},
    {517, "Invalid character in PDU"},
    {518, "Invalid parameter"},
    {519, "Invalid length or character"},
    {520, "Invalid character in text"},
    {521, "Timer expired"},
    {522, "Operation temporary not allowed"},
    {532, "SIM not ready"},
    {534, "Cell Broadcast error unknown"},
    {535, "Protocol stack busy"},
    {538, "Invalid parameter"},
};

struct IniRelease {
    void operator()(INI_Section* ini) const { INI_Free(ini); }
};

[[noreturn]] void Throw(const std::string& message) {
    throw std::runtime_error(message);
}

std::string Format(const char* format, int value, const char* text) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, value, text);
    return buffer;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The characters of the GSM 03.38 default alphabet, as UCS-2: one septet each.
constexpr char16_t kGsmBasicAlphabet[] =
    u"@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
    u"¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà";
// The characters of its extension table: an escape septet and a septet of their own, two each.
constexpr char16_t kGsmExtensionAlphabet[] = u"\f^{}\\[~]|€";

template <std::size_t N>
bool Holds(const char16_t (&alphabet)[N], char16_t c) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (alphabet[i] == c)
            return true;
    }
    return false;
}

bool InGsmAlphabet(char16_t c) {
    return Holds(kGsmBasicAlphabet, c) || Holds(kGsmExtensionAlphabet, c);
}

[[noreturn]] void ThrowNotCarried(const std::string& reason) {
    throw NolixExcept(ErrSmsTooLong, VEK_LOCATION, StrVector(reason));
}

// The whole text as UTF-16 units; malformed UTF-8 and the NUL character (which ends libGammu's
// strings) are refused rather than replaced.
std::u16string Utf8ToUtf16Exactly(const std::string& utf8) {
    std::u16string units;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t at = pos;
        const int32_t c = NextCodePoint(utf8, pos);
        if (c < 0) {
            ThrowNotCarried("The text is not valid UTF-8 (at byte " + std::to_string(at) +
                            "); it is not sent altered.");
        }
        if (c == 0)
            ThrowNotCarried("The text holds a NUL character, which an SMS cannot carry.");
        if (c > 0xFFFF) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return units;
}

bool FitsGsmAlphabet(const std::u16string& text) {
    for (char16_t c : text) {
        if (!InGsmAlphabet(c))
            return false;
    }
    return true;
}

// The first character of text that the GSM alphabet lacks, as UTF-8 (a surrogate pair as one).
std::string FirstCharacterBeyondGsm(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (InGsmAlphabet(text[i]))
            continue;
        int32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        return code;
    }
    return "";
}

// libGammu's form of a text: big-endian UTF-16 units and two zero bytes at the end. dest must hold
// 2 * (text.size() + 1) bytes.
void ToGammuUnicode(const std::u16string& text, unsigned char* dest) {
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        dest[2 * i] = static_cast<unsigned char>(text[i] >> 8);
        dest[2 * i + 1] = static_cast<unsigned char>(text[i] & 0xFF);
    }
    dest[2 * i] = 0;
    dest[2 * i + 1] = 0;
}

std::size_t DigitCount(const std::string& text) {
    std::size_t digits = 0;
    for (char c : text)
        digits += IsDigit(c) ? 1 : 0;
    return digits;
}

// The number the phone gets: refused when nothing dialable is left of it, or when it is longer than an
// SMS address holds.
std::string DialableNumber(const std::string& number) {
    const std::string normalised = GsmModule::NormaliseNumber(number);
    const std::size_t digits = DigitCount(normalised);
    if (digits == 0) {
        throw NolixExcept(ErrNoSmsNumber, VEK_LOCATION,
                          StrVector("The SMS number leaves no number to send to: it needs at least 4 "
                                    "characters, of which only the digits 0-9 and a leading + count."));
    }
    if (digits > kMaxNumberDigits) {
        throw NolixExcept(ErrBadParam, VEK_LOCATION,
                          StrVector("The SMS number has more than 20 digits").Add(normalised));
    }
    return normalised;
}

}  // namespace

std::size_t GsmSeptets(const std::u16string& text) {
    std::size_t septets = 0;
    for (char16_t c : text)
        septets += Holds(kGsmExtensionAlphabet, c) ? 2 : 1;
    return septets;
}

// The default GSM alphabet carries 160 septets but has no form for most accented letters (á, í, ó, ú,
// ő, ű ...), for Cyrillic, combining marks or emoji: libGammu would send a bare letter or '?' instead.
// Such a text goes as UCS-2, which carries it exactly, or not at all.
SmsText EncodeSmsText(const std::string& utf8) {
    SmsText sms;
    sms.units = Utf8ToUtf16Exactly(utf8);
    if (FitsGsmAlphabet(sms.units)) {
        // libGammu packs a default-alphabet text into a fixed buffer without checking its length: more
        // than one message's septets would overrun it or go out as an empty message.
        const std::size_t septets = GsmSeptets(sms.units);
        if (septets > kMaxSmsSeptets) {
            ThrowNotCarried("The text takes " + std::to_string(septets) +
                            " septets in the GSM alphabet (€ [ ] { } ~ ^ | \\ and form feed take two each); "
                            "one SMS holds " +
                            std::to_string(kMaxSmsSeptets) + ".");
        }
        sms.coding = SMS_Coding_Default_No_Compression;
        return sms;
    }
    if (sms.units.size() > kMaxUcs2SmsUnits) {
        ThrowNotCarried("The text holds " + FirstCharacterBeyondGsm(sms.units) +
                        ", which the GSM alphabet lacks, so it goes as UCS-2 and takes " +
                        std::to_string(sms.units.size()) +
                        " UTF-16 units (a character beyond U+FFFF takes two); one SMS holds " +
                        std::to_string(kMaxUcs2SmsUnits) + ".");
    }
    sms.coding = SMS_Coding_Unicode_No_Compression;
    return sms;
}

GsmModule::GsmModule() : deliveryErrors_(std::begin(kDeliveryErrors), std::end(kDeliveryErrors)) {}

GsmModule::~GsmModule() {
    Close();
}

GsmModule& GlobalGsmModule() {
    static GsmModule module;
    return module;
}

void GsmModule::Init(const std::string& configPath, int32_t smsSendTimeoutSeconds, const std::string& pin) {
    if (stateMachine_)
        Throw("Module initialized, second init not allowed!");
    if (pin.size() > kMaxPinCharacters) {
        throw NolixExcept(ErrBadParam, VEK_LOCATION,
                          StrVector("The PIN is longer than 15 characters; it is not sent to the phone."));
    }
    pin_ = pin;
    smsSendTimeoutSeconds_ = smsSendTimeoutSeconds;
    try {
        OpenPhone(configPath);
        EnterPinIfAsked();
    } catch (...) {
        ReleasePhone();
        throw;
    }
    LogWrite(kLogInfo, connectMessage_);
    connected_ = true;
}

void GsmModule::OpenPhone(const std::string& configPath) {
    stateMachine_.reset(GSM_AllocStateMachine());
    if (!stateMachine_)
        throw std::bad_alloc();
    GSM_StateMachine* s = stateMachine_.get();

    INI_Section* sections = nullptr;
    if (INI_ReadFile(configPath.c_str(), FALSE, &sections) != ERR_NONE || !sections) {
        if (sections)
            INI_Free(sections);
        Throw("GAMMU param file not found!");
    }
    const std::unique_ptr<INI_Section, IniRelease> ini(sections);
    if (GSM_ReadConfig(ini.get(), GSM_GetConfig(s, 0), 0) != ERR_NONE)
        Throw("Cannot read GAMMU param file!");
    GSM_SetConfigNum(s, 1);

    GSM_Error result = GSM_InitConnection(s, kInitReplyRetries);
    if (result != ERR_NONE)
        ThrowError(result);
    const GSM_Config* config = GSM_GetConfig(s, -1);
    deviceText_ = config && config->Device ? config->Device : "";

    char model[GSM_MAX_MODEL_LENGTH + 1] = {0};
    char manufacturer[GSM_MAX_MANUFACTURER_LENGTH + 1] = {0};
    if ((result = GSM_GetModel(s, model)) != ERR_NONE)
        ThrowError(result);
    if ((result = GSM_GetManufacturer(s, manufacturer)) != ERR_NONE)
        ThrowError(result);
    const GSM_PhoneModel* info = GSM_GetModelInfo(s);
    connectMessage_ = std::string("GSM gateway connected to server:\n\tcompany: ") + manufacturer +
                      "\n\tmodel: " + (info && info->model ? info->model : "") + " (" + model + ").\n";

    GSM_SetSendSMSStatusCallback(s, OnSendSmsStatus, this);
    GSM_ReadDevice(s, TRUE);
}

void GsmModule::EnterPinIfAsked() {
    GSM_SecurityCodeType status = SEC_None;
    const GSM_Error result = GSM_GetSecurityStatus(stateMachine_.get(), &status);
    if (result == kGammuNotSupported)
        return;
    if (result != ERR_NONE)
        ThrowError(result);
    switch (status) {
        case SEC_SecurityCode:
            Throw("ERROR: phone requires not supported security code type (Security code).\n");
        case SEC_Pin:
            break;
        case SEC_Pin2:
            Throw("ERROR: phone requires not supported security code type (PIN2 code).\n");
        case SEC_Puk:
            Throw("ERROR: phone requires not supported security code type (PUK code).\n");
        case SEC_Puk2:
            Throw("ERROR: phone requires not supported security code type (PUK2 code)\n");
        default:
            return;
    }
    if (pin_.empty())
        Throw("Cannot initialize GSM gateway: Need PIN code.\n");
    GSM_SecurityCode code{};
    code.Type = SEC_Pin;
    std::memcpy(code.Code, pin_.data(), pin_.size());  // fits: Init refused longer PINs
    const GSM_Error entered = GSM_EnterSecurityCode(stateMachine_.get(), &code);
    if (entered == kGammuSecurityError)
        Throw("Cannot initialize GSM gateway: Bad PIN code.\n");
    if (entered != ERR_NONE)
        ThrowError(entered);
}

void GsmModule::ReleasePhone() noexcept {
    if (stateMachine_) {
        if (GSM_IsConnected(stateMachine_.get()))
            GSM_TerminateConnection(stateMachine_.get());
        stateMachine_.reset();
    }
    deviceText_.clear();
    connected_ = false;
}

void GsmModule::Close() noexcept {
    ReleasePhone();
    statusWord_ = gsm_status::kNone;
}

bool GsmModule::CheckConnection() {
    if (!connected_)
        return false;
    GSM_SMSC smsc{};
    smsc.Location = 1;
    if (GSM_GetSMSC(stateMachine_.get(), &smsc) == ERR_NONE)
        return true;
    Close();
    return false;
}

bool GsmModule::SendSms(const std::string& number, const std::string& text, const SmsStop& stop) {
    // Refuse what cannot go out as given before anything reaches the phone: nothing is cut or altered
    // silently.
    const std::string normalised = DialableNumber(number);
    const SmsText encoded = EncodeSmsText(text);

    GSM_SMSMessage sms{};
    ToGammuUnicode(encoded.units, sms.Text);
    sms.Length = static_cast<int>(encoded.units.size());
    ToGammuUnicode(std::u16string(normalised.begin(), normalised.end()), sms.Number);
    sms.PDU = SMS_Submit;
    sms.UDH.Type = UDH_NoUDH;
    sms.Coding = encoded.coding;
    sms.Class = 1;
    if (!stateMachine_)
        Throw("Not initialized!");
    GSM_StateMachine* s = stateMachine_.get();

    sendState_ = gsm_status::kTimeout;
    GSM_SMSC smsc{};
    smsc.Location = 1;
    GSM_Error result = GSM_GetSMSC(s, &smsc);
    if (result != ERR_NONE)
        ThrowError(result);
    CopyUnicodeString(sms.SMSC.Number, smsc.Number);
    if (stop.token.stop_requested()) {
        throw NolixExcept(ErrSmsNotSent, VEK_LOCATION,
                          StrVector("The service is stopping; the SMS was not submitted."));
    }
    result = GSM_SendSMS(s, &sms);
    if (result != ERR_NONE)
        ThrowError(result);
    WaitForSendStatus(stop);
    return true;
}

// Waits for the send-status callback, counting whole seconds of the computer's clock up to the
// time-out. The state is looked at before the time-out test, so a status that is already there (the
// phone answered inside SendSMS, or in the last poll) is never reported as a time-out, whatever the
// time-out is: a client told "timed out" would send the message again. A stop shortens the wait to
// its grace, and ends it as a time-out: the message was submitted, its outcome is not known.
void GsmModule::WaitForSendStatus(const SmsStop& stop) {
    GSM_StateMachine* s = stateMachine_.get();
    std::optional<std::chrono::steady_clock::time_point> graceEnd;
    const auto stopGraceOver = [&] {
        if (!stop.token.stop_requested())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (!graceEnd)
            graceEnd = now + std::chrono::milliseconds(stop.graceMs);
        return now >= *graceEnd;
    };
    for (int32_t counted = 0;; ++counted) {
        if (sendState_ == gsm_status::kNone)
            return;
        if (sendState_ != gsm_status::kTimeout)
            ThrowError(sendState_);
        if (counted >= smsSendTimeoutSeconds_)
            ThrowError(gsm_status::kTimeout);
        GSM_DateTime now{};
        GSM_GetCurrentDateTime(&now);
        const int second = now.Second;
        while (now.Second == second && sendState_ == gsm_status::kTimeout) {
            if (stopGraceOver())
                ThrowError(gsm_status::kTimeout);
            std::this_thread::sleep_for(kSendStatusPoll);
            GSM_GetCurrentDateTime(&now);
            GSM_ReadDevice(s, TRUE);
        }
    }
}

int32_t GsmModule::TakeStatus() {
    const int32_t status = statusWord_;
    statusWord_ = gsm_status::kNone;
    return status;
}

const char* GsmModule::DeliveryErrorText(int32_t code) const {
    const auto found = deliveryErrors_.find(code);
    return found == deliveryErrors_.end() ? nullptr : found->second;
}

void GsmModule::ThrowError(int32_t code) {
    if (code == gsm_status::kFailed) {
        statusWord_ = gsm_status::kDeliveryError;
        const int32_t reported = deliveryErrorCode_;
        deliveryErrorCode_ = 0;
        const char* text = DeliveryErrorText(reported);
        Throw(text ? Format("GSM delivery error code: %i. (%s)", reported, text)
                   : Format("Unknown GSM error code: %i.", reported, ""));
    }
    statusWord_ = code;
    if (!stateMachine_)
        Throw("Not initialized!");
    char message[512];
    std::snprintf(message, sizeof message, "%s Gammu error code: %i.",
                  GSM_ErrorString(static_cast<GSM_Error>(code)), code);
    Throw(message);
}

void GsmModule::SetSendStatus(int32_t status) {
    deliveryErrorCode_ = status;
    sendState_ = status == 0 ? gsm_status::kNone : gsm_status::kFailed;
}

extern "C" void OnSendSmsStatus(GSM_StateMachine*, int status, int, void* module) {
    if (module)
        static_cast<GsmModule*>(module)->SetSendStatus(status);
}

// Keeps what the phone and the SMS centre accept, and turns the local forms people type into ones the
// network routes:
//  - under 4 characters: empty; a leading '+' stays, every other non-digit is dropped;
//  - fewer than 4 characters left, or a '+' or "00" in front, or "06" in front, or exactly 7 digits
//    (a local number): unchanged;
//  - 10 or more digits: "00" in front (an international number without its prefix);
//  - otherwise (4, 5, 6, 8 or 9 digits): "06" in front (a national number without its prefix).
std::string GsmModule::NormaliseNumber(const char* number) {
    std::string result;
    if (!number || std::strlen(number) < 4)
        return result;
    const char* rest = number;
    if (*rest == '+') {
        result = "+";
        ++rest;
    }
    for (; *rest; ++rest) {
        if (IsDigit(*rest))
            result += *rest;
    }
    if (result.size() < 4)
        return result;
    if (result.starts_with("+") || result.starts_with("00"))
        return result;
    if (result.starts_with("06") || result.size() == 7)
        return result;
    if (result.size() >= 10)
        return "00" + result;
    return "06" + result;
}
