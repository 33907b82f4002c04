// The parameter-file reader on arbitrary nolix.xml bytes, in a program directory that holds the
// shipped schema (vkgateway.xsd) and no libGammu configuration. A schema address that an input names is
// fetched within a second (the shortened fetch limit), well inside libFuzzer's time-out per input.
//
// Property checked beyond the sanitizers: a file the reader takes leaves only values the service can
// use (its own fallbacks for the rest): a session time-out of 500..30000 ms, ports from 1 on, an SMS
// send time-out of at most 300 s, a PIN the phone can take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "gateway/GsmModule.h"
#include "gateway/ParamFile.h"
#include "gateway/SchemaFetch.h"
#include "gateway/ServiceSettings.h"

namespace {

void CheckSettings() {
    const ServerSettings& server = GlobalServerSettings();
    const SmtpSettings& smtp = GlobalSmtpSettings();
    FUZZ_CHECK(server.sessionTimeoutMs >= 500 && server.sessionTimeoutMs <= 30000,
               "session time-out out of range: " + std::to_string(server.sessionTimeoutMs));
    FUZZ_CHECK(server.listenPort != 0, "listen port 0");
    FUZZ_CHECK(smtp.port != 0, "SMTP port 0");
    FUZZ_CHECK(server.smsSendTimeoutSeconds <= 300,
               "SMS send time-out over 300 s: " + std::to_string(server.smsSendTimeoutSeconds));
    FUZZ_CHECK(server.pin.size() <= kMaxPinCharacters, "PIN longer than the phone takes: " + server.pin);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::UseScratchProgramDirectory();
    setenv(kSchemaFetchLimitVariable, "1000", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::ResetSettings();
    fuzz_support::WriteScratchFile(kParamFileName,
                                   std::string_view(reinterpret_cast<const char*>(data), size));
    bool read = true;
    try {
        ReadParamFile();
    } catch (...) {
        read = false;  // the service does not start; the reason is in the log
    }
    if (read)
        CheckSettings();
    fuzz_support::ClearLog();
    return 0;
}
