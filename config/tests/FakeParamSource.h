// A ParamSource for the page model tests: answers from a table, throws a NolixExcept with a chosen
// code for a key, and like a fresh connection object throws 11008 until it has been connected.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/ParamPage.h"
#include "protocol/NolixExcept.h"

class FakeParamSource : public ParamSource {
  public:
    explicit FakeParamSource(std::map<std::string, std::string> values, bool connected = false)
        : values_(std::move(values)), connected_(connected) {}

    // GetParam(key) throws NolixExcept(code) with the key as argument.
    FakeParamSource& Fail(const std::string& key, int code) {
        failures_[key] = code;
        return *this;
    }
    // GetParam(key) throws something that is not one of our exceptions.
    FakeParamSource& FailForeign(const std::string& key) {
        foreign_.push_back(key);
        return *this;
    }

    std::string GetParam(const std::string& key) override {
        asked.push_back(key);
        if (!connected_)
            throw NolixExcept(ErrNotConnected, SourceLocation("gtw_conn", "NULL", 84));
        for (const std::string& foreign : foreign_) {
            if (foreign == key)
                throw std::runtime_error("lost");
        }
        if (auto failure = failures_.find(key); failure != failures_.end())
            throw NolixExcept(failure->second, SourceLocation("gtw_conn", "NULL", 92), StrVector(key));
        auto value = values_.find(key);
        return value == values_.end() ? std::string() : value->second;
    }
    void Reconnect() override {
        ++reconnects;
        connected_ = true;
    }

    std::vector<std::string> asked;
    int reconnects = 0;

  private:
    std::map<std::string, std::string> values_;
    std::map<std::string, int> failures_;
    std::vector<std::string> foreign_;
    bool connected_;
};
