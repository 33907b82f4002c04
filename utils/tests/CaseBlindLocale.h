// Test helper: a locale whose collation ignores ASCII case, so that equality by the locale's
// collate facet differs from equality of bytes.
#pragma once

#include <locale>

namespace textTest {

class CaseBlindCollate : public std::collate<char> {
  protected:
    int do_compare(const char* a1, const char* a2, const char* b1, const char* b2) const override {
        for (; a1 < a2 && b1 < b2; ++a1, ++b1) {
            const char x = Lower(*a1);
            const char y = Lower(*b1);
            if (x != y)
                return x < y ? -1 : 1;
        }
        return a1 < a2 ? 1 : (b1 < b2 ? -1 : 0);
    }

  private:
    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
};

inline std::locale CaseBlindLocale() {
    return std::locale(std::locale::classic(), new CaseBlindCollate);
}

}  // namespace textTest
