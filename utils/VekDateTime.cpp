/*
 * Implements the date-time, in which a DateTimeValue pairs a DateValue with a time number hhmmss.
 * The free functions read and set its fields by decimal arithmetic, validate them, step them with
 * carries, take differences and convert to and from time_t, std::tm and SYSTEMTIME. The raw steps
 * run through a chain of TimeField records: seconds carry into minutes, minutes into hours and
 * hours into days of the date. VekDateTime stores its value in UTC. Members given local true
 * convert through LocalToUtc before storing, and read UtcToLocal of the stored value through
 * Frame. Changes are made on a work copy, committed only on success and followed by AfterChange,
 * with IsChecked guarding most members.
 */
#include "utils/VekDateTime.h"

#include <cmath>
#include <cstdio>

#include "utils/LocalTime.h"
#include "utils/VekDateMask.h"
#include "utils/VekExcept.h"

namespace vekDate {

namespace {

// Hour steps larger than this leave the years 1-9999 from any starting point.
constexpr int64_t kMaxHourStep = MaxDayStep * HoursInDay;

// Widens before negating, so INT_MIN gives 2147483648 instead of overflowing.
int64_t Magnitude(int n) {
    return n < 0 ? -static_cast<int64_t>(n) : n;
}

// Adds the difference so the other digits stay: 134501 with hour 7 adds (7 - 13) * 10000 and gives
// 074501. For a valid field, AddField and SubField pass values from 0 to base - 1, so no carry is
// needed here.
void SetHour(DateTimeValue& value, int16_t hour) {
    value.time += (hour - HourOf(value)) * 10000;
}
void SetMinute(DateTimeValue& value, int16_t minute) {
    value.time += (minute - MinuteOf(value)) * 100;
}
void SetSecond(DateTimeValue& value, int16_t second) {
    value.time += second - SecondOf(value);
}

// One field of the time number for the raw steps: its values run from 0 to base - 1 and it carries
// into the next larger unit. A subtraction of more than splitAbove units first takes the whole larger
// units (above 23 hours but above 60 minutes or seconds; for valid fields the results agree).
struct TimeField {
    int16_t (*get)(const DateTimeValue&);
    void (*set)(DateTimeValue&, int16_t);
    int64_t base;
    int64_t splitAbove;
    // The carry and borrow into the next larger unit; for hours this is the day of the date.
    void (*addLarger)(DateTimeValue&, int64_t);
    void (*subLarger)(DateTimeValue&, int64_t);
};

// The raw steps work on 64 bits so that any int step, INT_MIN included, can be negated.
void AddField(const TimeField& field, DateTimeValue& value, int64_t n);
void SubField(const TimeField& field, DateTimeValue& value, int64_t n);

// Hours carry into the date's days through the raw day steps. An int hour step gives at most
// 89478485 days, which fits the int cast.
constexpr TimeField kHours{
    HourOf,
    SetHour,
    HoursInDay,
    HoursInDay - 1,
    [](DateTimeValue& value, int64_t days) { AddDaysRaw(value.date, static_cast<int>(days)); },
    [](DateTimeValue& value, int64_t days) { SubDaysRaw(value.date, static_cast<int>(days)); },
};
constexpr TimeField kMinutes{
    MinuteOf,
    SetMinute,
    MinutesInHour,
    MinutesInHour,
    [](DateTimeValue& value, int64_t hours) { AddField(kHours, value, hours); },
    [](DateTimeValue& value, int64_t hours) { SubField(kHours, value, hours); },
};
// Seconds carry into kMinutes, which carries into kHours, so one step can ripple into the date.
// For 23:59:59 plus 1 second, 60 seconds carry 1 minute, 60 minutes carry 1 hour and 24 hours
// carry 1 day, ending at 00:00:00 of the next day.
constexpr TimeField kSeconds{
    SecondOf,
    SetSecond,
    SecondsInMinute,
    SecondsInMinute,
    [](DateTimeValue& value, int64_t minutes) { AddField(kMinutes, value, minutes); },
    [](DateTimeValue& value, int64_t minutes) { SubField(kMinutes, value, minutes); },
};

// Adds n units. Below base the field is simply set; otherwise total / base carries into the larger
// unit and the field becomes total % base. Example: minute 50 plus 75 is 125, so 2 hours carry and
// the minute becomes 5.
void AddField(const TimeField& field, DateTimeValue& value, int64_t n) {
    if (n < 0)
        return SubField(field, value, -n);
    const int64_t total = field.get(value) + n;
    if (total < field.base) {
        field.set(value, static_cast<int16_t>(total));
        return;
    }
    field.addLarger(value, total / field.base);
    field.set(value, static_cast<int16_t>(total % field.base));
}

// Subtracts n units, borrowing from the larger unit. For minute 10 minus 130, 130 is above 60, so
// 2 hours are taken and n becomes 10, leaving minute 0. For minute 5 minus 20 there is no split,
// but 5 < 20 borrows 1 hour and gives 65 - 20 = 45.
void SubField(const TimeField& field, DateTimeValue& value, int64_t n) {
    if (n < 0)
        return AddField(field, value, -n);
    int64_t current = field.get(value);
    if (n > field.splitAbove) {
        field.subLarger(value, n / field.base);
        n %= field.base;
    }
    if (current < n) {
        field.subLarger(value, 1);
        current += field.base;
    }
    field.set(value, static_cast<int16_t>(current - n));
}

// The checked steps leave the year to their caller; ChangeWithinYears checks it with this before
// committing.
bool YearInRange(const DateTimeValue& value) {
    const int16_t year = YearOf(value.date);
    return year >= 1 && year <= MaxYear;
}

// Expects a not later than b, which HoursBetween arranges, and counts whole days as 24 hours each.
// From 2009-02-12 22:00 to 2009-02-13 01:00 this gives 24 * 1 + 1 - 22 = 3.
int ForwardHours(const DateTimeValue& a, const DateTimeValue& b) {
    return HoursInDay * DaysBetween(a.date, b.date) + HourOf(b) - HourOf(a);
}

// Widened to long long before scaling, so minute and second counts do not overflow int.
long long ForwardMinutes(const DateTimeValue& a, const DateTimeValue& b) {
    return MinutesInHour * static_cast<long long>(ForwardHours(a, b)) + MinuteOf(b) - MinuteOf(a);
}

long long ForwardSeconds(const DateTimeValue& a, const DateTimeValue& b) {
    return SecondsInMinute * ForwardMinutes(a, b) + SecondOf(b) - SecondOf(a);
}

// Throws 651 with the stored date number when IsChecked is false; VekDateTime's own IsChecked
// returns true.
void ThrowIfUnusable(const VekDateTime& value) {
    if (!value.IsChecked()) {
        throw VekExceptDateTime(date_code::InvalidDate, VEK_LOCATION, StrVector(value.Value().date.number));
    }
}

}  // namespace

bool operator==(const DateTimeValue& a, const DateTimeValue& b) {
    return a.date == b.date && a.time == b.time;
}

// Both yyyymmdd and hhmmss grow with time, so the date number decides and the time breaks ties.
bool IsEarlier(const DateTimeValue& a, const DateTimeValue& b) {
    if (a.date.number != b.date.number)
        return a.date.number < b.date.number;
    return a.time < b.time;
}

// Both parts are -1, the failure marker of the conversions.
DateTimeValue FailureMarker() {
    DateTimeValue marker;
    marker.date.number = -1;
    marker.date.leap = false;
    marker.time = -1;
    return marker;
}

// Either part being -1 counts, so a result with only its date or only its time marked is still a
// failure.
bool IsFailureMarker(const DateTimeValue& value) {
    return value.date.number == -1 || value.time == -1;
}

// The time number is hhmmss: 134501 gives hour 13, minute 45 and second 1.
int16_t HourOf(const DateTimeValue& value) {
    return static_cast<int16_t>(value.time / 10000);
}
int16_t MinuteOf(const DateTimeValue& value) {
    return static_cast<int16_t>(value.time / 100 % 100);
}
int16_t SecondOf(const DateTimeValue& value) {
    return static_cast<int16_t>(value.time % 100);
}

// The first failing field in the order hour, minute, second picks the code. The argument is
// unpadded, so hour 25, minute 3, second 0 reads "25:3:0".
bool ValidateTime(int16_t hour, int16_t minute, int16_t second, bool throwOnError) {
    int code = 0;
    if (hour < 0 || hour >= HoursInDay) {
        code = date_code::InvalidHour;
    } else if (minute < 0 || minute >= MinutesInHour) {
        code = date_code::InvalidMinute;
    } else if (second < 0 || second >= SecondsInMinute) {
        code = date_code::InvalidSecond;
    } else {
        return true;
    }
    if (throwOnError) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%d:%d:%d", hour, minute, second);
        throw VekExceptDateTime(code, StrVector(buffer));
    }
    return false;
}

