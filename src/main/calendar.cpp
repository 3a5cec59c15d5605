#include "src/main/calendar.hpp"

#include "src/pc/bus.hpp"

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int32_t days_since_1970(int32_t year, int32_t month, int32_t day) {
    year -= month <= 2 ? 1 : 0;
    const int32_t era = year / 400;
    const int32_t year_of_era = year - era * 400;
    const int32_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int32_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

uint32_t calendar_seconds() {
    // The date and the time are two calls; if midnight passes between them the date read first is
    // a day behind, so read the date again and use the time only if it did not change.
    DosDate date = bus_dos_get_date();
    DosTime time = bus_dos_get_time();
    const DosDate date_after = bus_dos_get_date();
    if (date_after.day != date.day) {
        date = date_after;
        time = bus_dos_get_time();
    }
    const int32_t days = days_since_1970(date.year, date.month, date.day);
    return static_cast<uint32_t>(days) * 86400u + time.hour * 3600u + time.minute * 60u + time.second;
}
