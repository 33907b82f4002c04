// The pages' ParamSource in the program: one client connection to the gateway per page.
//
// The connection is made by the pages' connection probe (a fresh GtwConn has no client object, so
// the first query fails and the page connects), to the gateway address the program was given.
#pragma once

#include <string>

#include "clientconn/GtwConn.h"
#include "config/ParamPage.h"

class GtwParamSource : public ParamSource {
  public:
    // `address` is "host" or "host:port".
    explicit GtwParamSource(std::string address) : address_(std::move(address)) {}

    std::string GetParam(const std::string& key) override { return connection_.GetParam(key); }
    void Reconnect() override {
        connection_.Close();
        connection_.Connect(address_);
    }

  private:
    std::string address_;
    GtwConn connection_;
};
