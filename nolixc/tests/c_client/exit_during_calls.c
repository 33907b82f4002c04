/* A C program that returns from main while its threads are inside libnolixc's calls: eight threads
 * loop over creating an object, connecting it, reading a parameter and releasing it, and main returns
 * as soon as every thread has finished one such round, while they go on.
 *
 *     exit_during_calls HOST:PORT
 *
 * Exit code: 0 when every thread's first round succeeded, 1 otherwise, 2 for a bad command line. A
 * library that tears its state down at exit under the running calls makes it die by a signal. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdio.h>

#include <nolixc/nolixc.h>

enum { kThreads = 8 };

static const char* gateway;
static pthread_mutex_t roundsLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t roundDone = PTHREAD_COND_INITIALIZER;
static int firstRoundsDone = 0;
static int firstRoundsFailed = 0;

static int32_t OneRound(void) {
    int32_t client = 0;
    const char* port = NULL;
    int32_t result = NolixGetObject(&client);
    if (result != NOLIX_OK)
        return result;
    result = NolixConnect(client, gateway);
    if (result == NOLIX_OK)
        result = NolixGetParam(client, "gtw_port", &port);
    NolixReleaseObject(client);
    return result;
}

static void ReportFirstRound(int32_t result) {
    pthread_mutex_lock(&roundsLock);
    ++firstRoundsDone;
    if (result != NOLIX_OK)
        ++firstRoundsFailed;
    pthread_cond_signal(&roundDone);
    pthread_mutex_unlock(&roundsLock);
}

static void* CallUntilTheProcessEnds(void* unused) {
    (void)unused;
    ReportFirstRound(OneRound());
    for (;;)
        OneRound();
    return NULL;
}

int main(int argc, char** argv) {
    pthread_t thread;
    int i;
    int failed;
    if (argc != 2) {
        fprintf(stderr, "usage: exit_during_calls HOST:PORT\n");
        return 2;
    }
    gateway = argv[1];
    for (i = 0; i < kThreads; ++i) {
        if (pthread_create(&thread, NULL, CallUntilTheProcessEnds, NULL) != 0)
            return 1;
    }
    pthread_mutex_lock(&roundsLock);
    while (firstRoundsDone < kThreads)
        pthread_cond_wait(&roundDone, &roundsLock);
    failed = firstRoundsFailed;
    pthread_mutex_unlock(&roundsLock);
    /* The threads are still calling the library while main returns and the process exits. */
    return failed == 0 ? 0 : 1;
}
