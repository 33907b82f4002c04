// The gateway's result codes and the exception that carries them.
//
// Inside the gateway (and the desktop tools) a result code travels in a thrown NolixExcept; at the
// boundaries it becomes the number in a packet's result word or a client library's return value.
//
//     throw NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector(errorText));
#pragma once

#include <cstdint>
#include <string>

#include "utils/VekExcept.h"

enum GtwError : int32_t {
    GtwSuccess = 0,
    ErrUnknown = 11000,
    ErrXmlInit = 11001,
    ErrUnknownDocType = 11002,
    ErrUnhandled = 11003,
    ErrDomNotSupported = 11004,
    ErrNoMemory = 11005,
    ErrXmlParse = 11006,
    ErrDomParse = 11007,
    ErrNotConnected = 11008,
    ErrBadDataSize = 11009,
    ErrNotSupported = 11010,
    ErrTimeout = 11011,
    ErrBadSessionId = 11012,
    ErrBadParam = 11013,
    ErrMailNotSent = 11014,
    ErrSmsNotSent = 11015,
    ErrStdException = 11016,
    ErrBadSender = 11017,
    ErrBadRecipient = 11018,
    ErrNoSubject = 11019,
    ErrNoMailText = 11020,
    ErrNoSmsNumber = 11021,
    ErrSmsTooLong = 11022,
    ErrSmscNoAnswer = 11023,
};

// The answer to a request that named a session id other than the connection's own.
constexpr uint32_t kWrongSessionResult = 0xFFFFFFFFu;

// The Hungarian text of a result code; "Ismeretlen hibakód." outside 11000..11023.
const char* GtwErrorText(int32_t code) noexcept;

class NolixExcept : public VekExceptBaseArg {
  public:
    NolixExcept(int code, const SourceLocation& location, const StrVector& args = StrVector());
    NolixExcept(const NolixExcept&) = default;
    ~NolixExcept() override = default;

    // Gateway codes are never severe: they describe one request, not the program's health.
    bool IsSevere() const override { return false; }
    const char* GetCodeText() const override;

  private:
    mutable std::string codeText_;
};