// The number is split like a stored time. 246000 gives hour 24 and code 656; -1 gives hour 0,
// minute 0 and second -1, hence code 658.
bool ValidateTimeNumber(int32_t number, bool throwOnError) {
    DateTimeValue value;
    value.time = number;
    return ValidateTime(HourOf(value), MinuteOf(value), SecondOf(value), throwOnError);
}

bool SetTimeFields(DateTimeValue& value, int16_t hour, int16_t minute, int16_t second, bool validate,
                   bool throwOnError) {
    if (validate && !ValidateTime(hour, minute, second, throwOnError))
        return false;
    // Without validate the fields are stored as given, so the number may hold out-of-range digits.
    value.time = hour * 10000 + minute * 100 + second;
    return true;
}

// The fields are written even when they are not a valid time.
bool SplitTime(const DateTimeValue& value, int16_t& hour, int16_t& minute, int16_t& second) {
    hour = HourOf(value);
    minute = MinuteOf(value);
    second = SecondOf(value);
    return ValidateTime(hour, minute, second, false);
}

bool IsNullDateTime(const DateTimeValue& value) {
    return value.date.number == 0 && value.time == 0;
}

void AddHoursRaw(DateTimeValue& value, int n) {
    AddField(kHours, value, n);
}
void SubHoursRaw(DateTimeValue& value, int n) {
    SubField(kHours, value, n);
}
void AddMinutesRaw(DateTimeValue& value, int n) {
    AddField(kMinutes, value, n);
}
void SubMinutesRaw(DateTimeValue& value, int n) {
    SubField(kMinutes, value, n);
}
void AddSecondsRaw(DateTimeValue& value, int n) {
    AddField(kSeconds, value, n);
}
void SubSecondsRaw(DateTimeValue& value, int n) {
    SubField(kSeconds, value, n);
}

