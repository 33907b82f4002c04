// libnolixc: the client library through which programs talk to the nolix gateway.
//
// A caller creates a client object, connects it to a gateway, sends requests one at a time, then
// closes and releases it:
//
//     #include <nolixc/nolixc.h>                          // C (C99 and later) or C++
//
//     int32_t client = 0;
//     if (NolixGetObject(&client) == NOLIX_OK) {
//         int32_t result = NolixConnect(client, "127.0.0.1");  // or "host:port"; default port 39422
//         if (result == NOLIX_OK) {
//             const char* port = NULL;
//             result = NolixGetParam(client, "gtw_port", &port);
//             if (result == NOLIX_OK) printf("%s\n", port);
//             NolixClose(client);
//         }
//         if (result == NOLIX_ERR_NOT_CONNECTED) fprintf(stderr, "no gateway answered\n");
//         NolixReleaseObject(client);
//     }
//
// Every export returns NOLIX_OK (0) on success or a gateway result code (11000..11023, defined below
// under the names of the README's result-code table: ErrNotConnected is NOLIX_ERR_NOT_CONNECTED):
//   NOLIX_ERR_NOT_CONNECTED (11008)  not connected (no I/O is attempted), or the connection was lost,
//          the gateway closed it, or no answer came in time; the object is then unconnected and may
//          connect again.
//   NOLIX_ERR_BAD_DATA_SIZE (11009)  the gateway's answer was malformed (wrong command, inconsistent
//          lengths, too large); the connection is dropped, since the stream can no longer be trusted.
//   NOLIX_ERR_BAD_SESSION_ID (11012)  the gateway did not recognise this object's session id; the
//          connection stays usable.
//   NOLIX_ERR_BAD_PARAM (11013)  a bad argument: unknown handle, null pointer, malformed "host:port", a
//          text that cannot be written into a request document (control characters), an attachment
//          path that is not a readable regular file, or a request larger than the gateway takes (its
//          document and final NUL over 8 MiB less the 28-byte header); nothing is sent then and the
//          connection stays usable.
//   NOLIX_ERR_NO_MEMORY (11005), NOLIX_ERR_UNHANDLED (11003)  the library could not allocate memory,
//          or failed unexpectedly.
//   other  the result word of the gateway's answer (e.g. NOLIX_ERR_NOT_SUPPORTED for an unknown
//          parameter key).
//
// Handles are positive int32 values; 0 is never a handle. Any thread may call any export, also on one
// object from several threads at once: calls on one object are serialised. A text handed back by
// NolixGetParam belongs to the object and to the calling thread: it stays valid until the same thread
// calls the library again with that handle, or the handle is released. Another thread's calls on the
// same handle do not touch it.
//
// At exit: a program may end (return from main, call exit) while other threads are inside calls. The
// library's own state is never torn down, so those calls never touch freed memory; they simply end
// with the process, and the gateway sees their connections close. Objects not released are not
// closed first: a request under way at exit may or may not have reached the gateway. A program that
// unloads the library (dlclose) releases its objects first: objects left then are neither closed nor
// freed.
//
// After fork: the child may use only handles it created itself. Creating and releasing objects works
// in the child; a handle created before the fork shares its connection with the parent, and one that
// another thread was using at the moment of the fork stays locked for ever in the child (a call on it
// never returns).
//
// Time-outs: a connection attempt to each address of the host gives up after 10 seconds. Each
// exchange is bounded as a whole, from the request's first byte to the answer's last however slowly
// the bytes come: the hello exchange, parameter queries and control commands take up to 40 seconds;
// mail and SMS requests up to 16 minutes, a minute longer than the gateway may work on one request (a
// mail at most 15 minutes; an SMS at most 10 s for the phone, the SMS send time-out of at most 300 s
// and a minute for the phone's commands).
#ifndef NOLIXC_NOLIXC_H
#define NOLIXC_NOLIXC_H

#include <stdint.h>

