// SmtpMailer::GetHostAddresses: the MX lookup over UDP, asking the configured server.
#include <climits>
#include <random>

#include "platform/SockLayer.h"
#include "smtp/DnsMx.h"
#include "smtp/SmtpDeadline.h"
#include "smtp/SmtpMailer.h"

namespace {

enum class Answer { Received, Unanswered, Failed };

// A random query identifier, so a reply forged without seeing the query is unlikely to match it.
uint16_t NewQueryId() {
    std::random_device random;
    return static_cast<uint16_t>(random());
}

// Waits up to waitMs for the reply to our query; datagrams that are not ours are passed over.
Answer ReceiveReply(const platform::SockHandle& sock, uint16_t id, int waitMs,
                    std::vector<std::string>& names) {
    const SmtpDeadline until(waitMs);
    for (;;) {
        int left = until.Limit(INT_MAX);
        if (left <= 0)
            return Answer::Unanswered;
        char buffer[dns_mx::kMaxUdpMessageBytes];
        size_t received = 0;
        platform::SockStatus got = platform::SockRecv(sock, buffer, sizeof buffer, received, left);
        if (got == platform::SockStatus::TimedOut)
            return Answer::Unanswered;
        if (got != platform::SockStatus::Ok)
            return Answer::Failed;
        int rcode = 0;
        switch (dns_mx::ParseMxReply(std::string_view(buffer, received), id, names, rcode)) {
            case dns_mx::ReplyStatus::Ok:
                return Answer::Received;
            case dns_mx::ReplyStatus::NotOurs:
                continue;
            default:
                return Answer::Failed;
        }
    }
}

}  // namespace

bool SmtpMailer::GetHostAddresses(std::vector<SmtpHostEntry>& hosts) const {
    return LookUpExchangers(hosts, SmtpDeadline(timeouts_.wholeMailMs));
}

bool SmtpMailer::LookUpExchangers(std::vector<SmtpHostEntry>& hosts, const SmtpDeadline& deadline) const {
    hosts.clear();
    std::string query;
    uint16_t id = NewQueryId();
    if (!dns_mx::BuildMxQuery(mxDomain_, id, query))
        return false;

    SmtpHostEntry dnsServer(server_, platform::NetworkPort(dnsPort_));
    if (!dnsServer.IsValid() && !platform::ResolveIpv4(server_, dnsServer.Host())) {
        // No name server to ask: deliver straight to the domain's own address.
        SmtpHostEntry domainHost(mxDomain_, port_);
        if (!domainHost.IsValid() && !platform::ResolveIpv4(mxDomain_, domainHost.Host()))
            return false;
        hosts.push_back(domainHost);
        return true;
    }

    platform::SockHandle sock;
    if (!platform::SockCreate(sock, platform::SockType::Datagram))
        return false;
    if (platform::SockConnect(sock, dnsServer.Host(), dnsServer.Port(),
                              deadline.Limit(timeouts_.connectMs)) != platform::SockStatus::Ok) {
        return false;
    }
    std::vector<std::string> names;
    Answer answer = Answer::Unanswered;
    for (int attempt = 0; attempt < timeouts_.dnsTries && answer == Answer::Unanswered && !deadline.Passed();
         ++attempt) {
        if (platform::SockSendAll(sock, query.data(), query.size(), deadline.Limit(timeouts_.dnsReplyMs)) !=
            platform::SockStatus::Ok) {
            return false;
        }
        answer = ReceiveReply(sock, id, deadline.Limit(timeouts_.dnsReplyMs), names);
    }
    sock.Reset();
    if (answer != Answer::Received)
        return false;

    for (const std::string& name : names) {
        uint32_t address = 0;
        if (!platform::ResolveIpv4(name, address))
            continue;  // an exchanger without an address is passed over
        SmtpHostEntry exchanger(std::string(), port_);
        exchanger.Host() = address;
        hosts.push_back(exchanger);
    }
    return true;
}
