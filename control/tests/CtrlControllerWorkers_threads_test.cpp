// The controller with its workers, without any window: the owner's thread only asks and applies
// results, and a gateway that never answers holds up neither the calls nor the service commands.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clientconn/GtwConn.h"
#include "control/CtrlController.h"
#include "control/CtrlTexts.h"
#include "control/tests/CtrlFakes.h"
#include "platform/scm/ScmStatus.h"

namespace {

// Plays the window: wakes from the workers are counted, and the owner's thread applies the results.
class Owner {
  public:
    explicit Owner(CtrlController& controller) : controller_(controller) {
        controller_.StartWorkers([this] {
            std::lock_guard lock(mutex_);
            ++wakes_;
            woken_.notify_all();
        });
    }

    // Applies results until `done` holds; false when no result came for `timeout`.
    template <typename Done>
    bool DeliverUntil(Done done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!woken_.wait_for(lock, timeout, [this] { return wakes_ > 0; }))
                return false;
            wakes_ = 0;
            lock.unlock();
            controller_.DeliverResults();
        }
        return true;
    }
    // Waits for the next result without applying it; false when none came for `timeout`.
    bool WaitForResult(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return woken_.wait_for(lock, timeout, [this] { return wakes_ > 0; });
    }
    bool DeliverUntilIdle() {
        return DeliverUntil([this] { return !controller_.IsReading() && !controller_.IsServiceBusy(); });
    }

  private:
    CtrlController& controller_;
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
};

// The stand-in client library's gateway and a scripted service manager, behind workers.
class CtrlControllerWorkersTest : public ::testing::Test {
  protected:
    CtrlControllerWorkersTest()
        : gateway_(InstallFakeGateway()), controller_(service_, "127.0.0.1"), owner_(controller_) {
        gateway_.params = TypicalParams();
    }
    ~CtrlControllerWorkersTest() override {
        controller_.StopWorkers();
        GtwLib::Load();
    }

    FakeGateway& gateway_;
    ScriptedService service_;
    CtrlController controller_;
    Owner owner_;
};

TEST_F(CtrlControllerWorkersTest, ResultsArriveOnlyThroughDelivery) {
    controller_.RefreshInfo();
    controller_.OnStartServer();
    EXPECT_FALSE(controller_.IsEnabled(ids::MenuStart));
    EXPECT_NE("", controller_.ProgressText());
    ASSERT_TRUE(owner_.DeliverUntilIdle());
    EXPECT_EQ(CtrlIcon::Running, controller_.CurrentIcon());
    EXPECT_NE(std::string::npos, controller_.InfoText().find("\tPort:\t\t\t39422\n"));
    EXPECT_TRUE(controller_.TakeMessages().empty());
    EXPECT_EQ("", controller_.ProgressText());
}

TEST_F(CtrlControllerWorkersTest, ARefreshAskedForDuringAReadRunsOnceMoreAfterIt) {
    // The first read (a new connection: no probe, then six keys) stops at its last key, after the
    // port has been read.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::promise<void> heldPromise;
    std::future<void> held = heldPromise.get_future();
    gateway_.onGetParam = [this, opened, &heldPromise] {
        if (gateway_.getParamCalls == 6) {
            heldPromise.set_value();
            opened.wait();
        }
    };
    controller_.RefreshInfo();
    const bool reached = held.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!reached)
        gate.set_value();
    ASSERT_TRUE(reached);
    // The gateway changes while the read is under way, and the window asks again.
    gateway_.params["gtw_port"] = "40000";
    controller_.RefreshInfo();
    controller_.RefreshInfo();
    gate.set_value();
    ASSERT_TRUE(owner_.DeliverUntilIdle());
    EXPECT_NE(std::string::npos, controller_.InfoText().find("\tPort:\t\t\t40000\n"))
        << controller_.InfoText();
    // The two asks during the first read made one more read: its probe and six keys.
    EXPECT_EQ(13, gateway_.getParamCalls);
}

TEST_F(CtrlControllerWorkersTest, TheGsmCommandIsGreyedWhileOneIsQueuedOrUnderWay) {
    gateway_.params["sms_support"] = "0";
    controller_.RefreshInfo();
    ASSERT_TRUE(owner_.DeliverUntilIdle());
    ASSERT_TRUE(controller_.IsEnabled(ids::MenuConnectGsm));
    // The gateway holds the command until the test lets it answer.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::promise<void> heldPromise;
    std::future<void> held = heldPromise.get_future();
    gateway_.onCtrlGateway = [this, opened, &heldPromise] {
        if (gateway_.commands.size() == 1)
            heldPromise.set_value();
        opened.wait();
    };
    controller_.OnConnectGsm();
    EXPECT_FALSE(controller_.IsEnabled(ids::MenuConnectGsm));
    const bool reached = held.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!reached)
        gate.set_value();
    ASSERT_TRUE(reached);
    EXPECT_FALSE(controller_.IsEnabled(ids::MenuConnectGsm));
    // Asked again while the first one waits: nothing more is sent.
    controller_.OnConnectGsm();
    gate.set_value();
    ASSERT_TRUE(owner_.DeliverUntilIdle());
    EXPECT_TRUE(controller_.IsEnabled(ids::MenuConnectGsm));
    EXPECT_EQ((std::vector<std::string>{"connect-gsm"}), gateway_.commands);
}

TEST(CtrlControllerWorkers, DestroyedWithAReadResultPendingAndARefreshQueuedItReadsNoMore) {
    FakeGateway& gateway = InstallFakeGateway();
    gateway.params = TypicalParams();
    ScriptedService service;
    auto controller = std::make_unique<CtrlController>(service, "127.0.0.1");
    Owner owner(*controller);
    // The read stops at its last key until the test lets it go on.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::promise<void> heldPromise;
    std::future<void> held = heldPromise.get_future();
    gateway.onGetParam = [&gateway, opened, &heldPromise] {
        if (gateway.getParamCalls == 6) {
            heldPromise.set_value();
            opened.wait();
        }
    };
    controller->RefreshInfo();
    const bool reached = held.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!reached)
        gate.set_value();
    ASSERT_TRUE(reached);
    // Another refresh is asked for during the read; then the read's result waits for delivery.
    controller->RefreshInfo();
    gate.set_value();
    ASSERT_TRUE(owner.WaitForResult());
    const int reads = gateway.getParamCalls;
    controller.reset();
    EXPECT_EQ(reads, gateway.getParamCalls);
    GtwLib::Load();
}

TEST(CtrlControllerWorkers, ASilentGatewayHoldsUpNeitherTheCallsNorTheServiceCommands) {
    SilentGateway gateway;
    ScriptedService service;
    CtrlController controller(service, gateway.Address());
    Owner owner(controller);
    controller.RefreshInfo();
    controller.OnConnectGsm();
    EXPECT_TRUE(controller.IsReading());
    controller.OnStartServer();
    ASSERT_TRUE(owner.DeliverUntil([&controller] { return !controller.IsServiceBusy(); }));
    EXPECT_EQ(CtrlIcon::Running, controller.CurrentIcon());
    EXPECT_TRUE(controller.IsReading());
    // The gateway goes away: the read and the queued connect-gsm end, the latter with a message.
    gateway.GoAway();
    ASSERT_TRUE(owner.DeliverUntilIdle());
    const std::vector<std::string> messages = controller.TakeMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(0u, messages[0].find("GSM eszköz csatlakoztatása: Nincs kapcsolódva (11008)")) << messages[0];
}

}  // namespace
