// A stop that comes while requests are on their way: every client is answered by how its request
// ended, nothing handed over is reported as failed, nothing not yet handed over goes out, and the
// stop ends within its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "gateway/GsmModule.h"
#include "gateway/tests/GatewayHarness.h"
#include "gateway/tests/GsmTestSupport.h"
#include "gateway/tests/HeldRelay.h"
#include "nolixc/nolixc.h"
#include "protocol/NolixExcept.h"
#include "tests/support/NolixClientObject.h"

namespace {

using Clock = std::chrono::steady_clock;
using test_support::NolixClientObject;

std::string MailParameters(uint16_t relayPort) {
    return "<server port=\"@PORT@\" timeout=\"5000\" server=\"\" xsdpath=\"@XSD@\" loglevel=\"0\"/>\n"
           "<mail host=\"127.0.0.1\" port=\"" +
           std::to_string(relayPort) + "\" mx_lookup=\"0\"></mail>\n";
}

// A connected client that sends one mail on a thread of its own.
class MailInFlight {
  public:
    explicit MailInFlight(GatewayHarness& gateway, std::string body = "Szöveg") : body_(std::move(body)) {
        EXPECT_EQ(NolixConnect(client_.handle(), gateway.Address().c_str()), 0);
        answer_ = std::async(std::launch::async, [this] {
            return NolixMail(client_.handle(), "to@pelda.hu", "from@pelda.hu", "Tárgy", body_.c_str(),
                             nullptr, nullptr, nullptr, nullptr);
        });
    }
    // The answer, bounded so that a client left without one fails the test instead of hanging it.
    int32_t Answer() {
        if (answer_.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return -1;
        return answer_.get();
    }

  private:
    NolixClientObject client_;
    std::string body_;
    std::future<int32_t> answer_;
};

// A stop grace no test waits out, and the bound a stop that does not wait for it keeps, however
// busy the machine.
constexpr int32_t kGraceNotWaitedForMs = 120'000;
constexpr double kStopBoundSeconds = 30.0;

// Waits (bounded) until the gateway's stop has begun: nothing but the server's own flag tells.
bool StopHasBegun(GatewayHarness& gateway) {
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!gateway.Server().StopRequested() && Clock::now() < until)
        std::this_thread::yield();
    return gateway.Server().StopRequested();
}

// The stop on a thread of its own, timed.
class TimedStop {
  public:
    explicit TimedStop(GatewayHarness& gateway)
        : start_(Clock::now()),
          done_(std::async(std::launch::async, [&gateway] { return gateway.Stop(); })) {}
    // Seconds the stop took; it must be over within a minute.
    double Seconds() {
        if (done_.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return 1e9;
        done_.get();
        return std::chrono::duration<double>(Clock::now() - start_).count();
    }

  private:
    Clock::time_point start_;
    std::future<int32_t> done_;
};

// A mail not yet past its end of data when the stop comes is given up and never delivered, and its
// client is told it was not sent, at once: nothing waits for the silent relay, nor for one that
// stopped reading in the middle of a large mail's data.
TEST(StopInFlight, MailBeforeItsEndOfDataIsGivenUpAndAnsweredNotSent) {
    struct Case {
        HeldRelay::Hold hold;
        size_t bodyBytes;
        const char* lastCommand;  // QUIT where the dialogue allows it; none in the middle of the data
    } cases[] = {
        {HeldRelay::Hold::BeforeData, 6, "QUIT"},
        {HeldRelay::Hold::DuringData, 6 * 1024 * 1024, "DATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastCommand);
        HeldRelay relay(c.hold);
        GatewayHarness gateway(MailParameters(relay.Port()));
        gateway.Server().SetStopGrace(kGraceNotWaitedForMs);
        ASSERT_TRUE(gateway.Start());
        MailInFlight mail(gateway, std::string(c.bodyBytes, 'x'));
        ASSERT_TRUE(relay.WaitUntilHeld());
        TimedStop stop(gateway);
        EXPECT_EQ(mail.Answer(), ErrMailNotSent);
        EXPECT_LT(stop.Seconds(), kStopBoundSeconds);
        EXPECT_FALSE(relay.DataComplete());
        // The goodbye may reach the relay after the client has its answer.
        EXPECT_TRUE(relay.WaitForCommand(c.lastCommand));
        EXPECT_EQ(relay.Commands().back(), c.lastCommand);
        EXPECT_NE(gateway.LogText().find("the service is stopping; the mail was not sent\n"),
                  std::string::npos)
            << gateway.LogText();
    }
}

// A mail whose end of data went out before the stop is answered by the relay's reply, which the
// stop waits for: here it comes half a second after the stop has begun, as from a busy relay.
TEST(StopInFlight, MailPastItsEndOfDataIsAnsweredByTheRelaysReply) {
    struct Case {
        const char* reply;
        int32_t answer;
        const char* logged;
    } cases[] = {
        {"250 2.0.0 accepted", 0, "mail sent to to@pelda.hu\n"},
        {"550 5.7.1 refused", ErrMailNotSent, "550 5.7.1 refused\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        HeldRelay relay(HeldRelay::Hold::AfterDataEnd);
        GatewayHarness gateway(MailParameters(relay.Port()));
        gateway.Server().SetStopGrace(kGraceNotWaitedForMs);
        ASSERT_TRUE(gateway.Start());
        MailInFlight mail(gateway);
        ASSERT_TRUE(relay.WaitUntilHeld());
        TimedStop stop(gateway);
        ASSERT_TRUE(StopHasBegun(gateway));
        relay.Release(c.reply, std::chrono::milliseconds(500));
        EXPECT_EQ(mail.Answer(), c.answer);
        EXPECT_LT(stop.Seconds(), kStopBoundSeconds);
        EXPECT_NE(gateway.LogText().find(c.logged), std::string::npos) << gateway.LogText();
    }
}

// When the relay's reply to an end of data already sent does not come within the stop grace, the
// client is told the outcome is unknown (not "not sent": the relay may deliver it), the log says so
// with a warning, and the stop ends soon after the grace.
TEST(StopInFlight, MailWithoutReplyWithinTheGraceHasAnUnknownOutcome) {
    HeldRelay relay(HeldRelay::Hold::AfterDataEnd);
    GatewayHarness gateway(MailParameters(relay.Port()));
    gateway.Server().SetStopGrace(300);
    ASSERT_TRUE(gateway.Start());
    MailInFlight mail(gateway);
    ASSERT_TRUE(relay.WaitUntilHeld());
    TimedStop stop(gateway);
    EXPECT_EQ(mail.Answer(), ErrTimeout);
    EXPECT_LT(stop.Seconds(), kStopBoundSeconds);  // the mail's own wait for the reply would be ten minutes
    const std::string log = gateway.LogText();
    EXPECT_NE(log.find("[W] "), std::string::npos);
    EXPECT_NE(log.find("mail to to@pelda.hu: outcome unknown: "), std::string::npos) << log;
}

std::string SmsParameters(int sendTimeoutSeconds) {
    return "<server port=\"@PORT@\" timeout=\"5000\" server=\"\" xsdpath=\"@XSD@\" loglevel=\"0\"/>\n"
           "<gsm name=\"modem\" sms-send-timeout=\"" +
           std::to_string(sendTimeoutSeconds) + "\"/>\n";
}

struct GsmClosedAtEnd {
    ~GsmClosedAtEnd() { GlobalGsmModule().Close(); }
};

// An SMS submitted before the stop is answered by what the phone says, waited for within the stop
// grace: here the phone says nothing, so the answer is that its status is unknown (11023), soon.
TEST(StopInFlight, SmsSubmittedBeforeTheStopIsAnsweredWithinTheGrace) {
    GatewayHarness gateway(SmsParameters(60));
    GsmClosedAtEnd gsmClosedAtEnd;
    gsm_test::AtModem modem(gateway.Directory(), {"--after-pdu", "silence"});
    modem.WriteGammurc(gateway.Directory() + "gammurc");
    gateway.Server().SetStopGrace(300);
    ASSERT_TRUE(gateway.Start());
    NolixClientObject client;
    ASSERT_EQ(NolixConnect(client.handle(), gateway.Address().c_str()), 0);
    auto answer =
        std::async(std::launch::async, [&] { return NolixSms(client.handle(), "+36301234567", "szia"); });
    // The modem reports the PDU before it (does not) answer; nothing else tells when it came.
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (modem.Events().empty() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(modem.Events().size(), 1u);
    TimedStop stop(gateway);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answer.get(), ErrSmscNoAnswer);
    EXPECT_LT(stop.Seconds(), 10.0);  // the send time-out is a minute
}

// An SMS that a stop overtakes before it is submitted is refused with "not sent", and nothing
// reaches the phone's network.
TEST(StopInFlight, SmsNotYetSubmittedIsRefused) {
    GatewayHarness directory(SmsParameters(5));  // program directory and log only
    GsmClosedAtEnd gsmClosedAtEnd;
    gsm_test::AtModem modem(directory.Directory(), {});
    modem.WriteGammurc(directory.Directory() + "gammurc");
    GsmModule& gsm = GlobalGsmModule();
    gsm.Init(directory.Directory() + "gammurc", 5, "");
    std::stop_source stop;
    stop.request_stop();
    try {
        gsm.SendSms("+36301234567", "szia", SmsStop{stop.get_token(), 20000});
        ADD_FAILURE() << "sent under a stop";
    } catch (const NolixExcept& e) {
        EXPECT_EQ(e.GetCode(), ErrSmsNotSent);
    }
    EXPECT_TRUE(modem.Events().empty());
    // Without a stop the same send goes out.
    EXPECT_TRUE(gsm.SendSms("+36301234567", "szia"));
    EXPECT_EQ(modem.Events().size(), 1u);
}

}  // namespace
