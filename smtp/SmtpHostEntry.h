// One server address of the mail client: an IPv4 socket address and whether it came from a dotted text.
//
//     SmtpHostEntry relay("192.0.2.25", htons(25), 2);   // IsValid(): a dotted address, used as it is
//
// A value type; nothing throws. The texts it is built from may come from requests (relay names) and
// DNS replies; a text that is not a dotted IPv4 address leaves the address 0 until the caller
// resolves the name and stores the result through Host().
#pragma once

#include <cstdint>
#include <string>

class SmtpHostEntry {
  public:
    static constexpr uint16_t kFamilyIpv4 = 2;

    SmtpHostEntry() = default;
    // port is in network byte order; family is stored as given (the client only builds IPv4 entries).
    SmtpHostEntry(const std::string& text, uint16_t port, uint16_t family = kFamilyIpv4);

    // True when the entry was built from a dotted IPv4 address.
    bool IsValid() const noexcept { return dotted_; }
    // The IPv4 address, network byte order.
    uint32_t& Host() noexcept { return address_; }
    uint32_t Host() const noexcept { return address_; }
    uint16_t Port() const noexcept { return port_; }
    uint16_t Family() const noexcept { return family_; }
    void Clear() noexcept { address_ = 0; }

  private:
    uint16_t family_ = kFamilyIpv4;
    uint16_t port_ = 0;
    uint32_t address_ = 0;
    bool dotted_ = false;
};