#define NOLIXC_EXPORT __attribute__((visibility("default")))

// The result codes; the README's result-code table says what each means and what to do.
#define NOLIX_OK 0
#define NOLIX_ERR_UNKNOWN 11000
#define NOLIX_ERR_XML_INIT 11001
#define NOLIX_ERR_UNKNOWN_DOC_TYPE 11002
#define NOLIX_ERR_UNHANDLED 11003
#define NOLIX_ERR_DOM_NOT_SUPPORTED 11004
#define NOLIX_ERR_NO_MEMORY 11005
#define NOLIX_ERR_XML_PARSE 11006
#define NOLIX_ERR_DOM_PARSE 11007
#define NOLIX_ERR_NOT_CONNECTED 11008
#define NOLIX_ERR_BAD_DATA_SIZE 11009
#define NOLIX_ERR_NOT_SUPPORTED 11010
#define NOLIX_ERR_TIMEOUT 11011
#define NOLIX_ERR_BAD_SESSION_ID 11012
#define NOLIX_ERR_BAD_PARAM 11013
#define NOLIX_ERR_MAIL_NOT_SENT 11014
#define NOLIX_ERR_SMS_NOT_SENT 11015
#define NOLIX_ERR_STD_EXCEPTION 11016
#define NOLIX_ERR_BAD_SENDER 11017
#define NOLIX_ERR_BAD_RECIPIENT 11018
#define NOLIX_ERR_NO_SUBJECT 11019
#define NOLIX_ERR_NO_MAIL_TEXT 11020
#define NOLIX_ERR_NO_SMS_NUMBER 11021
#define NOLIX_ERR_SMS_TOO_LONG 11022
#define NOLIX_ERR_SMSC_NO_ANSWER 11023

#ifdef __cplusplus
extern "C" {
#endif

// Creates a client object and writes its handle to *handle.
NOLIXC_EXPORT int32_t NolixGetObject(int32_t* handle);
// Frees the client object, dropping its connection without a close request.
NOLIXC_EXPORT int32_t NolixReleaseObject(int32_t handle);
// Connects to "host" or "host:port" ("[v6-address]:port" for IPv6 literals) and opens a session
// (hello). An object that was connected is closed first.
NOLIXC_EXPORT int32_t NolixConnect(int32_t handle, const char* host);
// Ends the session (close request) and the connection. 11008 when it was not connected.
NOLIXC_EXPORT int32_t NolixClose(int32_t handle);
// Sends one SMS: the recipient number and the message text (UTF-8).
NOLIXC_EXPORT int32_t NolixSms(int32_t handle, const char* number, const char* text);
// Sends the caller's own SMS request document unchanged.
NOLIXC_EXPORT int32_t NolixSmsX(int32_t handle, const char* document);
// Sends one e-mail. cc and bcc are address lists separated by ';' or ','; html, cc, bcc and
// attachmentPath may be null or empty. The attachment file is read and sent base64-encoded under its
// file name (an empty file as an empty attachment). A path that is not a regular file, or a file that
// cannot be read whole, gives 11013 before anything is sent.
NOLIXC_EXPORT int32_t NolixMail(int32_t handle, const char* to, const char* from, const char* subject,
                                const char* body, const char* html, const char* cc, const char* bcc,
                                const char* attachmentPath);
// Sends the caller's own mail request document unchanged.
NOLIXC_EXPORT int32_t NolixMailX(int32_t handle, const char* document);
// Reads one gateway parameter by key; *value points to the text (see above).
NOLIXC_EXPORT int32_t NolixGetParam(int32_t handle, const char* key, const char** value);
// Asks the gateway to change a parameter (the gateway refuses every key with 11010).
NOLIXC_EXPORT int32_t NolixSetParam(int32_t handle, const char* key, const char* value);
// Sends one control command text, e.g. "connect-gsm".
NOLIXC_EXPORT int32_t NolixCtrlGateway(int32_t handle, const char* command);

#ifdef __cplusplus
}
#endif

#endif
