// The root of the library's exception family.
//
// Every error inside the programs travels as an exception derived from VekExceptBase. It carries an
// integer code (-1 = none), an optional message and the source location of the throw; what() gives
// the message or, without one, the code's Hungarian text from the generic table below.
//
//     throw VekExceptBaseArg(vek_code::ValueTooLarge, VEK_LOCATION, StrVector("port").Add(port));
//
// Exceptions are thrown by value and caught by reference. None of the members throw except the
// constructors (allocation failure propagates).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Where an exception was thrown. An empty file text means "no location".
struct SourceLocation {
    std::string file;
    std::string function;
    int32_t line = 0;

    SourceLocation() = default;
    SourceLocation(std::string fileName, std::string functionName, int32_t lineNumber)
        : file(std::move(fileName)), function(std::move(functionName)), line(lineNumber) {}
};

namespace vek_internal {
// The file name without its directories: __FILE__ carries the build's absolute path.
constexpr const char* BaseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}
}  // namespace vek_internal

// The location of the throw site, as every throw in the system records it: the file name, the text
// "NULL" as the function and the line.
#define VEK_LOCATION ::SourceLocation(::vek_internal::BaseName(__FILE__), "NULL", __LINE__)

// Codes of the generic table that the library's own value checks use.
namespace vek_code {
constexpr int None = -1;
constexpr int NoError = 0;
constexpr int Unknown = 1;
constexpr int NoMemory = 2;
constexpr int BadDataSize = 3;
constexpr int NotAllowed = 4;
constexpr int NotImplemented = 5;
constexpr int MissingObject = 8;
constexpr int InvalidObject = 9;
constexpr int ValueTooLarge = 10;
constexpr int ValueTooSmall = 11;
constexpr int ValueNotAllowed = 12;
constexpr int InvalidParameter = 13;
constexpr int BadConversion = 14;
constexpr int DataNotFound = 17;
constexpr int InvalidData = 18;
constexpr int InvalidVersion = 21;
constexpr int InitAborted = 251;
}  // namespace vek_code

class VekExceptBase : public std::exception {
  public:
    explicit VekExceptBase(int code);
    VekExceptBase(int code, const SourceLocation& location);
    explicit VekExceptBase(const std::string& message);
    VekExceptBase(const std::string& message, const SourceLocation& location);
    VekExceptBase(const VekExceptBase&) = default;
    VekExceptBase& operator=(const VekExceptBase&) = default;
    ~VekExceptBase() override = default;

    int GetCode() const noexcept { return code_; }

    // "file: %s, function: %s, line: %d" (or the three-line form); empty without a location.
    std::string GetLocationText(bool multiLine) const;
    // The location through a caller's printf-style format taking file, function and line, in that order.
    std::string FormatLocation(const char* format) const;
    SourceLocation& GetLocation(SourceLocation& out) const;
    const SourceLocation& GetLocation() const noexcept { return location_; }

    // The code's text (or the message); never null, never empty.
    const char* what() const noexcept override;
    // False exactly for the codes 250-499, which belong to the programs rather than the library.
    virtual bool IsLibraryCode() const;
    virtual bool IsSevere() const;
    virtual bool IsForcedSevere() const;
    virtual std::string GetDetailText() const;
    // The message when there is one, else the code's table text. Subclasses with a table of their own
    // may return null or "" for a code outside it; what() then falls back to this base form.
    virtual const char* GetCodeText() const;

  protected:
    // Both a code and a message (the operating-system exception).
    VekExceptBase(int code, const std::string& message, const SourceLocation& location);
    const std::string& Message() const noexcept { return message_; }

  private:
    std::string message_;
    int32_t code_;
    SourceLocation location_;
};

// The text of a code in the generic table ("Ismeretlen hiba!" for a code it does not hold).
const char* GenericCodeText(int code) noexcept;

// Thrown by VkVector::At for an index at or beyond the size.
class VkVectorExcept : public VekExceptBase {
  public:
    VkVectorExcept();
};
