#include "gateway/ServiceSettings.h"

// Function-local records: they are ready whenever another static initialiser first asks for them.
ServerSettings& GlobalServerSettings() {
    static ServerSettings settings;
    return settings;
}

SmtpSettings& GlobalSmtpSettings() {
    static SmtpSettings settings;
    return settings;
}

void ResetGlobalSettings() {
    GlobalServerSettings() = ServerSettings();
    GlobalSmtpSettings() = SmtpSettings();
}
