// VkVector, the library's vector with a checked element access, and StrVector, the argument list of
// the exception family, built in one expression:
//
//     StrVector("Számjegyek/Korlát").Add(digits).Add(limit)
//
// Each Add appends exactly one text and returns the vector, so calls chain.
#pragma once

#include <string>
#include <vector>

#include "utils/NumberText.h"
#include "utils/VekExceptBase.h"

template <typename T>
class VkVector : public std::vector<T> {
  public:
    using std::vector<T>::vector;
    VkVector() = default;
    VkVector(const VkVector&) = default;
    VkVector(VkVector&&) noexcept = default;
    VkVector& operator=(const VkVector&) = default;
    VkVector& operator=(VkVector&&) noexcept = default;
    virtual ~VkVector() = default;

    // The element at index; throws VkVectorExcept when index >= size.
    T& At(unsigned index) {
        if (index >= this->size())
            throw VkVectorExcept();
        return (*this)[index];
    }
    const T& At(unsigned index) const {
        if (index >= this->size())
            throw VkVectorExcept();
        return (*this)[index];
    }
};

class StrVector : public VkVector<std::string> {
  public:
    StrVector() = default;
    StrVector(const StrVector&) = default;
    StrVector(StrVector&&) noexcept = default;
    StrVector& operator=(const StrVector&) = default;
    StrVector& operator=(StrVector&&) noexcept = default;
    ~StrVector() override = default;

    StrVector(const std::string& text) { push_back(text); }
    StrVector(const char* text) { push_back(text ? text : ""); }
    // long is 64-bit here: it is written whole rather than cut to the 32 bits it had on Windows.
    explicit StrVector(long value) { push_back(Int64ToText(value)); }
    explicit StrVector(unsigned long value) { push_back(UInt64ToText(value)); }
    explicit StrVector(int value) { push_back(IntToText(value)); }
    explicit StrVector(unsigned value) { push_back(UIntToText(value)); }
    explicit StrVector(double value);  // floating-point text module

    StrVector& Add(const char* text);
    StrVector& Add(const std::string& text);
    StrVector& Add(char c);  // the character 0 appends an empty text
    StrVector& Add(short value);
    StrVector& Add(unsigned short value);
    StrVector& Add(int value);
    StrVector& Add(unsigned int value);
    StrVector& Add(long value);
    StrVector& Add(unsigned long value);
    StrVector& Add(long long value);
    StrVector& Add(unsigned long long value);
    StrVector& Add(double value);  // floating-point text module
    StrVector& Add(float value);   // floating-point text module
};
