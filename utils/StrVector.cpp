/*
 * Appends one text per Add call and returns the vector for chaining. A null C string and the
 * character 0 both append an empty text. Each integer type is written in decimal through the
 * NumberText function of matching signedness: short and int use the 32-bit ones, long and long
 * long the 64-bit ones.
 */
#include "utils/StrVector.h"

StrVector& StrVector::Add(const char* text) {
    push_back(text ? text : "");
    return *this;
}
StrVector& StrVector::Add(const std::string& text) {
    push_back(text);
    return *this;
}
StrVector& StrVector::Add(char c) {
    push_back(c == '\0' ? std::string() : std::string(1, c));
    return *this;
}
StrVector& StrVector::Add(short value) {
    return Add(IntToText(value));
}
StrVector& StrVector::Add(unsigned short value) {
    return Add(UIntToText(value));
}
StrVector& StrVector::Add(int value) {
    return Add(IntToText(value));
}
StrVector& StrVector::Add(unsigned int value) {
    return Add(UIntToText(value));
}
StrVector& StrVector::Add(long value) {
    return Add(Int64ToText(value));
}
StrVector& StrVector::Add(unsigned long value) {
    return Add(UInt64ToText(value));
}
StrVector& StrVector::Add(long long value) {
    return Add(Int64ToText(value));
}
StrVector& StrVector::Add(unsigned long long value) {
    return Add(UInt64ToText(value));
}
