/*
 * Tests GsmModule in three layers: pure checks of number normalisation, SMS encoding, and the
 * error text and status word; refusals that must happen before any phone is reached; and full
 * sessions through libGammu, against its dummy phone and against AtModem, whose Events list what
 * reached the simulated modem. FailureText and FailureCode turn a throw into one comparable value.
 * Each fixture gives a test its own temporary directory, gammurc path, scratch log and fresh
 * GsmModule.
 */
#include "gateway/GsmModule.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "gateway/tests/GsmTestSupport.h"
#include "gateway/tests/LogTestSupport.h"
#include "protocol/NolixExcept.h"

namespace {

using gsm_test::AtModem;
using gsm_test::JsonField;
using gsm_test::TempDirectory;

// The text of the std::exception that call throws; "<none>" when it throws nothing.
template <typename Call>
std::string FailureText(Call call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<none>";
}

template <typename Call>
int FailureCode(Call call) {
    // NolixExcept is caught before std::exception, so its own code is returned; -2 marks any other
    // std::exception and 0 a call that threw nothing.
    try {
        call();
    } catch (const NolixExcept& e) {
        return e.GetCode();
    } catch (const std::exception& e) {
        return -2;
    }
    return 0;
}

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(GsmModule, NormaliseNumber) {
    struct Case {
        const char* input;
        const char* result;
    } cases[] = {
        {"+49 (30) 765-4321", "+49307654321"},
        {"0049307654321", "0049307654321"},
        {"06307654321", "06307654321"},
        {"7654321", "7654321"},
        {"307654321", "06307654321"},
        {"49307654321", "0049307654321"},
        {"76543", "0676543"},
        {"abc", ""},
        {"ab98", "98"},
        {"", ""},
        {"++3630", "+3630"},
        {"1234", "061234"},
        {"1234567890", "001234567890"},
        {"36-30/123 45 67", "0036301234567"},
    };
    // Separators and letters are dropped, a doubled '+' collapses to one, and a number already
    // starting with '0' or '+' keeps its digits. Otherwise the length decides the prefix: nine
    // digits '307654321' gain '06', eleven digits '49307654321' gain '00', and 'ab98' stays '98'.
    for (const Case& c : cases)
        EXPECT_EQ(GsmModule::NormaliseNumber(c.input), c.result) << c.input;
    EXPECT_EQ(GsmModule::NormaliseNumber(static_cast<const char*>(nullptr)), "");
}

// Every character the GSM default alphabet carries, the extension table's last (147 septets).
const std::string kWholeGsmAlphabet =
    "@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
    "¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà\f^{}\\[~]|€";
const std::string kEmoji = "\xf0\x9f\x98\x80";        // U+1F600, two UTF-16 units
const std::string kCombiningAcute = "e\xcc\x81";      // e + U+0301
const std::string kSurrogateAsUtf8 = "\xed\xa0\x80";  // U+D800 written as UTF-8: malformed
const std::string kOverlongSlash = "\xc0\xaf";        // '/' in two bytes: malformed

std::string CodingName(GSM_Coding_Type coding) {
    return coding == SMS_Coding_Unicode_No_Compression ? "ucs2" : "default";
}

// The coding a text goes out in, or the refusal's reason; the UTF-16 units must spell the text.
std::string EncodingOutcome(const std::string& text) {
    // EncodeSmsText throws NolixExcept for a text it refuses, so the outcome is either the coding
    // and unit count or the code and reason, one string for the cases to match.
    try {
        const SmsText sms = EncodeSmsText(text);
        return CodingName(sms.coding) + " " + std::to_string(sms.units.size());
    } catch (const NolixExcept& e) {
        return std::to_string(e.GetCode()) + " " + e.what();
    }
}

// The default alphabet holds 160 septets and each extension-table character takes two, so 80 '€'
// fill it exactly and one more 'x' makes 161. The whole alphabet is 137 units but 147 septets
// because of its ten extension characters. One character outside the alphabet switches the text to
// UCS-2, capped at 70 UTF-16 units, where a combining pair or a character beyond U+FFFF costs two.
TEST(GsmModule, TextsGoExactlyOrAreRefusedWithTheReason) {
    struct Case {
        std::string text;
        std::string outcome;  // "default N" / "ucs2 N" (N UTF-16 units), or the start of "11022 <reason>"
        std::string reason;   // a part of the refusal's text
    } cases[] = {
        {"Szép napot!", "default 11", ""},
        {kWholeGsmAlphabet, "default 137", ""},
        {Repeat("x", 160), "default 160", ""},
        {Repeat("€", 80), "default 80", ""},
        {Repeat("x", 161), "11022", "161 septets"},
        {Repeat("€", 80) + "x", "11022", "161 septets"},
        {Repeat("x", 150) + "\f^{}\\[~]|€", "11022", "170 septets"},
        // One character beyond the alphabet makes the whole text UCS-2: 70 units at most.
        {Repeat("ő", 70), "ucs2 70", ""},
        {Repeat("ő", 71), "11022", "U+0151"},
        {"ő" + Repeat("€", 69), "ucs2 70", ""},
        {"ő" + Repeat("€", 79), "11022", "80 UTF-16 units"},
        {Repeat("Ж", 70), "ucs2 70", ""},
        {Repeat("Ж", 71), "11022", "71 UTF-16 units"},
        {Repeat(kCombiningAcute, 35), "ucs2 70", ""},
        {Repeat(kCombiningAcute, 36), "11022", "U+0301"},
        {kEmoji, "ucs2 2", ""},
        {Repeat(kEmoji, 35), "ucs2 70", ""},
        {Repeat(kEmoji, 35) + "x", "11022", "U+1F600"},
        {Repeat("ű", 160), "11022", "160 UTF-16 units"},
        // What cannot be encoded at all is refused, never replaced.
        {"a\xff", "11022", "not valid UTF-8 (at byte 1)"},
        {"ab\xc5", "11022", "not valid UTF-8 (at byte 2)"},
        {"x" + kSurrogateAsUtf8, "11022", "not valid UTF-8"},
        {kOverlongSlash, "11022", "not valid UTF-8 (at byte 0)"},
        {"\xf4\x90\x80\x80", "11022", "not valid UTF-8"},  // beyond U+10FFFF
        {std::string("a\0b", 3), "11022", "NUL"},
    };
    for (const Case& c : cases) {
        const std::string outcome = EncodingOutcome(c.text);
        // Only the outcome's prefix is compared, so a refusal matches on its code alone; the
        // reason is checked in part below.
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << c.text << " -> " << outcome;
        // An empty reason is found at offset 0, so accepted texts pass this check trivially.
        EXPECT_NE(outcome.find(c.reason), std::string::npos) << c.text << " -> " << outcome;
    }
    // The units are the text's UTF-16 form, with the emoji as a surrogate pair between the other
    // two characters.
    EXPECT_EQ(EncodeSmsText("a" + kEmoji + "ő").units, u"a\U0001F600ő");
    // 'x' takes one septet, and '€' and '{' from the extension table take two each: 1 + 2 + 2 = 5.
    EXPECT_EQ(GsmSeptets(u"x€{"), 5u);
}

TEST(GsmModule, DeliveryErrorsAndStatusWord) {
    GsmModule gsm;
    struct Case {
        int32_t reported;
        const char* message;
    } cases[] = {
        {500, "GSM delivery error code: 500. (Unknown error)"},
        {99, "GSM delivery error code: 99. (Information element non-existent or not implemente)"},
        {538, "GSM delivery error code: 538. (Invalid parameter)"},
        {-1, "Unknown GSM error code: -1."},
        {2, "Unknown GSM error code: 2."},
    };
    for (const Case& c : cases) {
        // Each reported code is turned into the message by ThrowError(-1); codes without a
        // description here, -1 and 2, get the 'Unknown GSM error code' text instead.
        gsm.SetSendStatus(c.reported);
        EXPECT_EQ(FailureText([&] { gsm.ThrowError(-1); }), c.message);
        // The first TakeStatus gives 27 and the second 1, so taking the status resets it.
        EXPECT_EQ(gsm.TakeStatus(), 27);
        EXPECT_EQ(gsm.TakeStatus(), 1);
    }
    // Without a state machine a libGammu failure or a time-out reads "Not initialized!" but is recorded.
    EXPECT_EQ(FailureText([&] { gsm.ThrowError(14); }), "Not initialized!");
    EXPECT_EQ(gsm.TakeStatus(), 14);
}

TEST(GsmModule, RefusesValuesBeforeTouchingThePhone) {
    GsmModule gsm;
    struct Case {
        std::string number;
        std::string text;
        int code;  // 0: passes the checks and reaches the (missing) phone
    } cases[] = {
        {"+36301234567", Repeat("ő", 71), ErrSmsTooLong},
        {"+36301234567", "a\xff", ErrSmsTooLong},
        {"+36301234567", Repeat("x", 161), ErrSmsTooLong},
        // A number that leaves no digit to dial.
        {"", "x", ErrNoSmsNumber},
        {"1", "x", ErrNoSmsNumber},
        {"+12", "x", ErrNoSmsNumber},
        {"+ab-cd", "x", ErrNoSmsNumber},
        {"\xd9\xa3\xd9\xa0\xd9\xa1\xd9\xa2", "x", ErrNoSmsNumber},      // Arabic-Indic digits
        {"\xef\xbc\x93\xef\xbc\x90\xef\xbc\x91", "x", ErrNoSmsNumber},  // full-width digits
        {"", Repeat("ő", 71), ErrNoSmsNumber},
        {"+" + Repeat("1", 21), "x", ErrBadParam},
        // Values at the limits.
        {"+" + Repeat("1", 20), Repeat("ő", 70), 0},
        {"ab98", "x", 0},
        {"+3630", Repeat("€", 80), 0},
    };
    // The number is checked before the text: an empty number with an over-long text still gives
    // ErrNoSmsNumber. Digits from other scripts count as no digits, and 21 digits after '+' are
    // too many while 20 pass.
    for (const Case& c : cases) {
        const auto send = [&] { gsm.SendSms(c.number, c.text); };
        if (c.code == 0) {
            // A value that passes every check reaches a module that was never initialised, so 'Not
            // initialized!' is the sign it got through.
            EXPECT_EQ(FailureText(send), "Not initialized!") << c.number << " " << c.text;
        } else {
            EXPECT_EQ(FailureCode(send), c.code) << c.number << " " << c.text;
        }
    }
    EXPECT_NE(FailureText([&] { gsm.SendSms("1", "x"); }).find("no number to send to"), std::string::npos);
    // A 16-digit PIN is refused as a bad parameter before the gammurc is looked for, and the
    // status stays 1; with 15 digits the missing file is the first fault found.
    EXPECT_EQ(FailureCode([&] { gsm.Init("/nonexistent/gammurc", 30, Repeat("1", 16)); }), ErrBadParam);
    EXPECT_EQ(gsm.TakeStatus(), 1);
    EXPECT_EQ(FailureText([&] { gsm.Init("/nonexistent/gammurc", 30, Repeat("1", 15)); }),
              "GAMMU param file not found!");
}

class DummyPhone : public ::testing::Test {
  protected:
    test_support::ScratchLog log_;  // the connect message goes to a log of the test's own
    // Writes a gammurc for the dummy phone, whose device is the path 'phone' in the temporary
    // directory.
    void SetUp() override { gsm_test::WriteDummyGammurc(gammurc_, dir_.Path() + "phone"); }