int HoursBetween(const DateTimeValue& a, const DateTimeValue& b) {
    return IsEarlier(b, a) ? -ForwardHours(b, a) : ForwardHours(a, b);
}
long long MinutesBetween(const DateTimeValue& a, const DateTimeValue& b) {
    return IsEarlier(b, a) ? -ForwardMinutes(b, a) : ForwardMinutes(a, b);
}
long long SecondsBetween(const DateTimeValue& a, const DateTimeValue& b) {
    return IsEarlier(b, a) ? -ForwardSeconds(b, a) : ForwardSeconds(a, b);
}

// 0 seconds maps to the null value, not to 1970-01-01 00:00:00, matching DateTimeToTimeT, which
// gives 0 for the null value.
DateTimeValue TimeTToDateTime(time_t t) {
    if (t == 0)
        return DateTimeValue();
    // Negative seconds lie before 1970, where the calendar of seconds does not reach.
    if (t < 0)
        return FailureMarker();
    std::tm utc{};
    // gmtime_r is the reentrant POSIX form; it returns null when the result cannot be represented.
    if (!gmtime_r(&t, &utc))
        return FailureMarker();
    return TmToDateTime(utc);
}

DateTimeValue TmToDateTime(const std::tm& tm) {
    // Range-check before narrowing to 16 bits: a wrapped year could look valid.
    const long long year = static_cast<long long>(tm.tm_year) + 1900;
    if (year < 1 || year > MaxYear)
        return FailureMarker();
    DateTimeValue value;
    // Validated without throwing; tm fields outside the calendar or the clock, such as a tm_sec of
    // 60, give the failure marker.
    if (!SetDateFields(value.date, static_cast<int16_t>(year), static_cast<int16_t>(tm.tm_mon + 1),
                       static_cast<int16_t>(tm.tm_mday), true, false) ||
        !SetTimeFields(value, static_cast<int16_t>(tm.tm_hour), static_cast<int16_t>(tm.tm_min),
                       static_cast<int16_t>(tm.tm_sec), true, false)) {
        return FailureMarker();
    }
    return value;
}

bool DateTimeToTm(const DateTimeValue& value, std::tm& out) {
    // Zeroed first, so every false return leaves a zeroed record.
    out = std::tm{};
    int16_t year, month, day, hour, minute, second;
    // The null value would pass both splits, since 0.0.0 and 00:00:00 are valid, so it is refused
    // explicitly.
    if (IsNullDateTime(value) || !SplitDate(value.date, year, month, day) ||
        !SplitTime(value, hour, minute, second)) {
        return false;
    }
    return FieldsToTm(year, month, day, hour, minute, second, out);
}

time_t DateTimeToTimeT(const DateTimeValue& value) {
    if (IsNullDateTime(value))
        return 0;
    int16_t hour, minute, second;
    // A time of day on the null date is no instant.
    if (IsNullDate(value.date) || !SplitTime(value, hour, minute, second))
        return -1;
    // Midnight of the date in UTC, or -1 for an invalid date or one before 1970. The time of day
    // is then added in seconds, so 1970-01-02 01:00:00 gives 86400 + 3600 = 90000.
    const time_t midnight = DateToTimeT(value.date);
    if (midnight < 0)
        return -1;
    return midnight + hour * 3600 + minute * 60 + second;
}

