// The date-time of the date classes (namespace vekDate): DateTimeValue, its free functions, and the
// class VekDateTime, a date and a time of day to the second kept in UTC.
//
//     vekDate::VekDateTime stamp(2009, 2, 12, 15, 30, 5, false);   // 2009-02-12 15:30:05 UTC
//     std::string text = stamp.ToDateTimeText(true);                 // on the local wall clock
//
// Operations that take or give fields have a flag local: set, the fields are local time and are
// converted by the time-zone rules of the process (utils/LocalTime.h). The time number is hhmmss
// (15:30:05 is 153005); the null value has both numbers 0, the failure marker both -1.
//
// Errors: the field constructors throw VekExceptDateTime 651 (invalid fields) or 652 (the local
// conversion failed); validations throw 653-658 only when asked to; FromNumber throws
// VekExceptDateTime 18 and FromTimeT VekExceptBaseArg 18 when asked to; DayOfYear and the free
// differences throw 651 for an unusable object. A local conversion of a year outside 1-9999 throws
// 653. The arithmetic members report a result outside the years 1-9999 by false and change nothing.
// Seconds since 1970 cover 1970-01-01 00:00:00 to 9999-12-31 23:59:59 UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/WinTime.h"
#include "utils/VekDate.h"

namespace vekDate {

struct DateTimeValue {
    DateValue date;
    int32_t time = 0;  // hhmmss
};

bool operator==(const DateTimeValue& a, const DateTimeValue& b);
// By date number, then time number.
bool IsEarlier(const DateTimeValue& a, const DateTimeValue& b);

DateTimeValue FailureMarker();
bool IsFailureMarker(const DateTimeValue& value);

int16_t HourOf(const DateTimeValue& value);
int16_t MinuteOf(const DateTimeValue& value);
int16_t SecondOf(const DateTimeValue& value);

// Valid: 0-23, 0-59, 0-59. With throwOnError the first failing check of hour, minute, second throws
// 656, 657 or 658 with "h:m:s" as argument.
bool ValidateTime(int16_t hour, int16_t minute, int16_t second, bool throwOnError);
bool ValidateTimeNumber(int32_t number, bool throwOnError);
bool SetTimeFields(DateTimeValue& value, int16_t hour, int16_t minute, int16_t second, bool validate,
                   bool throwOnError);
bool SplitTime(const DateTimeValue& value, int16_t& hour, int16_t& minute, int16_t& second);
bool IsNullDateTime(const DateTimeValue& value);

// Raw arithmetic with carries into the date; no checks; a negative n performs the opposite step.
void AddHoursRaw(DateTimeValue& value, int n);
void SubHoursRaw(DateTimeValue& value, int n);
void AddMinutesRaw(DateTimeValue& value, int n);
void SubMinutesRaw(DateTimeValue& value, int n);
void AddSecondsRaw(DateTimeValue& value, int n);
void SubSecondsRaw(DateTimeValue& value, int n);

// Signed differences, positive when b is later. Minutes and seconds over the whole calendar do not
// fit 32 bits.
int HoursBetween(const DateTimeValue& a, const DateTimeValue& b);
long long MinutesBetween(const DateTimeValue& a, const DateTimeValue& b);
long long SecondsBetween(const DateTimeValue& a, const DateTimeValue& b);

// Seconds since 1970 (UTC) and back. 0 is the null value; a time the calendar cannot hold (before
// 1970, after 9999) is the failure marker or -1.
DateTimeValue TimeTToDateTime(time_t t);
time_t DateTimeToTimeT(const DateTimeValue& value);
// False with a zeroed record for the null value, invalid fields and years before 1900.
bool DateTimeToTm(const DateTimeValue& value, std::tm& out);
// The failure marker when the fields do not validate.
DateTimeValue TmToDateTime(const std::tm& tm);

platform::SYSTEMTIME DateTimeToSystemTime(const DateTimeValue& value);
DateTimeValue SystemTimeToDateTime(const platform::SYSTEMTIME& systemTime);

class VekDateTime {
  public:
    VekDateTime();
    VekDateTime(const VekDateTime&) = default;
    VekDateTime(int16_t year, int16_t month, int16_t day, bool local);
    VekDateTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                bool local);
    // The date at local midnight.
    explicit VekDateTime(const VekDate& date);
    virtual ~VekDateTime();

    VekDateTime& operator=(const VekDateTime& other);
    VekDateTime& operator=(const VekDate& date);
    // 0 clears; else FromNumber, throwing.
    VekDateTime& operator=(double number);
    // FromTimeT, UTC, throwing.
    VekDateTime& operator=(time_t t);
    VekDateTime& SetNow();

