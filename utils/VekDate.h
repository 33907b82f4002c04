// The calendar date of the date classes (namespace vekDate): the packed value DateValue, the free
// calendar functions on it, and the class VekDate.
//
// A date is the number yyyymmdd (2009-02-12 is 20090212); 0 is the null date and -1 the failure
// marker of the conversions. Fields are read and set by decimal arithmetic on that number, so a raw
// step may leave a field out of range until a later step carries or rejects it. Valid dates lie in the
// years 1-9999 of the proleptic Gregorian calendar; seconds since 1970 cover 1970-01-01 to 9999-12-31.
//
// Errors: the validating calls throw vekDate::VekExceptDateTime (653 year, 654 month, 655 day, 651 an
// invalid date) only when asked to (throwOnError) or where stated; VekDate::FromTimeT throws
// VekExceptBaseArg 18 when asked to. The arithmetic members report a result outside the years
// 1-9999 by false and leave the date unchanged. Texts and masks given to Parse are untrusted.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace vekDate {

class VekDateTime;

constexpr int16_t MaxYear = 9999;
constexpr int16_t MonthsInYear = 12;
constexpr int16_t HoursInDay = 24;
constexpr int16_t MinutesInHour = 60;
constexpr int16_t SecondsInMinute = 60;
constexpr int16_t DaysInWeek = 7;

struct DateValue {
    int32_t number = 0;  // yyyymmdd
    bool leap = false;   // the year is a leap year
};

bool operator==(const DateValue& a, const DateValue& b);

// Field access by decimal arithmetic; setting a field is not checked.
int16_t YearOf(const DateValue& value);
int16_t MonthOf(const DateValue& value);
int16_t DayOf(const DateValue& value);
void SetYear(DateValue& value, int16_t year);  // also renews the leap flag
void SetMonth(DateValue& value, int16_t month);
void SetDay(DateValue& value, int16_t day);

bool IsLeapYear(int16_t year);
// The month length; 0 for a month outside 1-12.
int16_t DaysInMonth(int16_t year, int16_t month);
int16_t DaysInMonth(const DateValue& value);
int16_t DaysInYear(int16_t year);
bool IsNullDate(const DateValue& value);

// Valid: all three 0 (the null date), or a real date in the years 1-9999. With throwOnError the first
// failing check of year, month, day throws 653, 654 or 655 with "y.m.d" as argument.
bool ValidateDate(int16_t year, int16_t month, int16_t day, bool throwOnError);
bool ValidateDateNumber(int32_t number, bool throwOnError);
bool SetDateFields(DateValue& value, int16_t year, int16_t month, int16_t day, bool validate,
                   bool throwOnError);
bool SplitDate(const DateValue& value, int16_t& year, int16_t& month, int16_t& day);
bool AssignDateNumber(DateValue& value, int32_t number);
int16_t ClampDay(const DateValue& value);

// Raw arithmetic: no checks, no clamping; a negative n performs the opposite step.
void AddYearsRaw(DateValue& value, int n);
void SubYearsRaw(DateValue& value, int n);
void AddMonthsRaw(DateValue& value, int n);
void SubMonthsRaw(DateValue& value, int n);
void AddDaysRaw(DateValue& value, int n);
void SubDaysRaw(DateValue& value, int n);

// Checked steps of the date classes. False, with the value untouched, for a step too large to stay
// within the years 1-9999 from any date, and for a year or month step of the null date; years and
// months then pull the day back to the last day of the month reached (2008-02-29 plus one year is
// 2009-02-28). The caller checks the year reached.
bool StepYears(DateValue& value, int64_t n);
bool StepMonths(DateValue& value, int64_t n);
bool StepDays(DateValue& value, int64_t n);
// The largest day step StepDays takes: the days from 0001-01-01 to 9999-12-31, and a month.
constexpr int64_t MaxDayStep = 3652059 + 31;

// Signed differences, positive when b is later.
int YearsBetween(const DateValue& a, const DateValue& b);
int MonthsBetween(const DateValue& a, const DateValue& b);
int DaysBetween(const DateValue& a, const DateValue& b);

