/* A client of libnolixc written in C: sends one SMS and one e-mail and prints both result codes.
 *
 *     send_one HOST:PORT NUMBER TO FROM
 *
 * Exit code: 0 when both results are NOLIX_OK, 1 otherwise, 2 for a bad command line. */
#include <stdio.h>

#include <nolixc/nolixc.h>

static int32_t SendBoth(int32_t client, char** argv) {
    int32_t sms = NolixSms(client, argv[2], "Hello from C");
    int32_t mail =
        NolixMail(client, argv[3], argv[4], "From C", "Sent by a C program.", NULL, NULL, NULL, NULL);
    printf("sms %d\nmail %d\n", (int)sms, (int)mail);
    return sms != NOLIX_OK ? sms : mail;
}

int main(int argc, char** argv) {
    int32_t client = 0;
    int32_t result;
    if (argc != 5) {
        fprintf(stderr, "usage: send_one HOST:PORT NUMBER TO FROM\n");
        return 2;
    }
    result = NolixGetObject(&client);
    if (result == NOLIX_OK) {
        result = NolixConnect(client, argv[1]);
        if (result == NOLIX_OK) {
            result = SendBoth(client, argv);
            NolixClose(client);
        } else {
            printf("connect %d\n", (int)result);
        }
        NolixReleaseObject(client);
    }
    return result == NOLIX_OK ? 0 : 1;
}