    TempDirectory dir_;
    // dir_ is declared above, so it is already constructed when its Path() is read here; the
    // member order matters.
    std::string gammurc_ = dir_.Path() + "gammurc";
    GsmModule gsm_;
};

TEST_F(DummyPhone, InitIdentitySmsCentreSendAndClose) {
    gsm_.Init(gammurc_, 5, "");
    EXPECT_TRUE(gsm_.IsConnected());
    EXPECT_EQ(gsm_.DeviceText(), dir_.Path() + "phone");
    EXPECT_EQ(gsm_.ConnectMessage(),
              "GSM gateway connected to server:\n\tcompany: Gammu\n\tmodel: unknown (Dummy).\n");
    EXPECT_EQ(log_.Contents(), "[M] 2009.03.05 00:00:10 - " + gsm_.ConnectMessage());
    EXPECT_TRUE(gsm_.CheckConnection());
    EXPECT_TRUE(gsm_.SendSms("+36 30 123 4567", "Szia, ez egy próba!"));
    EXPECT_EQ(gsm_.TakeStatus(), 1);

    // A second Init on a connected module throws and leaves the existing connection in place.
    EXPECT_EQ(FailureText([&] { gsm_.Init(gammurc_, 5, ""); }),
              "Module initialized, second init not allowed!");
    EXPECT_TRUE(gsm_.IsConnected());

    gsm_.Close();
    EXPECT_FALSE(gsm_.IsConnected());
    EXPECT_EQ(gsm_.DeviceText(), "");
    EXPECT_FALSE(gsm_.CheckConnection());
    EXPECT_EQ(FailureText([&] { gsm_.SendSms("+36301234567", "x"); }), "Not initialized!");
    EXPECT_EQ(gsm_.TakeStatus(), 1);
    // Closed, the module can be initialised again (the connect-gsm command).
    gsm_.Init(gammurc_, 5, "");
    EXPECT_TRUE(gsm_.CheckConnection());
}

TEST_F(DummyPhone, StatusAlreadyThereIsNotReportedAsTimeOutEvenWithTimeOutZero) {
    // The dummy phone reports the send status inside SendSMS itself.
    gsm_.Init(gammurc_, 0, "");
    EXPECT_TRUE(gsm_.SendSms("+36301234567", "azonnal"));
    EXPECT_EQ(gsm_.TakeStatus(), 1);
}

TEST_F(DummyPhone, FailedInitLeavesTheModuleClosedAndRetryable) {
    struct Case {
        std::string config;
        std::string message;
    } cases[] = {
        {"", "GAMMU param file not found!"},
        {"[gammu]\nmodel = dummy\nconnection = nosuchconnection\ndevice = /nonexistent\n",
         "Unknown connection type string. Check config file. Gammu error code: 18."},
    };
    for (const Case& c : cases) {
        const std::string path = dir_.Path() + "bad-gammurc";
        // An empty config means a missing file: the path is removed, so a file written by an
        // earlier case does not remain.
        if (c.config.empty()) {
            std::remove(path.c_str());
        } else {
            gsm_test::WriteFile(path, c.config);
        }
        EXPECT_EQ(FailureText([&] { gsm_.Init(path, 5, ""); }), c.message);
        // Each failed Init leaves the module closed, with no device text and refusing to send.
        EXPECT_FALSE(gsm_.IsConnected());
        EXPECT_EQ(gsm_.DeviceText(), "");
        EXPECT_EQ(FailureText([&] { gsm_.SendSms("+36301234567", "x"); }), "Not initialized!");
    }
    // After both failures the same module still initialises on the good gammurc.
    gsm_.Init(gammurc_, 5, "");
    EXPECT_TRUE(gsm_.IsConnected());
}

class SimulatedModem : public ::testing::Test {
  protected:
    test_support::ScratchLog log_;
    TempDirectory dir_;
    std::string gammurc_ = dir_.Path() + "gammurc";
    GsmModule gsm_;

