// nolix_send: sends one SMS or one e-mail through a running nolix gateway with libnolixc, and prints
// the gateway's result code (0 = sent).
//
//     nolix_send 127.0.0.1:39422 sms +36301234567 "Szia!"
//     nolix_send 127.0.0.1:39422 mail to@example.org from@example.org "Subject" "Body text"
//
// Exit code: 0 when the gateway answered 0, 1 for any other result, 2 for a bad command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "nolixc/nolixc.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: nolix_send <host[:port]> sms <number> <text>\n"
                 "       nolix_send <host[:port]> mail <to> <from> <subject> <body>\n");
    return 2;
}

// Connects, sends, closes; the first non-zero result on the way, or the send's result.
int32_t Send(const char* host, int argc, char** argv) {
    int32_t client = 0;
    int32_t result = NolixGetObject(&client);
    if (result != 0) {
        return result;
    }
    result = NolixConnect(client, host);
    if (result == 0) {
        if (std::strcmp(argv[2], "sms") == 0) {
            result = NolixSms(client, argv[3], argv[4]);
        } else {
            result =
                NolixMail(client, argv[3], argv[4], argv[5], argv[6], nullptr, nullptr, nullptr, nullptr);
        }
        NolixClose(client);
    }
    NolixReleaseObject(client);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const bool sms = argc == 5 && std::strcmp(argv[2], "sms") == 0;
    const bool mail = argc == 7 && std::strcmp(argv[2], "mail") == 0;
    if (!sms && !mail) {
        return Usage();
    }
    const int32_t result = Send(argv[1], argc, argv);
    std::printf("%s result: %d\n", sms ? "SMS" : "e-mail", result);
    return result == 0 ? 0 : 1;
}
