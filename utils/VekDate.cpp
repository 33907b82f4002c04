/*
 * Calendar arithmetic on DateValue, which holds a date as the number yyyymmdd (20090331 for 31
 * March 2009) plus a leap flag that SetYear and SetDateFields keep in step with the year. The Raw
 * functions step years, months or days with carry and borrow but check no range. The Step
 * functions add the null-date and step-size tests and clamp the day. The Between functions order
 * their arguments and count forwards. VekDate wraps one DateValue; its stepping methods work on a
 * copy, commit only when the year stays in 1 to MaxYear, and call AfterChange after a stored
 * change.
 */
#include "utils/VekDate.h"

#include <algorithm>
#include <cstdio>

#include "platform/WinTime.h"
#include "utils/VekDateMask.h"
#include "utils/VekDateTime.h"
#include "utils/VekExcept.h"

namespace vekDate {

namespace {

// February holds 28 here; DaysInMonth adds the leap day itself.
constexpr int16_t kMonthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Steps larger than these leave the years 1-9999 from any starting date; refusing them early also
// keeps the field arithmetic far from overflow.
constexpr int64_t kMaxYearStep = MaxYear;
constexpr int64_t kMaxMonthStep = int64_t{MaxYear} * MonthsInYear;

std::string PrintFields(const char* format, int a, int b, int c) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

bool YearInRange(const DateValue& value) {
    const int16_t year = YearOf(value);
    return year >= 1 && year <= MaxYear;
}

int64_t Magnitude(int64_t n) {
    return n < 0 ? -n : n;
}

}  // namespace

// Compares the leap flag too, whereas VekDate::operator== compares only the number.
bool operator==(const DateValue& a, const DateValue& b) {
    return a.number == b.number && a.leap == b.leap;
}

// Fields are decimal slices of the number: 20090331 gives year 2009, month 3 and day 31.
int16_t YearOf(const DateValue& value) {
    return static_cast<int16_t>(value.number / 10000);
}
int16_t MonthOf(const DateValue& value) {
    return static_cast<int16_t>(value.number / 100 % 100);
}
int16_t DayOf(const DateValue& value) {
    return static_cast<int16_t>(value.number % 100);
}

// Shifts only the year digits by the difference, so month and day stay; the leap flag is
// recomputed because the year alone decides it.
void SetYear(DateValue& value, int16_t year) {
    value.number += (year - YearOf(value)) * 10000;
    value.leap = IsLeapYear(year);
}
// The leap flag stays as it is because the year does not change; the day is not checked against
// the new month.
void SetMonth(DateValue& value, int16_t month) {
    value.number += (month - MonthOf(value)) * 100;
}
void SetDay(DateValue& value, int16_t day) {
    value.number += day - DayOf(value);
}

// Gregorian rule: 2000 is a leap year, 1900 is not, 2008 is.
bool IsLeapYear(int16_t year) {
    if (year % 400 == 0)
        return true;
    if (year % 100 == 0)
        return false;
    return year % 4 == 0;
}

// Returns 0 for a month outside 1-12 instead of indexing past the table.
int16_t DaysInMonth(int16_t year, int16_t month) {
    if (month < 1 || month > MonthsInYear)
        return 0;
    if (month == 2 && IsLeapYear(year))
        return 29;
    return kMonthLengths[month - 1];
}

int16_t DaysInMonth(const DateValue& value) {
    return DaysInMonth(YearOf(value), MonthOf(value));
}

int16_t DaysInYear(int16_t year) {
    return IsLeapYear(year) ? 366 : 365;
}

bool IsNullDate(const DateValue& value) {
    return value.number == 0;
}

// The all-zero triple is the null date and counts as valid. Otherwise the first bad field, year
// before month before day, picks the error code, and all three are reported as year.month.day.
bool ValidateDate(int16_t year, int16_t month, int16_t day, bool throwOnError) {
    if (year == 0 && month == 0 && day == 0)
        return true;
    int code = 0;
    if (year < 1 || year > MaxYear) {
        code = date_code::InvalidYear;
    } else if (month < 1 || month > MonthsInYear) {
        code = date_code::InvalidMonth;
    } else if (day < 1 || day > DaysInMonth(year, month)) {
        code = date_code::InvalidDay;
    } else {
        return true;
    }
    if (throwOnError)
        throw VekExceptDateTime(code, StrVector(PrintFields("%d.%d.%d", year, month, day)));
    return false;
}

// Splits the number as DateValue would and validates the parts, so 0 passes as the null date.
bool ValidateDateNumber(int32_t number, bool throwOnError) {
    DateValue value;
    value.number = number;
    return ValidateDate(YearOf(value), MonthOf(value), DayOf(value), throwOnError);
}

// With validate false the fields are stored as given; DateFromDayOfYear uses this after its own
// loop has produced a valid date.
bool SetDateFields(DateValue& value, int16_t year, int16_t month, int16_t day, bool validate,
                   bool throwOnError) {
    if (validate && !ValidateDate(year, month, day, throwOnError))
        return false;
    value.leap = IsLeapYear(year);
    value.number = year * 10000 + month * 100 + day;
    return true;
}

// Always fills the three fields, even for an invalid date; the result only says whether they form
// a valid date or the null date.
bool SplitDate(const DateValue& value, int16_t& year, int16_t& month, int16_t& day) {
    year = YearOf(value);
    month = MonthOf(value);
    day = DayOf(value);
    return ValidateDate(year, month, day, false);
}

// Leaves value untouched when the number is invalid.
bool AssignDateNumber(DateValue& value, int32_t number) {
    if (!ValidateDateNumber(number, false))
        return false;
    value.number = number;
    value.leap = IsLeapYear(YearOf(value));
    return true;
}

// The day cut to the month's length, for steps that landed in a shorter month.
int16_t ClampDay(const DateValue& value) {
    return std::min(DayOf(value), DaysInMonth(value));
}

// A negative count goes to the opposite function with its sign flipped, so each function steps in
// one direction only; no year range is checked.
void AddYearsRaw(DateValue& value, int n) {
    if (n < 0)
        return SubYearsRaw(value, -n);
    SetYear(value, static_cast<int16_t>(YearOf(value) + n));
}

void SubYearsRaw(DateValue& value, int n) {
    if (n < 0)
        return AddYearsRaw(value, -n);
    SetYear(value, static_cast<int16_t>(YearOf(value) - n));
}

// Past December, whole years carry: November plus 3 gives sum 14, one year on and month (13 % 12)
// + 1 = 2.
void AddMonthsRaw(DateValue& value, int n) {
    if (n < 0)
        return SubMonthsRaw(value, -n);
    const int sum = MonthOf(value) + n;
    if (sum <= MonthsInYear) {
        SetMonth(value, static_cast<int16_t>(sum));
        return;
    }
    AddYearsRaw(value, (sum - 1) / MonthsInYear);
    SetMonth(value, static_cast<int16_t>((sum - 1) % MonthsInYear + 1));
}

// Whole years go first, then one more year is borrowed when the remaining months reach January or
// earlier: March minus 14 drops a year and leaves 2, giving January; March minus 3 borrows a year
// and gives month 15 - 3 = 12.
void SubMonthsRaw(DateValue& value, int n) {
    if (n < 0)
        return AddMonthsRaw(value, -n);
    int month = MonthOf(value);
    if (n > MonthsInYear - 1) {
        SubYearsRaw(value, n / MonthsInYear);
        n %= MonthsInYear;
    }
    if (n >= month) {
        SubYearsRaw(value, 1);
        month += MonthsInYear;
    }
    SetMonth(value, static_cast<int16_t>(month - n));
}

// Walks month by month, taking each month's length from the running day until it fits. The day is
// set only at the end, so an oversized day already in the start month carries too: AddDaysRaw with
// 0 turns 2009-02-31 into 2009-03-03.
void AddDaysRaw(DateValue& value, int n) {
    if (n < 0)
        return SubDaysRaw(value, -n);
    int sum = DayOf(value) + n;
    while (DaysInMonth(value) < sum) {
        sum -= DaysInMonth(value);
        AddMonthsRaw(value, 1);
    }
    SetDay(value, static_cast<int16_t>(sum));
}

// A count below the day stays in the month. Otherwise n becomes the distance back from the last
// day of the previous month, and whole months are dropped while n exceeds their length.
void SubDaysRaw(DateValue& value, int n) {
    if (n < 0)
        return AddDaysRaw(value, -n);
    const int day = DayOf(value);
    if (n < day) {
        SetDay(value, static_cast<int16_t>(day - n));
        return;
    }
    n -= day;
    int length = 0;
    for (;;) {
        SubMonthsRaw(value, 1);
        length = DaysInMonth(value);
        if (length >= n)
            break;
        n -= length;
    }
    // n equal to the month's length would give day 0, so the result is the last day of the month
    // before. 2009-03-10 minus 38 leaves n 28 in February and ends on 2009-01-31; minus 10 leaves
    // n 0 and gives 2009-02-28.
    if (n == length) {
        SubMonthsRaw(value, 1);
        SetDay(value, DaysInMonth(value));
    } else {
        SetDay(value, static_cast<int16_t>(length - n));
    }
}

// The null date has no place in the calendar to step from: a raw step would give year n with month
// and day 0, a date that nothing else accepts.
bool StepYears(DateValue& value, int64_t n) {
    // The size is tested on the 64-bit count before the cast to int, so a huge count is refused
    // rather than truncated.
    if (IsNullDate(value) || Magnitude(n) > kMaxYearStep)
        return false;
    AddYearsRaw(value, static_cast<int>(n));
    // Clamping, not carrying: 2008-02-29 plus one year gives 2009-02-28.
    SetDay(value, ClampDay(value));
    return true;
}

// The limit is tested on the year the months carry into (9999-12 plus one month fails), and
// subtraction never reaches year 0.
bool StepMonths(DateValue& value, int64_t n) {
    if (IsNullDate(value) || Magnitude(n) > kMaxMonthStep)
        return false;
    AddMonthsRaw(value, static_cast<int>(n));
    // 2009-01-31 plus one month becomes 2009-02-28, whereas operator+= carries the same day into
    // March.
    SetDay(value, ClampDay(value));
    return true;
}

// The year range is not tested here; ChangeWithinYears checks it after the step.
bool StepDays(DateValue& value, int64_t n) {
    if (Magnitude(n) > MaxDayStep)
        return false;
    AddDaysRaw(value, static_cast<int>(n));
    return true;
}

namespace {

// Counts calendar years only: 2008-12-31 to 2009-01-01 gives 1.
int ForwardYears(const DateValue& a, const DateValue& b) {
    return YearOf(b) - YearOf(a);
}

// 2008-11 to 2009-02 gives 12 + 2 - 11 = 3; the days are ignored.
int ForwardMonths(const DateValue& a, const DateValue& b) {
    return (YearOf(b) - YearOf(a)) * MonthsInYear + MonthOf(b) - MonthOf(a);
}

// The lengths of the months from fromMonth up to but not including toMonth; 0 when fromMonth >=
// toMonth.
int MonthsLengthBetween(int16_t year, int16_t fromMonth, int16_t toMonth) {
    int days = 0;
    for (int16_t month = fromMonth; month < toMonth; ++month)
        days += DaysInMonth(year, month);
    return days;
}

// Expects a not after b. Across years it sums the rest of a's month, a's later months, b's earlier
// months, b's day and each full year between: 2008-12-30 to 2009-01-02 gives 1 + 0 + 0 + 2 = 3.
int ForwardDays(const DateValue& a, const DateValue& b) {
    const int16_t yearA = YearOf(a);
    const int16_t yearB = YearOf(b);
    if (yearB > yearA) {
        int days = DaysInMonth(a) - DayOf(a) + MonthsLengthBetween(yearA, MonthOf(a) + 1, MonthsInYear + 1) +
                   MonthsLengthBetween(yearB, 1, MonthOf(b)) + DayOf(b);
        for (int year = yearA + 1; year < yearB; ++year)
            days += DaysInYear(static_cast<int16_t>(year));
        return days;
    }
    if (yearB == yearA && MonthOf(b) > MonthOf(a)) {
        return DaysInMonth(a) - DayOf(a) + MonthsLengthBetween(yearA, MonthOf(a) + 1, MonthOf(b)) + DayOf(b);
    }
    // Same month: a plain difference of days.
    return DayOf(b) - DayOf(a);
}

// Orders the pair by their yyyymmdd numbers and negates when a is later, so each forward function
// sees its arguments in order.
template <typename Forward>
int Signed(const DateValue& a, const DateValue& b, Forward forward) {
    return a.number > b.number ? -forward(b, a) : forward(a, b);
}

}  // namespace

int YearsBetween(const DateValue& a, const DateValue& b) {
    return Signed(a, b, ForwardYears);
}
int MonthsBetween(const DateValue& a, const DateValue& b) {
    return Signed(a, b, ForwardMonths);
}
int DaysBetween(const DateValue& a, const DateValue& b) {
    return Signed(a, b, ForwardDays);
}

// Adds the lengths of the months before month: 5 March 2009 gives 5 + 31 + 28 = 64. The cap at 13
// stops the loop from running past December.
int16_t DayOfYear(int16_t year, int16_t month, int16_t day) {
    const int16_t lastFullMonth = std::min<int16_t>(month, MonthsInYear + 1);
    return static_cast<int16_t>(day + MonthsLengthBetween(year, 1, lastFullMonth));
}

int16_t DayOfYear(const DateValue& value) {
    return DayOfYear(YearOf(value), MonthOf(value), DayOf(value));
}

int16_t DayOfWeek(int16_t year, int16_t month, int16_t day) {
    const int64_t days = platform::DaysFromCivil(year, month, day);  // 1970-01-01 was a Thursday
    // Adding 4 maps 1970-01-01 to Thursday as 4, so 0 is Sunday; the second modulo keeps dates
    // before 1970, with negative day counts, within 0-6.
    return static_cast<int16_t>(((days + 4) % DaysInWeek + DaysInWeek) % DaysInWeek);
}

DateValue DateFromDayOfYear(int16_t year, int16_t dayOfYear) {
    // A day of the year below 1 would step before January: it is refused like one past December. A
    // year outside 1-9999 would give a date no other call accepts.
    const bool yearValid = year >= 1 && year <= MaxYear;
    if (!yearValid || dayOfYear < 1 || dayOfYear > DaysInYear(year)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d, %d", year, dayOfYear);
        throw VekExceptDateTime(yearValid ? date_code::InvalidDay : date_code::InvalidYear,
                                StrVector(buffer));
    }
    // Subtracts month lengths until the day fits: in 2009, day 60 becomes 29 in February and then
    // 1 in March, giving 2009-03-01.
    int16_t month = 1;
    while (dayOfYear > DaysInMonth(year, month)) {
        dayOfYear = static_cast<int16_t>(dayOfYear - DaysInMonth(year, month));
        ++month;
    }
    DateValue value;
    SetDateFields(value, year, month, dayOfYear, false, false);
    return value;
}

// out is zeroed first, so a failure leaves an empty tm.
bool DateToTm(const DateValue& value, std::tm& out) {
    out = std::tm{};
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    if (IsNullDate(value) || !SplitDate(value, year, month, day))
        return false;
    return FieldsToTm(year, month, day, 0, 0, 0, out);
}

time_t DateToTimeT(const DateValue& value) {
    if (IsNullDate(value))
        return 0;
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    // Seconds since 1970 are not negative: earlier dates fail, as they always did.
    if (!SplitDate(value, year, month, day) || year < 1970)
        return -1;
    // Whole days since 1970-01-01 times 86400 seconds; the time of day is 0.
    return static_cast<time_t>(platform::DaysFromCivil(year, month, day) * 86400);
}

// ---- VekDate ----

VekDate::VekDate(int16_t year, int16_t month, int16_t day) {
    // An invalid triple throws InvalidDate with the fields in the default format; the all-zero
    // triple is accepted as the null date.
    if (!SetDateFields(value_, year, month, day, true, false)) {
        throw VekExceptDateTime(date_code::InvalidDate, VEK_LOCATION,
                                StrVector(FormatFields(year, month, day, DefaultDateFormat)));
    }
    AfterChange();
}

// An invalid number does not throw: AssignDateNumber then leaves value_ as it was initialised.
VekDate::VekDate(int32_t number) {
    AssignDateNumber(value_, number);
}

VekDate::VekDate(const VekDateTime& dateTime) {
    *this = dateTime;
}

VekDate::~VekDate() = default;

VekDate& VekDate::operator=(const VekDate& other) {
    if (this == &other)
        return *this;
    other.IsChecked();
    value_ = other.value_;
    AfterChange();
    return *this;
}

VekDate& VekDate::operator=(int32_t number) {
    // Throws for an invalid number before anything is stored; 0 stores the null date.
    ValidateDateNumber(number, true);
    value_.number = number;
    value_.leap = vekDate::IsLeapYear(YearOf(value_));
    AfterChange();
    return *this;
}

VekDate& VekDate::operator=(const VekDateTime& dateTime) {
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    DateValue local;
    // When no date comes out, the default-made local is stored instead.
    if (dateTime.GetDate(year, month, day, true))
        SetDateFields(local, year, month, day, false, false);
    value_ = local;
    AfterChange();
    return *this;
}

// IsChecked returns true here, so this reduces to the test for number 0.
bool VekDate::IsNull() const {
    return IsChecked() ? value_.number == 0 : true;
}
bool VekDate::AfterChange() {
    return true;
}
bool VekDate::IsChecked() const {
    return true;
}

VekDate& VekDate::Clear() {
    value_ = DateValue();
    AfterChange();
    return *this;
}

// Keeps the old date when the current time cannot be converted.
void VekDate::SetToday() {
    const DateTimeValue now = TimeTToDateTime(std::time(nullptr));
    if (!IsFailureMarker(now))
        value_ = now.date;
}

bool VekDate::SetDate(int16_t year, int16_t month, int16_t day) {
    if (!IsChecked())
        return false;
    if (!SetDateFields(value_, year, month, day, true, false))
        return false;
    return AfterChange();
}

bool VekDate::GetDate(int16_t& year, int16_t& month, int16_t& day) const {
    if (!IsChecked())
        return false;
    return SplitDate(value_, year, month, day);
}

int16_t VekDate::GetYear() const {
    return IsChecked() ? YearOf(value_) : -1;
}
int16_t VekDate::GetMonth() const {
    return IsChecked() ? MonthOf(value_) : -1;
}
int16_t VekDate::GetDay() const {
    return IsChecked() ? DayOf(value_) : -1;
}

int32_t VekDate::GetDateNumber() const {
    IsChecked();
    return value_.number;
}

// Reads the stored flag instead of recomputing it from the year.
bool VekDate::IsLeapYear() const {
    return IsChecked() && value_.leap;
}

bool VekDate::IsValid(bool throwOnError) const {
    return IsChecked() && ValidateDateNumber(value_.number, throwOnError);
}

int16_t VekDate::DaysInMonth() const {
    return vekDate::DaysInMonth(value_);
}

int16_t VekDate::DayOfYear() const {
    if (!IsChecked()) {
        throw VekExceptDateTime(date_code::InvalidDate, VEK_LOCATION, StrVector(value_.number));
    }
    return vekDate::DayOfYear(value_);
}

// DateFromDayOfYear throws for an invalid year or day before value_ is touched.
bool VekDate::SetDayOfYear(int16_t year, int16_t dayOfYear) {
    value_ = DateFromDayOfYear(year, dayOfYear);
    return AfterChange();
}

template <typename Step>
bool VekDate::ChangeWithinYears(Step step) {
    if (!IsChecked())
        return false;
    DateValue work = value_;
    // The step runs on a copy; a failed step, or a year outside 1 to MaxYear, leaves value_ as it
    // was and returns false.
    if (!step(work) || !YearInRange(work))
        return false;
    value_ = work;
    return AfterChange();
}

bool VekDate::AddYears(int n) {
    return ChangeWithinYears([n](DateValue& work) { return StepYears(work, n); });
}
bool VekDate::SubYears(int n) {
    // Negated in 64 bits, so that n = INT_MIN cannot overflow.
    return ChangeWithinYears([n](DateValue& work) { return StepYears(work, -int64_t{n}); });
}
bool VekDate::AddMonths(int n) {
    return ChangeWithinYears([n](DateValue& work) { return StepMonths(work, n); });
}
bool VekDate::SubMonths(int n) {
    return ChangeWithinYears([n](DateValue& work) { return StepMonths(work, -int64_t{n}); });
}
bool VekDate::AddDays(int n) {
    return ChangeWithinYears([n](DateValue& work) { return StepDays(work, n); });
}
bool VekDate::SubDays(int n) {
    return ChangeWithinYears([n](DateValue& work) { return StepDays(work, -int64_t{n}); });
}

// A refused step leaves the date unchanged and reports nothing.
VekDate& VekDate::operator++() {
    AddDays(1);
    return *this;
}
VekDate& VekDate::operator++(int) {
    return ++*this;
}
VekDate& VekDate::operator--() {
    SubDays(1);
    return *this;
}
VekDate& VekDate::operator--(int) {
    return --*this;
}

// The period's year, month and day fields serve as counts, applied in that order without clamping,
// so a day beyond the month reached is carried forward by AddDaysRaw.
VekDate& VekDate::operator+=(const VekDate& period) {
    if (!IsChecked() || !period.IsChecked())
        return *this;
    AddYearsRaw(value_, YearOf(period.value_));
    AddMonthsRaw(value_, MonthOf(period.value_));
    // Even a day count of 0 runs the carry: 2009-01-31 plus a period of month 1 reaches 2009-02-31
    // after the months and ends on 2009-03-03.
    AddDaysRaw(value_, DayOf(period.value_));
    AfterChange();
    return *this;
}

VekDate& VekDate::operator-=(const VekDate& period) {
    if (!IsChecked() || !period.IsChecked())
        return *this;
    SubYearsRaw(value_, YearOf(period.value_));
    SubMonthsRaw(value_, MonthOf(period.value_));
    SubDaysRaw(value_, DayOf(period.value_));
    // A day beyond the month the subtraction reached (2009-03-31 less one month) is carried into
    // the next month, as addition does, so no impossible date is stored.
    AddDaysRaw(value_, 0);
    AfterChange();
    return *this;
}

// Compares the numbers only, not the leap flags.
bool VekDate::operator==(const VekDate& other) const {
    IsChecked();
    other.IsChecked();
    return value_.number == other.value_.number;
}
bool VekDate::operator!=(const VekDate& other) const {
    return !(*this == other);
}
bool VekDate::operator<(const VekDate& other) const {
    IsChecked();
    other.IsChecked();
    return value_.number < other.value_.number;
}
// The other relations derive from operator<, and ordering by the yyyymmdd number is chronological
// order.
bool VekDate::operator<=(const VekDate& other) const {
    return !(other < *this);
}
bool VekDate::operator>(const VekDate& other) const {
    return other < *this;
}
bool VekDate::operator>=(const VekDate& other) const {
    return !(*this < other);
}

int VekDate::YearsBetween(const VekDate& other) const {
    if (!IsChecked() || !other.IsChecked())
        return -1;
    return vekDate::YearsBetween(value_, other.value_);
}
int VekDate::MonthsBetween(const VekDate& other) const {
    if (!IsChecked() || !other.IsChecked())
        return -1;
    return vekDate::MonthsBetween(value_, other.value_);
}
int VekDate::DaysBetween(const VekDate& other) const {
    if (!IsChecked() || !other.IsChecked())
        return -1;
    return vekDate::DaysBetween(value_, other.value_);
}

std::string VekDate::ToText() const {
    if (!IsChecked())
        return std::string();
    return ToText(GetDefaultMask());
}

std::string VekDate::ToText(const char* mask) const {
    if (IsNull())
        return std::string();
    return FormatDate(value_, mask);
}

const char* VekDate::GetDefaultMask() {
    return DefaultDateFormat;
}

// The current fields are the starting values handed to ParseByMask; the parsed fields are
// validated on a copy and stored only when valid.
bool VekDate::Parse(const char* text, const char* mask, bool throwOnError) {
    if (!IsChecked())
        return false;
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    // The null date splits into three zeros and passes this test.
    if (!SplitDate(value_, year, month, day))
        return false;
    if (!ParseByMask(text, mask, year, month, day, throwOnError))
        return false;
    DateValue work = value_;
    if (!SetDateFields(work, year, month, day, true, throwOnError))
        return false;
    value_ = work;
    return AfterChange();
}

bool VekDate::FromTimeT(time_t t, bool throwOnError) {
    const DateTimeValue converted = TimeTToDateTime(t);
    // A date number of -1 marks a failed conversion.
    if (converted.date.number != -1) {
        value_ = converted.date;
        return AfterChange();
    }
    if (throwOnError)
        throw VekExceptBaseArg(vek_code::InvalidData, VEK_LOCATION, StrVector(Int64ToText(t)));
    return false;
}

time_t VekDate::ToTimeT() const {
    return IsChecked() ? DateToTimeT(value_) : -1;
}

bool VekDate::ToTm(std::tm& out) const {
    return IsChecked() && DateToTm(value_, out);
}

// Works on a copy, so the left operand stays unchanged.
VekDate operator+(const VekDate& date, const VekDate& period) {
    VekDate result(date);
    result += period;
    return result;
}

VekDate operator-(const VekDate& date, const VekDate& period) {
    VekDate result(date);
    result -= period;
    return result;
}

}  // namespace vekDate