platform::SYSTEMTIME DateTimeToSystemTime(const DateTimeValue& value) {
    // The fields are copied without validation; the null value gives zeros in all six.
    platform::SYSTEMTIME st;
    st.wYear = static_cast<uint16_t>(YearOf(value.date));
    st.wMonth = static_cast<uint16_t>(MonthOf(value.date));
    st.wDay = static_cast<uint16_t>(DayOf(value.date));
    st.wHour = static_cast<uint16_t>(HourOf(value));
    st.wMinute = static_cast<uint16_t>(MinuteOf(value));
    st.wSecond = static_cast<uint16_t>(SecondOf(value));
    return st;
}

DateTimeValue SystemTimeToDateTime(const platform::SYSTEMTIME& st) {
    DateTimeValue value;
    // Neither the date nor the time is validated here.
    SetDateFields(value.date, static_cast<int16_t>(st.wYear), static_cast<int16_t>(st.wMonth),
                  static_cast<int16_t>(st.wDay), false, false);
    SetTimeFields(value, static_cast<int16_t>(st.wHour), static_cast<int16_t>(st.wMinute),
                  static_cast<int16_t>(st.wSecond), false, false);
    return value;
}

// ---- VekDateTime ----

VekDateTime::VekDateTime() {
    // EnsureTimeZone runs first in the constructors here, before any local conversion.
    EnsureTimeZone();
}

VekDateTime::VekDateTime(int16_t year, int16_t month, int16_t day, bool local) {
    EnsureTimeZone();
    DateTimeValue work;
    // Validated without throwing, so that the failure can be reported as 651 with the fields
    // formatted through the default date mask.
    if (!SetDateFields(work.date, year, month, day, true, false)) {
        throw VekExceptDateTime(date_code::InvalidDate, VEK_LOCATION,
                                StrVector(FormatFields(year, month, day, DefaultDateFormat)));
    }
    // Local fields are converted to the stored UTC value; a failed conversion throws 652.
    if (local) {
        work = LocalToUtc(work);
        if (IsFailureMarker(work)) {
            throw VekExceptDateTime(date_code::InvalidTime, VEK_LOCATION,
                                    StrVector(FormatDateTime(work, DefaultDateTimeFormat)));
        }
    }
    value_ = work;
    AfterChange();
}

VekDateTime::VekDateTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                         int16_t second, bool local) {
    EnsureTimeZone();
    DateTimeValue work;
    // The text is built only on the throw paths that need it.
    auto fieldsText = [&] {
        return FormatFields(year, month, day, hour, minute, second, DefaultDateTimeFormat);
    };
    if (!SetDateFields(work.date, year, month, day, true, false) ||
        !SetTimeFields(work, hour, minute, second, true, false)) {
        throw VekExceptDateTime(date_code::InvalidDate, VEK_LOCATION, StrVector(fieldsText()));
    }
    if (local) {
        work = LocalToUtc(work);
        if (IsFailureMarker(work)) {
            throw VekExceptDateTime(date_code::InvalidTime, VEK_LOCATION, StrVector(fieldsText()));
        }
    }
    value_ = work;
    AfterChange();
}

// The date's fields are set as a local date through SetDate.
VekDateTime::VekDateTime(const VekDate& date) : VekDateTime() {
    SetDate(date, true);
}

VekDateTime::~VekDateTime() = default;

VekDateTime& VekDateTime::operator=(const VekDateTime& other) {
    // Self-assignment returns early, so AfterChange does not run.
    if (this == &other)
        return *this;
    other.IsChecked();
    value_ = other.value_;
    AfterChange();
    return *this;
}

VekDateTime& VekDateTime::operator=(const VekDate& date) {
    Clear();
    SetDate(date, true);
    return *this;
}

VekDateTime& VekDateTime::operator=(double number) {
    // Assigns a decimal number read as UTC with exceptions on: yyyymmdd or yyyymmddhhmmss as
    // FromNumber reads it, and InvalidData otherwise.
    FromNumber(number, true, false, true);  // 0 clears
    return *this;
}

VekDateTime& VekDateTime::operator=(time_t t) {
    // Assigns UTC seconds with exceptions on; a value that cannot be converted throws and leaves
    // the object unchanged.
    FromTimeT(t, false, true);
    return *this;
}

VekDateTime& VekDateTime::SetNow() {
    // Goes through operator=(time_t), so the current UTC instant is stored and a failure throws.
    return *this = std::time(nullptr);
}

