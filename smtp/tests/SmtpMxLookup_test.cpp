// The MX lookup end to end: dnsmasq on 127.0.0.1:53 serving the test domain's exchangers (both served
// by aiosmtpd), and a scripted UDP responder for the replies dnsmasq would never give.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DnsReplies.h"
#include "ScriptedPeers.h"
#include "platform/SockLayer.h"
#include "platform/SysError.h"
#include "smtp/SmtpMailer.h"
#include "tests/support/TestProcess.h"

namespace {

using namespace dns_test;
using test_support::TempDir;
using test_support::TestProcess;

const char* kDomain = "mxteszt.test";

// Whether UDP port 53 of 127.0.0.1 is free for our dnsmasq.
std::string Port53Problem() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The probe socket is closed before returning, so the port stays free for dnsmasq; a failed
    // bind carries errno's text into the message the assertion prints.
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    std::string problem =
        rc == 0 ? "" : "cannot bind 127.0.0.1:53 (" + platform::SystemErrorText(errno) + ")";
    close(fd);
    return problem;
}

class Dnsmasq {
  public:
    explicit Dnsmasq(const std::vector<std::string>& mxHosts) {
        // dnsmasq answers only from these flags: no upstream servers, no hosts file, no config
        // file. It stays in the foreground so TestProcess can stop and reap it.
        std::vector<std::string> argv = {"/usr/sbin/dnsmasq",
                                         "--no-daemon",
                                         "--no-resolv",
                                         "--no-hosts",
                                         "--listen-address=127.0.0.1",
                                         "--bind-interfaces",
                                         "--port=53",
                                         "--conf-file=/dev/null",
                                         "--pid-file=",
                                         "--log-facility=-"};
        for (const auto& mx : mxHosts)
            argv.push_back("--mx-host=" + mx);
        // stderr is merged into the stdout pipe because --log-facility=- sends dnsmasq's log to
        // stderr. The startup line awaited below is read from there.
        process_ = std::make_unique<TestProcess>(argv, true);
        // Blocks until dnsmasq logs its start. Queries sent before then would go unanswered.
        process_->WaitForLineContaining("]: started, version");
    }

  private:
    std::unique_ptr<TestProcess> process_;
};

class Spool {
  public:
    std::string Path() const { return dir_.Path(); }
    int Count() const {
        int n = 0;
        // Counts spooled messages 1.eml, 2.eml, … up to the first gap. The total is therefore only
        // right while the fixture numbers files without holes.
        while (std::filesystem::exists(dir_.File(std::to_string(n + 1) + ".eml")))
            ++n;
        return n;
    }

  private:
    TempDir dir_;
};

// aiosmtpd on one loopback address; port 0 picks a free one.
std::unique_ptr<TestProcess> StartSmtp(const std::string& host, int port, const Spool& spool, int& chosen) {
    auto p = std::make_unique<TestProcess>(
        std::vector<std::string>{"/usr/bin/python3", NOLIX_FIXTURE_DIR "/smtp_server.py", "--host", host,
                                 "--port", std::to_string(port), "--spool", spool.Path()});
    // With port 0 the fixture picks a free port; the number comes back on its READY line.
    chosen = p->WaitReadyPort();
    return p;
}

SmtpTimeouts TestTimeouts() {
    SmtpTimeouts t;
    t.connectMs = 2000;
    t.replyMs = 10000;
    t.dataEndMs = 10000;
    // A short DNS wait keeps the silent-responder case quick; it sends two queries before giving
    // up.
    t.dnsReplyMs = 300;
    return t;
}

SmtpMailer MxMailer(const std::string& dnsServer, uint16_t smtpPort, const std::string& to) {
    // The final true turns on MX lookup, so dnsServer is queried for the recipient's domain
    // instead of being used as the relay.
    SmtpMailer mailer(to, "from@pelda.hu", "MX", "body", dnsServer, platform::NetworkPort(smtpPort), true);
    mailer.SetTimeouts(TestTimeouts());
    return mailer;
}