    explicit operator time_t() const { return ToTimeT(false); }
    explicit operator double() const { return ToNumber(false); }

    virtual bool IsNull() const;
    virtual bool AfterChange();
    virtual bool IsChecked() const;

    VekDateTime& Clear();

    bool SetDate(int16_t year, int16_t month, int16_t day, bool local);
    bool SetDate(const VekDate& date, bool local);
    bool SetTime(int16_t hour, int16_t minute, int16_t second, bool local);
    bool SetDateTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                     bool local);
    bool SetDateNumber(int32_t number, bool local, bool keepTime);

    // Throws 651 when the date does not validate.
    VekDate GetDate(bool local) const;
    bool GetDate(int16_t& year, int16_t& month, int16_t& day, bool local) const;
    bool GetTime(int16_t& hour, int16_t& minute, int16_t& second, bool local) const;
    bool GetDateTime(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute,
                     int16_t& second, bool local) const;
    int16_t GetYear(bool local) const;
    int16_t GetMonth(bool local) const;
    int16_t GetDay(bool local) const;
    int16_t GetHour(bool local) const;
    int16_t GetMinute(bool local) const;
    int16_t GetSecond(bool local) const;
    int32_t GetDateNumber(bool local) const;

    bool IsNotNull() const { return !IsNull(); }
    bool IsValid(bool throwOnError) const;
    bool IsLeapYear(bool local) const;
    int16_t DaysInMonth(bool local) const;
    // Of the stored (UTC) date; throws 651 when the object is unusable.
    int16_t DayOfYear() const;
    bool SetDayOfYear(int16_t year, int16_t dayOfYear);

    bool AddYears(int n);
    bool AddMonths(int n);
    bool AddDays(int n);
    bool AddHours(int n);
    bool AddMinutes(int n);
    bool AddSeconds(int n);
    bool SubYears(int n);
    bool SubMonths(int n);
    bool SubDays(int n);
    bool SubHours(int n);
    bool SubMinutes(int n);
    bool SubSeconds(int n);

    // A period of years, months, days, hours, minutes and seconds, applied field by field with carries.
    VekDateTime& operator+=(const VekDateTime& period);
    VekDateTime& operator-=(const VekDateTime& period);

    bool operator==(const VekDateTime& other) const;
    bool operator!=(const VekDateTime& other) const;
    bool operator<(const VekDateTime& other) const;
    bool operator<=(const VekDateTime& other) const;
    bool operator>(const VekDateTime& other) const;
    bool operator>=(const VekDateTime& other) const;

    std::string ToDateText(bool local) const;
    std::string ToTimeText(bool local) const;
    std::string ToDateTimeText(bool local) const;
    std::string ToText(const char* mask, bool local) const;
    static const char* GetDefaultDateMask();
    static const char* GetDefaultTimeMask();
    static const char* GetDefaultDateTimeMask();

    bool Parse(const char* text, const char* mask, bool local, bool throwOnError);

    // yyyymmddhhmmss, or yyyymmdd for midnight. A number with a fraction is refused.
    bool FromNumber(double number, bool callAfterChange, bool local, bool throwOnError);
    bool FromNumber(double number, bool local, bool throwOnError);
    double ToNumber(bool local) const;

    bool FromTimeT(time_t t, bool local, bool throwOnError);
    time_t ToTimeT(bool local) const;
    bool ToTm(std::tm& out) const;

    const DateTimeValue& Value() const { return value_; }

  private:
    // The stored value, converted to local time when asked.
    DateTimeValue Frame(bool local) const;
    // Stores fields read on the local clock (converted to UTC first) or on UTC; false, with nothing
    // stored, when the conversion fails; else the result of AfterChange.
    bool Store(DateTimeValue work, bool local);
    template <typename Step>
    bool ChangeWithinYears(Step step);

    DateTimeValue value_;
};

VekDateTime operator+(const VekDateTime& value, const VekDateTime& period);
VekDateTime operator-(const VekDateTime& value, const VekDateTime& period);

// Differences between two date-times, positive when b is later. Years, months and days count on the
// local calendar; hours, minutes and seconds are elapsed time, from the UTC values. Throw 651 with
// the date number when either object is unusable.
int YearsBetween(const VekDateTime& a, const VekDateTime& b);
int MonthsBetween(const VekDateTime& a, const VekDateTime& b);
int DaysBetween(const VekDateTime& a, const VekDateTime& b);
int HoursBetween(const VekDateTime& a, const VekDateTime& b);
long long MinutesBetween(const VekDateTime& a, const VekDateTime& b);
long long SecondsBetween(const VekDateTime& a, const VekDateTime& b);

}  // namespace vekDate