bool VekDateTime::IsNull() const {
    // An object that fails IsChecked counts as null.
    return IsChecked() ? IsNullDateTime(value_) : true;
}
bool VekDateTime::AfterChange() {
    return true;
}
bool VekDateTime::IsChecked() const {
    return true;
}

VekDateTime& VekDateTime::Clear() {
    value_ = DateTimeValue();
    AfterChange();
    return *this;
}

// The view of the value that a local flag asks for: a converted copy for local, otherwise the
// stored UTC value.
DateTimeValue VekDateTime::Frame(bool local) const {
    return local ? UtcToLocal(value_) : value_;
}

// Converts a work copy built in the local frame back to UTC. On failure value_ is untouched and
// false is returned; otherwise the result of AfterChange is returned.
bool VekDateTime::Store(DateTimeValue work, bool local) {
    if (local) {
        work = LocalToUtc(work);
        if (IsFailureMarker(work))
            return false;
    }
    value_ = work;
    return AfterChange();
}

bool VekDateTime::SetDate(int16_t year, int16_t month, int16_t day, bool local) {
    if (!IsChecked())
        return false;
    // Works in the requested frame, so the time of day keeps its wall-clock value there. With
    // local, 2009-02-12 23:30 moved to 2009-03-01 stays 23:30 local, whatever UTC date that is.
    DateTimeValue work = Frame(local);
    if (!SetDateFields(work.date, year, month, day, true, false))
        return false;
    return Store(work, local);
}

bool VekDateTime::SetDate(const VekDate& date, bool local) {
    return SetDate(date.GetYear(), date.GetMonth(), date.GetDay(), local);
}

bool VekDateTime::SetTime(int16_t hour, int16_t minute, int16_t second, bool local) {
    if (!IsChecked())
        return false;
    DateTimeValue work = Frame(local);
    if (!SetTimeFields(work, hour, minute, second, true, false))
        return false;
    return Store(work, local);
}

bool VekDateTime::SetDateTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                              int16_t second, bool local) {
    if (!IsChecked())
        return false;
    // Starts from an empty value; all six fields come from the arguments, so no Frame is needed.
    DateTimeValue work;
    if (!SetDateFields(work.date, year, month, day, true, false) ||
        !SetTimeFields(work, hour, minute, second, true, false)) {
        return false;
    }
    return Store(work, local);
}

bool VekDateTime::SetDateNumber(int32_t number, bool local, bool keepTime) {
    // Only the number is validated. The time is kept from the frame or zeroed, and the leap flag
    // is renewed after the local conversion, which can move the date.
    if (!ValidateDateNumber(number, false))
        return false;
    DateTimeValue work = Frame(local);
    work.date.number = number;
    if (!keepTime)
        work.time = 0;
    if (local)
        work = LocalToUtc(work);
    work.date.leap = vekDate::IsLeapYear(YearOf(work.date));
    value_ = work;
    return true;
}

VekDate VekDateTime::GetDate(bool local) const {
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    const DateTimeValue work = Frame(local);
    SplitDate(work.date, year, month, day);
    // VekDate's constructor throws 651 when the split fields are not a valid date.
    return VekDate(year, month, day);
}

bool VekDateTime::GetDate(int16_t& year, int16_t& month, int16_t& day, bool local) const {
    if (!IsChecked())
        return false;
    return SplitDate(Frame(local).date, year, month, day);
}

bool VekDateTime::GetTime(int16_t& hour, int16_t& minute, int16_t& second, bool local) const {
    if (!IsChecked())
        return false;
    return SplitTime(Frame(local), hour, minute, second);
}

bool VekDateTime::GetDateTime(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute,
                              int16_t& second, bool local) const {
    if (!IsChecked())
        return false;
    const DateTimeValue work = Frame(local);
    // Both splits run before the results are combined, so all six outputs are written even when
    // the date fails.
    const bool dateValid = SplitDate(work.date, year, month, day);
    const bool timeValid = SplitTime(work, hour, minute, second);
    return dateValid && timeValid;
}

int16_t VekDateTime::GetYear(bool local) const {
    // -1 marks an object that fails IsChecked and lies outside every field's range.
    return IsChecked() ? YearOf(Frame(local).date) : -1;
}
int16_t VekDateTime::GetMonth(bool local) const {
    return IsChecked() ? MonthOf(Frame(local).date) : -1;
}
int16_t VekDateTime::GetDay(bool local) const {
    return IsChecked() ? DayOf(Frame(local).date) : -1;
}
int16_t VekDateTime::GetHour(bool local) const {
    return IsChecked() ? HourOf(Frame(local)) : -1;
}
int16_t VekDateTime::GetMinute(bool local) const {
    return IsChecked() ? MinuteOf(Frame(local)) : -1;
}
int16_t VekDateTime::GetSecond(bool local) const {
    return IsChecked() ? SecondOf(Frame(local)) : -1;
}

