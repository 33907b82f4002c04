// The argument form of the exception family and the operating-system exception.
//
// VekExceptBaseArg carries a list of text arguments that what() puts into the code's text: %1..%n
// take the arguments by number, "%s" placeholders take the arguments no %n used, and whatever is still
// left is appended as "\n (a, b)". VekFileExcept, vekDate::VekExceptDateTime and NolixExcept derive
// from it and supply their own code tables through GetCodeText.
#pragma once

#include <string>

#include "utils/StrVector.h"
#include "utils/VekExceptBase.h"

class VekExceptBaseArg : public VekExceptBase {
  public:
    VekExceptBaseArg(int code, const StrVector& args);
    VekExceptBaseArg(int code, const SourceLocation& location, const StrVector& args);
    VekExceptBaseArg(const std::string& message, const StrVector& args);
    VekExceptBaseArg(const std::string& message, const SourceLocation& location, const StrVector& args);
    VekExceptBaseArg(const VekExceptBaseArg&) = default;
    VekExceptBaseArg& operator=(const VekExceptBaseArg&) = default;
    ~VekExceptBaseArg() override = default;

    // The code text with the arguments put in. The characters stay valid until the next what() on
    // this object. A subclass without a text for the code yields the base class's text.
    const char* what() const noexcept override;

    virtual StrVector& GetArgs() { return args_; }
    virtual const StrVector& GetArgs() const { return args_; }
    // The text with the arguments put in; the text unchanged when there are none.
    virtual std::string FormatText(const std::string& text) const;

  protected:
    VekExceptBaseArg(int code, const std::string& message, const SourceLocation& location,
                     const StrVector& args);

  private:
    mutable std::string formatted_;
    StrVector args_;
};

// An operating-system failure: the code is the errno value, the message the system's text for it.
// The arguments (typically the path concerned) are appended by what().
class VekExceptSys : public VekExceptBaseArg {
  public:
    VekExceptSys(int systemError, const SourceLocation& location, const StrVector& args = StrVector());
    VekExceptSys(const VekExceptSys&) = default;
    ~VekExceptSys() override = default;

    std::string GetDetailText() const override { return std::string(); }
};
