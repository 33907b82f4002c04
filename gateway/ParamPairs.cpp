// The -xmlgen pairs: reading them from the command line and checking their values (ParamPairs.h).
#include "gateway/ParamPairs.h"

#include <cstdint>
#include <cstdlib>

#include "gateway/ServiceSettings.h"
#include "gateway/Utf8Decode.h"
#include "protocol/RequestBounds.h"

namespace param_writer {

namespace {

// A folder gets a '/' at its end; so does a URL.
std::string SchemaFolder(std::string value) {
    if (value.back() != '/') {
        value += '/';
    }
    return value;
}

bool IsDecimalInRange(const std::string& text, unsigned long long low, unsigned long long high) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// A character that an XML 1.0 document can hold, as itself or as a character reference.
bool IsXmlChar(int32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Well-formed UTF-8 (no overlong form, surrogate or value beyond U+10FFFF) of XML characters only.
bool IsXmlText(const std::string& utf8) {
    for (size_t at = 0; at < utf8.size();) {
        const int32_t character = NextCodePoint(utf8, at);
        if (character < 0 || !IsXmlChar(character)) {
            return false;
        }
    }
    return true;
}

// Whether the next service start can use the value. "--" is taken where it has a meaning: it deletes
// time, log and gsmtm, and a stored "--" port reads as "no port" (the reader falls back to the default),
// which is what the configuration program sends for an emptied field.
bool IsUsableValue(Param param, const std::string& value) {
    if (!IsXmlText(value)) {
        return false;
    }
    switch (param) {
        case kPort:
        case kSmPort:
            return value == kDelete || IsDecimalInRange(value, 1, 65535);
        case kTime:
            return value == kDelete || IsDecimalInRange(value, 500, 30000);
        case kLog:
            return value == kDelete || IsDecimalInRange(value, 0, 2147483647);
        case kGsmTm:
            return value == kDelete || IsDecimalInRange(value, 0, request_bounds::kMaxSmsSendTimeoutSeconds);
        case kPin:
            // The stored form keeps exactly four digits; anything else would come back as another PIN.
            return value == kDelete || (value.size() == 4 && IsDecimalInRange(value, 0, 9999));
        default:
            return true;
    }
}

}  // namespace

ParamValues::ParamValues() {
    for (size_t i = 0; i < kParamCount; ++i) {
        value[i] = kParams[i].defaultValue;
    }
    // The schema ships beside the program.
    value[kXpath] = GlobalServerSettings().baseDirectory;
}

std::string PairText(const ParamValues& values, Param p) {
    const bool secret = p == kSaPsw || p == kPin;
    return std::string(kParams[p].prefix) + (secret ? "" : values[p]);
}

int ReadPairs(int argc, char** argv, ParamValues& values) {
    for (int index = 2; index < argc; ++index) {
        const std::string argument = argv[index];
        bool matched = false;
        for (size_t p = 0; p < kParamCount && !matched; ++p) {
            const std::string prefix = kParams[p].prefix;
            if (argument.size() > prefix.size() && argument.compare(0, prefix.size(), prefix) == 0) {
                std::string value = argument.substr(prefix.size());
                if (!IsUsableValue(static_cast<Param>(p), value)) {
                    return index;
                }
                values.value[p] = p == kXpath ? SchemaFolder(value) : value;
                values.given[p] = true;
                matched = true;
            }
        }
        if (!matched) {
            return index;
        }
    }
    return 0;
}

}  // namespace param_writer