TEST(SmtpMxLookup, DnsmasqExchangersAreTriedInTurn) {
    std::string problem = Port53Problem();
    ASSERT_TRUE(problem.empty()) << "the MX test needs UDP port 53 on 127.0.0.1 for dnsmasq: " << problem;
    // The exchangers' names are dotted addresses, so the system resolver finds them without any DNS.
    Dnsmasq dns({std::string(kDomain) + ",127.0.0.2,10", std::string(kDomain) + ",127.0.0.3,20"});
    Spool first, second;
    int port = 0, samePort = 0;
    // The second server must share this port, because the mailer gives every exchanger the one
    // SMTP port (checked below).
    auto smtp2 = StartSmtp("127.0.0.2", 0, first, port);
    {
        auto smtp3 = StartSmtp("127.0.0.3", port, second, samePort);
        ASSERT_EQ(port, samePort);
        SmtpMailer mailer = MxMailer("127.0.0.1", static_cast<uint16_t>(port), "Címzett <to@mxteszt.test>");
        std::vector<SmtpHostEntry> hosts;
        ASSERT_TRUE(mailer.GetHostAddresses(hosts));
        ASSERT_EQ(hosts.size(), 2u);
        for (const auto& h : hosts)
            EXPECT_EQ(h.Port(), platform::NetworkPort(static_cast<uint16_t>(port)));
        mailer.Run();
        EXPECT_EQ(mailer.Response().substr(0, 3), "250") << mailer.Response();
        // Exactly one delivery across both spools: after one exchanger accepts, no other is tried.
        EXPECT_EQ(first.Count() + second.Count(), 1);
    }
    // With 127.0.0.3 gone, whichever order the exchangers come in, the mail reaches 127.0.0.2.
    int before = first.Count();
    SmtpMailer mailer = MxMailer("127.0.0.1", static_cast<uint16_t>(port), "to@mxteszt.test");
    mailer.Run();
    EXPECT_EQ(mailer.Response().substr(0, 3), "250") << mailer.Response();
    EXPECT_EQ(first.Count(), before + 1);

    // A domain dnsmasq knows nothing about: no exchangers, no mail.
    SmtpMailer unknown = MxMailer("127.0.0.1", static_cast<uint16_t>(port), "to@ismeretlen.test");
    unknown.Run();
    EXPECT_EQ(unknown.Response(), "451 Requested action aborted: No MX records ascertained");
}

// A reply to the query with the given body after the header, answering with our own counts.
std::string ReplyTo(const std::string& query, int rcode, uint16_t answers, const std::string& records) {
    // Everything after the 12-byte DNS header is the query's question. It is copied unchanged, so
    // the reply asks the same question back.
    std::string question = query.substr(12);
    // The question count is always 1, and the answer count is whatever the caller passes, whether
    // or not it matches the records.
    return Header(QueryId(query), rcode, 1, answers, 0, 0) + question + records;
}

struct ScriptedCase {
    const char* what;
    // Returns the datagrams the responder sends back to each query, in order; an empty list means
    // silence.
    ScriptedDnsResponder::Responder respond;
    // found is the expected result of GetHostAddresses, hosts the expected number of entries, and
    // queries how many datagrams the responder must have received.
    bool found;
    size_t hosts;
    size_t queries;
};

