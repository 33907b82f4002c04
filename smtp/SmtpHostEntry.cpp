/*
 * Builds an entry from a text: only a dotted IPv4 text sets the address, any other leaves it 0 for
 * the caller to resolve.
 */
#include "smtp/SmtpHostEntry.h"

#include "platform/SockLayer.h"

SmtpHostEntry::SmtpHostEntry(const std::string& text, uint16_t port, uint16_t family)
    : family_(family), port_(port) {
    dotted_ = platform::ParseDottedIpv4(text, address_);
    if (!dotted_)
        address_ = 0;
}
