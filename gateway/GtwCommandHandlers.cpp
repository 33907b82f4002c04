// The session's handlers for the gateway's real work: mail, SMS and reconnecting the GSM phone.
//
// Each handler answers its packet in every case: it returns 0 and puts the outcome into the packet's
// result word. Mail and SMS are not served yet and answer 11010 ("not supported"); their request data
// goes back unchanged as the answer's data.
#include <exception>

#include "gateway/GsmModule.h"
#include "gateway/GtwSession.h"
#include "gateway/Log.h"
#include "gateway/NolixExcept.h"

int32_t GtwSession::SendMail(GtwPacket& packet) {
    packet.result = ErrNotSupported;
    return 0;
}

int32_t GtwSession::SendSms(GtwPacket& packet) {
    packet.result = ErrNotSupported;
    return 0;
}

int32_t GtwSession::ConnectGsm(GtwPacket& packet) {
    if (!Gsm() || MutexWait(GsmMutex(), kGsmMutexWaitMs) != 0) {
        packet.result = ErrTimeout;
        return 0;
    }
    const ServerSettings& server = GlobalServerSettings();
    try {
        Gsm()->Close();
        Gsm()->Init(server.baseDirectory + "gammurc", server.smsSendTimeoutSeconds, server.pin);
        packet.result = 0;
    } catch (const std::exception& e) {
        LogWrite(kLogError, std::string(e.what()) + "\n");
        packet.result = ErrStdException;
    } catch (...) {
        LogWrite(kLogError, std::string(GtwErrorText(ErrUnhandled)) + "\n");
        packet.result = ErrUnhandled;
    }
    MutexRelease(GsmMutex());
    return 0;
}
