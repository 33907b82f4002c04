/*
 * Maps the service manager's Windows error numbers to their Windows message text, for printing
 * beside the number. Each constant from ScmCodes.h has its own case. Any other number, including
 * the errno values below 1000, gets null, so a caller can fall back to the system's text.
 */
#include "platform/scm/ScmCodes.h"

namespace scm {

const char* ScmErrorText(uint32_t errorNumber) noexcept {
    switch (errorNumber) {
        case ERROR_INVALID_SERVICE_CONTROL:
            return "The requested control is not valid for this service.";
        case ERROR_SERVICE_REQUEST_TIMEOUT:
            return "The service did not respond to the start or control request in a timely fashion.";
        case ERROR_SERVICE_ALREADY_RUNNING:
            return "An instance of the service is already running.";
        case ERROR_SERVICE_DOES_NOT_EXIST:
            return "The specified service does not exist as an installed service.";
        case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
            return "The service cannot accept control messages at this time.";
        case ERROR_SERVICE_NOT_ACTIVE:
            return "The service has not been started.";
        case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT:
            return "The service process could not connect to the service controller.";
        case ERROR_SERVICE_SPECIFIC_ERROR:
            return "The service has returned a service-specific error code.";
        case ERROR_PROCESS_ABORTED:
            return "The process terminated unexpectedly.";
        case ERROR_SERVICE_MARKED_FOR_DELETE:
            return "The specified service has been marked for deletion.";
        case ERROR_SERVICE_EXISTS:
            return "The specified service already exists.";
        case ERROR_SERVICE_NOT_IN_EXE:
            return "The executable program that this service is configured to run in does not implement "
                   "the service.";
        case ERROR_FILE_CORRUPT:
            return "The file or directory is corrupted and unreadable.";
        // A null return tells the caller this is not a service-manager number.
        default:
            return nullptr;
    }
}

}  // namespace scm