int32_t VekDateTime::GetDateNumber(bool local) const {
    IsChecked();
    return Frame(local).date.number;
}

bool VekDateTime::IsValid(bool throwOnError) const {
    // The date number is checked first. With throwOnError a bad date throws 653-655 before the
    // time is looked at, and a bad time throws 656-658.
    return IsChecked() && ValidateDateNumber(value_.date.number, throwOnError) &&
           ValidateTimeNumber(value_.time, throwOnError);
}

bool VekDateTime::IsLeapYear(bool local) const {
    if (!IsChecked())
        return false;
    // Reads the leap flag stored with the date in that frame rather than recomputing it.
    return Frame(local).date.leap;
}

int16_t VekDateTime::DaysInMonth(bool local) const {
    if (!IsChecked())
        return -1;
    return vekDate::DaysInMonth(Frame(local).date);
}

int16_t VekDateTime::DayOfYear() const {
    // Works on the stored UTC date, without the local conversion that the getters offer.
    ThrowIfUnusable(*this);
    return vekDate::DayOfYear(value_.date);
}

bool VekDateTime::SetDayOfYear(int16_t year, int16_t dayOfYear) {
    // DateFromDayOfYear throws 655 or 653 before value_ changes; the time of day is kept.
    value_.date = DateFromDayOfYear(year, dayOfYear);
    return AfterChange();
}

template <typename Step>
bool VekDateTime::ChangeWithinYears(Step step) {
    if (!IsChecked())
        return false;
    DateTimeValue work = value_;
    if (!step(work) || !YearInRange(work))
        return false;
    value_ = work;
    return AfterChange();
}

bool VekDateTime::AddYears(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) { return StepYears(work.date, n); });
}
bool VekDateTime::SubYears(int n) {
    // Negated in 64 bits, so INT_MIN subtracts 2147483648 years, a step StepYears refuses as too
    // large.
    return ChangeWithinYears([n](DateTimeValue& work) { return StepYears(work.date, -int64_t{n}); });
}
bool VekDateTime::AddMonths(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) { return StepMonths(work.date, n); });
}
bool VekDateTime::SubMonths(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) { return StepMonths(work.date, -int64_t{n}); });
}
bool VekDateTime::AddDays(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) { return StepDays(work.date, n); });
}
bool VekDateTime::SubDays(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) { return StepDays(work.date, -int64_t{n}); });
}

bool VekDateTime::AddHours(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) {
        // kMaxHourStep is MaxDayStep * 24, that is 87650160 hours. A larger step leaves 1-9999
        // from any date and is refused before the raw carry.
        if (Magnitude(n) > kMaxHourStep)
            return false;
        AddField(kHours, work, n);
        return true;
    });
}

bool VekDateTime::SubHours(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) {
        if (Magnitude(n) > kMaxHourStep)
            return false;
        SubField(kHours, work, n);
        return true;
    });
}

bool VekDateTime::AddMinutes(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) {
        // No size check is made here: an int minute count is at most 35791394 hours, below
        // kMaxHourStep, and YearInRange catches a result outside 1-9999.
        AddField(kMinutes, work, n);
        return true;
    });
}

bool VekDateTime::SubMinutes(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) {
        SubField(kMinutes, work, n);
        return true;
    });
}

bool VekDateTime::AddSeconds(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) {
        AddField(kSeconds, work, n);
        return true;
    });
}

bool VekDateTime::SubSeconds(int n) {
    return ChangeWithinYears([n](DateTimeValue& work) {
        SubField(kSeconds, work, n);
        return true;
    });
}

VekDateTime& VekDateTime::operator+=(const VekDateTime& period) {
    // An operand that fails IsChecked leaves the object as it was.
    if (!IsChecked() || !period.IsChecked())
        return *this;
    const DateTimeValue& p = period.value_;
    // The period's fields are amounts applied from the largest unit down with the raw steps, with
    // no range check and no clamping.
    AddYearsRaw(value_.date, YearOf(p.date));
    AddMonthsRaw(value_.date, MonthOf(p.date));
    AddDaysRaw(value_.date, DayOf(p.date));
    AddField(kHours, value_, HourOf(p));
    AddField(kMinutes, value_, MinuteOf(p));
    AddField(kSeconds, value_, SecondOf(p));
    AfterChange();
    return *this;
}