    void TearDown() override { gsm_.Close(); }
};

TEST_F(SimulatedModem, SubmitsTheNormalisedNumberAndTheExactText) {
    AtModem modem(dir_.Path());
    modem.WriteGammurc(gammurc_);
    gsm_.Init(gammurc_, 5, "");
    EXPECT_EQ(gsm_.DeviceText(), modem.Device());
    EXPECT_NE(gsm_.ConnectMessage().find("company: Nolix Test Modems"), std::string::npos)
        << gsm_.ConnectMessage();
    EXPECT_NE(gsm_.ConnectMessage().find("(SimModem 42)"), std::string::npos) << gsm_.ConnectMessage();

    // The coding follows the characters. The first text's accented letters are all in the GSM
    // alphabet, so it goes as default, while 'ő' and 'ű' in the second force UCS-2. The number is
    // normalised before sending, so '30/123-4567' goes out as '06301234567'.
    struct Case {
        std::string number;
        std::string text;
        std::string sentNumber;
        std::string coding;
    } cases[] = {
        {"30/123-4567", "Szép napot! Ügyfél: Öböl, 100 € & [x] {y} ~|^\\", "06301234567", "default"},
        {"+36 30 123 4567", "Árvíztűrő tükörfúrógép, ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP", "+36301234567", "ucs2"},
        // libGammu sends a "00" prefix as the international number type, which reads back as '+'.
        {"0036301234567", Repeat("ő", 70), "+36301234567", "ucs2"},
        {"+3630", Repeat("Ж", 70), "+3630", "ucs2"},
        {"+3630", Repeat(kCombiningAcute, 35), "+3630", "ucs2"},
        // Surrogate pairs reach the phone as they are: a character beyond U+FFFF takes two units.
        {"+3630", Repeat(kEmoji, 35), "+3630", "ucs2"},
        {"+3630", kWholeGsmAlphabet, "+3630", "default"},
        {"+3630", Repeat("x", 160), "+3630", "default"},
        // 160 septets: every character of the extension table takes two.
        {"+3630", Repeat("€", 80), "+3630", "default"},
        {"+3630", Repeat("x", 144) + "^{}\\[~]|", "+3630", "default"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(gsm_.SendSms(c.number, c.text));
        // Events build up over the session, and the last one belongs to the send just made.
        const auto events = modem.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(JsonField(events.back(), "event"), "sms");
        EXPECT_EQ(JsonField(events.back(), "smsc"), "+36309888000");  // the modem's own, read by GetSMSC
        EXPECT_EQ(JsonField(events.back(), "number"), c.sentNumber);
        EXPECT_EQ(JsonField(events.back(), "coding"), c.coding) << c.text;
        EXPECT_EQ(JsonField(events.back(), "text"), c.text);
    }
    // Exactly one event per case: the connection itself adds none.
    EXPECT_EQ(modem.Events().size(), std::size(cases));
    // What one message cannot carry exactly is refused before anything reaches the modem.
    struct Refusal {
        std::string number;
        std::string text;
        int code;
    } refusals[] = {
        {"+3630", Repeat("€", 80) + "x", ErrSmsTooLong},
        {"+3630", Repeat("ő", 71), ErrSmsTooLong},
        {"+3630", Repeat("Ж", 71), ErrSmsTooLong},
        {"+3630", Repeat(kCombiningAcute, 36), ErrSmsTooLong},
        {"+3630", Repeat(kEmoji, 36), ErrSmsTooLong},
        {"+3630", Repeat("Győr ", 20), ErrSmsTooLong},
        {"+3630", "bad \xff byte", ErrSmsTooLong},
        {"", "x", ErrNoSmsNumber},
        {"1", "x", ErrNoSmsNumber},
    };
    // Each refusal is decided before sending: twenty 'Győr ' make 100 characters, and the 'ő'
    // forces UCS-2, far past 70 units.
    for (const Refusal& r : refusals)
        EXPECT_EQ(FailureCode([&] { gsm_.SendSms(r.number, r.text); }), r.code) << r.number << " " << r.text;
    // The event count is unchanged, so no refused text reached the modem.
    EXPECT_EQ(modem.Events().size(), std::size(cases));
    EXPECT_EQ(gsm_.TakeStatus(), 1);
}

TEST_F(SimulatedModem, EntersThePinWhenTheSimAsksForIt) {
    AtModem modem(dir_.Path(), {"--pin", "4321"});
    modem.WriteGammurc(gammurc_);
    // The SIM asks for 4321 and the module is given it, so exactly one pin event records the code
    // entered.
    gsm_.Init(gammurc_, 5, "4321");
    EXPECT_TRUE(gsm_.IsConnected());
    const auto events = modem.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(JsonField(events[0], "event"), "pin");
    EXPECT_EQ(JsonField(events[0], "code"), "4321");
}

TEST_F(SimulatedModem, PinMissingOrRefused) {
    struct Case {
        const char* pin;
        const char* message;
        std::size_t pinEntries;
    } cases[] = {
        {"", "Cannot initialize GSM gateway: Need PIN code.\n", 0},
        {"1111", "Cannot initialize GSM gateway: Bad PIN code.\n", 1},
    };
    // Without a PIN nothing is entered, and a wrong one is entered once and refused; either way
    // Init fails and leaves the module closed for the next case.
    for (const Case& c : cases) {
        AtModem modem(dir_.Path(), {"--pin", "4321"});
        modem.WriteGammurc(gammurc_);
        EXPECT_EQ(FailureText([&] { gsm_.Init(gammurc_, 5, c.pin); }), c.message);
        EXPECT_FALSE(gsm_.IsConnected());
        EXPECT_EQ(gsm_.DeviceText(), "");
        EXPECT_EQ(modem.Events().size(), c.pinEntries) << c.pin;
    }
}

TEST_F(SimulatedModem, SecurityStatesTheModuleCannotHandle) {
    struct Case {
        const char* simState;
        const char* message;  // "<none>": Init succeeds without a PIN
    } cases[] = {
        {"SIM PUK", "ERROR: phone requires not supported security code type (PUK code).\n"},
        {"SIM PIN2", "ERROR: phone requires not supported security code type (PIN2 code).\n"},
        {"SIM PUK2", "ERROR: phone requires not supported security code type (PUK2 code)\n"},
        {"PH-SIM PIN", "<none>"},
        {"ERROR", "<none>"},  // the phone does not tell: nothing to enter
    };
    // PUK and PIN2-type requests end Init with an error and no code entered, while 'PH-SIM PIN'
    // and 'ERROR' let Init through without entering the PIN given. The Close before the next case
    // is needed because a connected module refuses a second Init.
    for (const Case& c : cases) {
        AtModem modem(dir_.Path(), {"--sim-state", c.simState});
        modem.WriteGammurc(gammurc_);
        EXPECT_EQ(FailureText([&] { gsm_.Init(gammurc_, 5, "1234"); }), c.message) << c.simState;
        EXPECT_EQ(gsm_.IsConnected(), std::string(c.message) == "<none>") << c.simState;
        EXPECT_TRUE(modem.Events().empty()) << c.simState;  // no PIN was entered
        gsm_.Close();
    }
}

TEST_F(SimulatedModem, CmsErrorAfterThePduIsADeliveryError) {
    // A CMS error after the PDU comes back as a delivery error carrying its code, and the status
    // reads 27 once before returning to 1.
    AtModem modem(dir_.Path(), {"--after-pdu", "cms-error:331"});
    modem.WriteGammurc(gammurc_);
    gsm_.Init(gammurc_, 5, "");
    EXPECT_EQ(FailureText([&] { gsm_.SendSms("+36301234567", "x"); }),
              "GSM delivery error code: 331. (No network service)");
    EXPECT_EQ(gsm_.TakeStatus(), 27);
    EXPECT_EQ(gsm_.TakeStatus(), 1);
}

// The wait for the send status goes on second after second up to the time-out: a phone that answers
// after a few seconds has sent the message.
TEST_F(SimulatedModem, StatusAfterSomeSecondsIsWaitedFor) {
    // The status arrives 2.5 seconds after the PDU, inside the 6-second time-out, so the send
    // succeeds and the modem records one SMS.
    AtModem modem(dir_.Path(), {"--after-pdu", "delay:2.5"});
    modem.WriteGammurc(gammurc_);
    gsm_.Init(gammurc_, 6, "");
    EXPECT_EQ(FailureText([&] { gsm_.SendSms("+36301234567", "x"); }), "<none>");
    EXPECT_EQ(modem.Events().size(), 1u);
}

TEST_F(SimulatedModem, SilenceAfterThePduIsATimeOut) {
    AtModem modem(dir_.Path(), {"--after-pdu", "silence"});
    modem.WriteGammurc(gammurc_);
    // With a 1-second time-out and no answer, the send fails with libGammu error 14, which also
    // becomes the status; the PDU was still delivered, hence one event.
    gsm_.Init(gammurc_, 1, "");
    const std::string message = FailureText([&] { gsm_.SendSms("+36301234567", "x"); });
    EXPECT_NE(message.find(" Gammu error code: 14."), std::string::npos) << message;
    EXPECT_EQ(gsm_.TakeStatus(), 14);
    EXPECT_EQ(modem.Events().size(), 1u);
}

TEST_F(SimulatedModem, ClosedDeviceMakesCheckConnectionFalse) {
    AtModem modem(dir_.Path());
    modem.WriteGammurc(gammurc_);
    gsm_.Init(gammurc_, 5, "");
    EXPECT_TRUE(gsm_.CheckConnection());
    // Once the modem is killed, the next CheckConnection fails and closes the module, which clears
    // its device text.
    modem.Kill();
    EXPECT_FALSE(gsm_.CheckConnection());
    EXPECT_FALSE(gsm_.IsConnected());
    EXPECT_EQ(gsm_.DeviceText(), "");
}

}  // namespace
