// How long the gateway may take over one mail or SMS request, and so how long a client waits for
// the answer. Header only: the client library (libnolixc) derives its answer time-out from it.
//
// A mail request: the mailer bounds its whole transaction (SmtpTimeouts::kWholeMailMs); the gateway
// checks at compile time that this bound stays within kMailRequestMs.
// An SMS request: the wait for the GSM lock, the libGammu commands that submit the message (each
// bounded by libGammu's own reply time-out; kGsmCommandsMs allows for them), and the wait for the
// phone's send status, at most the largest SMS send time-out the parameter file may set.
#pragma once

#include <algorithm>
#include <cstdint>

namespace request_bounds {

// How long a session waits for the GSM lock before it answers 11011.
constexpr uint32_t kGsmLockWaitMs = 10'000;
// The largest SMS send time-out, in seconds: what -xmlgen accepts as gsmtm: and what the reader
// uses of a larger stored value.
constexpr int32_t kMaxSmsSendTimeoutSeconds = 300;
// The SMS centre query and the submission itself, under libGammu's reply time-outs.
constexpr int64_t kGsmCommandsMs = 60'000;

constexpr int64_t kSmsRequestMs = kGsmLockWaitMs + int64_t{kMaxSmsSendTimeoutSeconds} * 1000 + kGsmCommandsMs;
constexpr int64_t kMailRequestMs = 15 * 60'000;
// The longest the gateway works on one mail or SMS request.
constexpr int64_t kLongestRequestMs = std::max(kSmsRequestMs, kMailRequestMs);

}  // namespace request_bounds
