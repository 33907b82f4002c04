#include "utils/VekUtils.h"

#include <cstdint>
#include <set>

std::string SubstituteArgs(const std::string& text, const StrVector& args, StrVector* rest) {
    std::string result;
    result.reserve(text.size());
    std::set<size_t> used;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t percent = text.find('%', pos);
        if (percent == std::string::npos) {
            result.append(text, pos, std::string::npos);
            break;
        }
        result.append(text, pos, percent - pos);
        if (percent + 1 == text.size()) {
            result += '%';
            break;
        }
        char next = text[percent + 1];
        if (next == '%') {
            result += '%';
            pos = percent + 2;
        } else if (next >= '1' && next <= '9') {
            size_t digitsEnd = percent + 1;
            uint64_t number = 0;
            while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') {
                // Saturate: a digit run longer than any argument count names no argument.
                number = number > UINT32_MAX ? number : number * 10 + static_cast<uint64_t>(text[digitsEnd] - '0');
                ++digitsEnd;
            }
            if (number - 1 < args.size()) {
                result += args[number - 1];
                used.insert(number - 1);
            } else {
                result.append(text, percent + 1, digitsEnd - percent - 1);
            }
            pos = digitsEnd;
        } else {
            result += '%';
            result += next;
            pos = percent + 2;
        }
    }
    if (rest) {
        for (size_t i = 0; i < args.size(); ++i) {
            if (used.empty() || used.count(i) == 0) rest->push_back(args[i]);
        }
    }
    return result;
}