int16_t DayOfYear(int16_t year, int16_t month, int16_t day);
int16_t DayOfYear(const DateValue& value);
// Day of the week of a real date, 0 = Sunday, by day-count arithmetic (any year).
int16_t DayOfWeek(int16_t year, int16_t month, int16_t day);
// Throws 655 with "year, day" when the day of the year lies outside 1 to the year's length, and 653
// with the same argument for a year outside 1-9999.
DateValue DateFromDayOfYear(int16_t year, int16_t dayOfYear);

// The date as a broken-down time at midnight, weekday and day of the year included. False with a
// zeroed record for the null date, an invalid one and years before 1900.
bool DateToTm(const DateValue& value, std::tm& out);
// Seconds since 1970 of midnight UTC: 0 for the null date, -1 for an invalid date or one before 1970.
time_t DateToTimeT(const DateValue& value);

class VekDate {
  public:
    VekDate() = default;
    VekDate(const VekDate&) = default;
    // Throws 651 with the date formatted through the default mask when it is not valid.
    VekDate(int16_t year, int16_t month, int16_t day);
    // An invalid number leaves the null date.
    explicit VekDate(int32_t number);
    // The local date of the date-time.
    explicit VekDate(const VekDateTime& dateTime);
    virtual ~VekDate();

    VekDate& operator=(const VekDate& other);
    // Throws 653-655 for an invalid number.
    VekDate& operator=(int32_t number);
    VekDate& operator=(const VekDateTime& dateTime);

    virtual bool IsNull() const;
    virtual bool AfterChange();
    virtual bool IsChecked() const;

    VekDate& Clear();
    void SetToday();
    bool SetDate(int16_t year, int16_t month, int16_t day);
    bool GetDate(int16_t& year, int16_t& month, int16_t& day) const;
    int16_t GetYear() const;
    int16_t GetMonth() const;
    int16_t GetDay() const;
    int32_t GetDateNumber() const;
    bool IsNotNull() const { return !IsNull(); }
    bool IsLeapYear() const;
    bool IsValid(bool throwOnError) const;
    int16_t DaysInMonth() const;
    // Throws 651 when the object is unusable.
    int16_t DayOfYear() const;
    bool SetDayOfYear(int16_t year, int16_t dayOfYear);

    bool AddYears(int n);
    bool AddMonths(int n);
    bool AddDays(int n);
    bool SubYears(int n);
    bool SubMonths(int n);
    bool SubDays(int n);

    // All four return the changed object (the postfix forms too).
    VekDate& operator++();
    VekDate& operator++(int);
    VekDate& operator--();
    VekDate& operator--(int);

    // A period of years, months and days, applied field by field with carries.
    VekDate& operator+=(const VekDate& period);
    VekDate& operator-=(const VekDate& period);

    bool operator==(const VekDate& other) const;
    bool operator!=(const VekDate& other) const;
    bool operator<(const VekDate& other) const;
    bool operator<=(const VekDate& other) const;
    bool operator>(const VekDate& other) const;
    bool operator>=(const VekDate& other) const;

    int YearsBetween(const VekDate& other) const;
    int MonthsBetween(const VekDate& other) const;
    int DaysBetween(const VekDate& other) const;

    std::string ToText() const;
    std::string ToText(const char* mask) const;
    static const char* GetDefaultMask();
    bool Parse(const char* text, const char* mask, bool throwOnError);

    bool FromTimeT(time_t t, bool throwOnError);
    time_t ToTimeT() const;
    bool ToTm(std::tm& out) const;

    const DateValue& Value() const { return value_; }

  private:
    // Applies a checked step to a copy; stores it only when the year stays within 1-9999.
    template <typename Step>
    bool ChangeWithinYears(Step step);

    DateValue value_;
};

VekDate operator+(const VekDate& date, const VekDate& period);
VekDate operator-(const VekDate& date, const VekDate& period);

}  // namespace vekDate