VekDateTime& VekDateTime::operator-=(const VekDateTime& period) {
    if (!IsChecked() || !period.IsChecked())
        return *this;
    const DateTimeValue& p = period.value_;
    SubYearsRaw(value_.date, YearOf(p.date));
    SubMonthsRaw(value_.date, MonthOf(p.date));
    SubDaysRaw(value_.date, DayOf(p.date));
    SubField(kHours, value_, HourOf(p));
    SubField(kMinutes, value_, MinuteOf(p));
    SubField(kSeconds, value_, SecondOf(p));
    // A day beyond the month the subtraction reached is carried forward, as addition does.
    AddDaysRaw(value_.date, 0);
    AfterChange();
    return *this;
}

bool VekDateTime::operator==(const VekDateTime& other) const {
    IsChecked();
    other.IsChecked();
    // The leap flag is not compared; equal date numbers already mean equal years.
    return value_.date.number == other.value_.date.number && value_.time == other.value_.time;
}
bool VekDateTime::operator!=(const VekDateTime& other) const {
    return !(*this == other);
}
bool VekDateTime::operator<(const VekDateTime& other) const {
    IsChecked();
    other.IsChecked();
    return IsEarlier(value_, other.value_);
}
bool VekDateTime::operator<=(const VekDateTime& other) const {
    // The other three orderings derive from operator<, so they always agree with it.
    return !(other < *this);
}
bool VekDateTime::operator>(const VekDateTime& other) const {
    return other < *this;
}
bool VekDateTime::operator>=(const VekDateTime& other) const {
    return !(*this < other);
}

std::string VekDateTime::ToDateText(bool local) const {
    // Empty for an object that fails IsChecked; ToText also gives the empty text for the null
    // value.
    return IsChecked() ? ToText(DefaultDateFormat, local) : std::string();
}
std::string VekDateTime::ToTimeText(bool local) const {
    return IsChecked() ? ToText(DefaultTimeFormat, local) : std::string();
}
std::string VekDateTime::ToDateTimeText(bool local) const {
    return IsChecked() ? ToText(DefaultDateTimeFormat, local) : std::string();
}

std::string VekDateTime::ToText(const char* mask, bool local) const {
    // The null value gives the empty text instead of the zeroed record that FormatDateTime would
    // produce.
    if (IsNull())
        return std::string();
    return FormatDateTime(Frame(local), mask);
}

const char* VekDateTime::GetDefaultDateMask() {
    return DefaultDateFormat;
}
const char* VekDateTime::GetDefaultTimeMask() {
    return DefaultTimeFormat;
}
const char* VekDateTime::GetDefaultDateTimeMask() {
    return DefaultDateTimeFormat;
}

bool VekDateTime::Parse(const char* text, const char* mask, bool local, bool throwOnError) {
    if (!IsChecked())
        return false;
    // Starts from the current fields in the requested frame, so fields the mask does not name keep
    // their values. A stored value that is not a valid date and time makes Parse fail first.
    DateTimeValue work = Frame(local);
    int16_t year, month, day, hour, minute, second;
    const bool dateValid = SplitDate(work.date, year, month, day);
    const bool timeValid = SplitTime(work, hour, minute, second);
    if (!dateValid || !timeValid)
        return false;
    if (!ParseByMask(text, mask, year, month, day, hour, minute, second, throwOnError))
        return false;
    // The parsed fields are validated here. With throwOnError, a bad date throws 653-655 and a bad
    // time 656-658, the first failing field deciding.
    if (!SetDateFields(work.date, year, month, day, true, throwOnError) ||
        !SetTimeFields(work, hour, minute, second, true, throwOnError)) {
        return false;
    }
    return Store(work, local);
}

bool VekDateTime::FromNumber(double number, bool callAfterChange, bool local, bool throwOnError) {
    // 0 is the null value and clears before any range check.
    if (number == 0) {
        Clear();
        return true;
    }
    DateTimeValue work;
    // A fraction makes the number invalid: 20090212.5 fails.
    bool valid = ValidateDateTimeNumber(number, false) && number == std::floor(number);
    if (valid) {
        // yyyymmdd alone is a date at midnight; a longer number is yyyymmddhhmmss, whose leading
        // zeros (years before 1000) the number does not show.
        const auto whole = static_cast<int64_t>(number);
        const bool dateOnly = whole <= 99999999;
        // 20090212 gives date 20090212 at midnight. 20090212134501 gives date 20090212 and time
        // 134501. 10101120000 gives date 10101 (0001-01-01) and time 120000.
        work.date.number = static_cast<int32_t>(dateOnly ? whole : whole / 1000000);
        work.time = static_cast<int32_t>(dateOnly ? 0 : whole % 1000000);
        valid = ValidateDateNumber(work.date.number, false) && ValidateTimeNumber(work.time, false);
        work.date.leap = vekDate::IsLeapYear(YearOf(work.date));
    }
    if (!valid) {
        if (throwOnError) {
            // Reported with the generic InvalidData code rather than 650, with the number's text
            // as the argument.
            throw VekExceptDateTime(vek_code::InvalidData, VEK_LOCATION, StrVector(NumberArgument(number)));
        }
        return false;
    }
    // With local, the number is read as local wall time and converted to the stored UTC value.
    if (local)
        work = LocalToUtc(work);
    value_ = work;
    // callAfterChange false stores the value without running AfterChange.
    return callAfterChange ? AfterChange() : true;
}