TEST(SmtpMxLookup, ScriptedRepliesAreCheckedStrictly) {
    const ScriptedCase cases[] = {
        {"two exchangers",
         [](const std::string& q) {
             return std::vector<std::string>{
                 ReplyTo(q, 0, 2, Mx(10, Name("127.0.0.5")) + Mx(20, Name("127.0.0.6")))};
         },
         true, 2, 1},
        {"name error", [](const std::string& q) { return std::vector<std::string>{ReplyTo(q, 3, 0, "")}; },
         false, 0, 1},
        {"pointer loop",
         [](const std::string& q) {
             // The records begin where the query ended, since the reply repeats its question. The
             // pointer aims 14 bytes into the record, which the case treats as the pointer's own
             // place.
             uint16_t self = static_cast<uint16_t>(q.size() + 14);
             return std::vector<std::string>{ReplyTo(q, 0, 1, Mx(10, Pointer(self)))};
         },
         false, 0, 1},
        {"truncated",
         [](const std::string& q) {
             std::string full = ReplyTo(q, 0, 1, Mx(10, Name("127.0.0.5")));
             // Dropping the last 5 bytes cuts into the exchanger's name, so the record cannot be
             // read whole.
             return std::vector<std::string>{full.substr(0, full.size() - 5)};
         },
         false, 0, 1},
        {"forged identifier first, then the real reply",
         [](const std::string& q) {
             std::string forged = ReplyTo(q, 0, 1, Mx(10, Name("127.0.0.66")));
             // Flipping bits of the first byte changes the identifier. The mailer must skip this
             // datagram and accept the real reply that follows, without asking again.
             forged[0] = static_cast<char>(forged[0] ^ 0x55);
             return std::vector<std::string>{forged, ReplyTo(q, 0, 1, Mx(10, Name("127.0.0.5")))};
         },
         true, 1, 1},
        {"silence: asked twice, then given up", [](const std::string&) { return std::vector<std::string>{}; },
         false, 0, 2},
    };
    for (const auto& c : cases) {
        ScriptedDnsResponder responder(c.respond);
        // Port 25 is never dialled here; only the lookup runs, and SetDnsPort sends its queries to
        // the scripted responder.
        SmtpMailer mailer = MxMailer("127.0.0.1", 25, "to@pelda.hu");
        mailer.SetDnsPort(responder.Port());
        std::vector<SmtpHostEntry> hosts;
        EXPECT_EQ(mailer.GetHostAddresses(hosts), c.found) << c.what;
        EXPECT_EQ(hosts.size(), c.hosts) << c.what;
        std::vector<std::string> queries = responder.Queries();
        ASSERT_EQ(queries.size(), c.queries) << c.what;
        // Both tries carry the same random identifier and the question for the recipient's domain.
        for (const auto& q : queries) {
            EXPECT_EQ(q.substr(2), queries[0].substr(2));
            EXPECT_EQ(q.substr(12), std::string("\x05pelda\x02hu", 9) + std::string(1, '\0') +
                                        std::string("\x00\x0F\x00\x01", 4));
        }
        if (c.found && c.hosts > 0) {
            EXPECT_EQ(platform::Ipv4Text(hosts[0].Host()), "127.0.0.5") << c.what;
        }
    }
}

// Both exchangers work: only the one to be tried first may get the mail, whatever the order of the
// reply; it is the one of the lowest preference, or among equal preferences the one listed first.
TEST(SmtpMxLookup, TheFirstExchangerByPreferenceGetsTheMail) {
    Spool at2, at3;
    int port = 0, samePort = 0;
    auto smtp2 = StartSmtp("127.0.0.2", 0, at2, port);
    // Both servers share one port, for the same reason as in the dnsmasq test.
    auto smtp3 = StartSmtp("127.0.0.3", port, at3, samePort);
    ASSERT_EQ(port, samePort);
    // mailsAt2 and mailsAt3 are the deliveries each server should gain in this case alone.
    struct Case {
        const char* what;
        std::string records;
        int mailsAt2;
        int mailsAt3;
    } cases[] = {
        {"the backup listed before the primary", Mx(20, Name("127.0.0.3")) + Mx(10, Name("127.0.0.2")), 1, 0},
        {"equal preferences", Mx(10, Name("127.0.0.3")) + Mx(10, Name("127.0.0.2")), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The spools persist across cases, so each case measures growth from these counts.
        const int before2 = at2.Count(), before3 = at3.Count();
        ScriptedDnsResponder responder(
            [&c](const std::string& q) { return std::vector<std::string>{ReplyTo(q, 0, 2, c.records)}; });
        SmtpMailer mailer = MxMailer("127.0.0.1", static_cast<uint16_t>(port), "to@pelda.hu");
        mailer.SetDnsPort(responder.Port());
        mailer.Run();
        // Either order must end in a delivery. The counts then show which exchanger was tried
        // first.
        EXPECT_TRUE(mailer.Delivered()) << mailer.Response();
        EXPECT_EQ(at2.Count() - before2, c.mailsAt2);
        EXPECT_EQ(at3.Count() - before3, c.mailsAt3);
    }
}

TEST(SmtpMxLookup, LookupFailureAndInvalidDomainGiveTheNoMxReply) {
    ScriptedDnsResponder responder(
        [](const std::string& q) { return std::vector<std::string>{ReplyTo(q, 2, 0, "")}; });
    // The recipients are a well-formed domain the responder refuses, a domain with an empty label,
    // and an address with no domain at all.
    for (const char* to : {"to@pelda.hu", "to@pel..da.hu", "nobody"}) {
        SmtpMailer mailer = MxMailer("127.0.0.1", 25, to);
        mailer.SetDnsPort(responder.Port());
        mailer.Run();
        EXPECT_EQ(mailer.Response(), "451 Requested action aborted: No MX records ascertained") << to;
    }
    // A single query in total shows that only the well-formed domain reached DNS. The other two
    // fail before any query is sent.
    EXPECT_EQ(responder.Queries().size(), 1u);
}

}  // namespace