bool VekDateTime::FromNumber(double number, bool local, bool throwOnError) {
    return FromNumber(number, true, local, throwOnError);
}

double VekDateTime::ToNumber(bool local) const {
    if (!IsChecked())
        return -1.0;
    const DateTimeValue work = Frame(local);
    // The inverse of FromNumber's long form: 2009-02-12 13:45:01 gives 20090212134501, and the
    // null value gives 0. A valid non-null date gives at least 10101000000, above 99999999, so
    // FromNumber reads the result back as yyyymmddhhmmss.
    return static_cast<double>(work.date.number) * 1000000.0 + work.time;
}

bool VekDateTime::FromTimeT(time_t t, bool local, bool throwOnError) {
    // This is the UTC instant of t. With local, its fields are then taken as local wall time and
    // converted, so the stored value differs from t by the zone offset.
    DateTimeValue work = TimeTToDateTime(t);
    if (!IsFailureMarker(work)) {
        if (local)
            work = LocalToUtc(work);
        if (!IsFailureMarker(work)) {
            value_ = work;
            return AfterChange();
        }
    }
    // A failure of either conversion leaves value_ untouched; the exception is VekExceptBaseArg
    // with InvalidData and t as its text.
    if (throwOnError)
        throw VekExceptBaseArg(vek_code::InvalidData, VEK_LOCATION, StrVector(Int64ToText(t)));
    return false;
}

time_t VekDateTime::ToTimeT(bool local) const {
    if (!IsChecked())
        return -1;
    if (IsNullDateTime(value_))
        return 0;
    // DateTimeToTimeT counts the fields as UTC, so with local the result counts the local
    // wall-clock fields as if they were UTC.
    return DateTimeToTimeT(Frame(local));
}

bool VekDateTime::ToTm(std::tm& out) const {
    // Gives the stored UTC fields without local conversion: false with a zeroed record for the
    // null value or an invalid one.
    return IsChecked() && DateTimeToTm(value_, out);
}

VekDateTime operator+(const VekDateTime& value, const VekDateTime& period) {
    // Works on a copy, so both operands stay unchanged.
    VekDateTime result(value);
    result += period;
    return result;
}

VekDateTime operator-(const VekDateTime& value, const VekDateTime& period) {
    VekDateTime result(value);
    result -= period;
    return result;
}

int YearsBetween(const VekDateTime& a, const VekDateTime& b) {
    ThrowIfUnusable(a);
    ThrowIfUnusable(b);
    // Calendar differences use the local dates, so two instants on the same local day count 0 days
    // even when their UTC dates differ.
    return YearsBetween(UtcToLocal(a.Value()).date, UtcToLocal(b.Value()).date);
}

int MonthsBetween(const VekDateTime& a, const VekDateTime& b) {
    ThrowIfUnusable(a);
    ThrowIfUnusable(b);
    return MonthsBetween(UtcToLocal(a.Value()).date, UtcToLocal(b.Value()).date);
}

int DaysBetween(const VekDateTime& a, const VekDateTime& b) {
    ThrowIfUnusable(a);
    ThrowIfUnusable(b);
    return DaysBetween(UtcToLocal(a.Value()).date, UtcToLocal(b.Value()).date);
}

// Elapsed time does not depend on the zone: an hour lost or repeated at a daylight-saving change
// still counts once.
int HoursBetween(const VekDateTime& a, const VekDateTime& b) {
    ThrowIfUnusable(a);
    ThrowIfUnusable(b);
    return HoursBetween(a.Value(), b.Value());
}

long long MinutesBetween(const VekDateTime& a, const VekDateTime& b) {
    ThrowIfUnusable(a);
    ThrowIfUnusable(b);
    return MinutesBetween(a.Value(), b.Value());
}

long long SecondsBetween(const VekDateTime& a, const VekDateTime& b) {
    ThrowIfUnusable(a);
    ThrowIfUnusable(b);
    return SecondsBetween(a.Value(), b.Value());
}

}  // namespace vekDate
