// The times of FTN messages: the packed date ("DD Mon YY  HH:MM:SS", local
// time of the writer) with its TZUTC kludge ("-0500", "0100") read as
// seconds since 1970 UTC, so messages of many zones sort as they were
// written. The clock's values come in from the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit::ftn {

// Two digits of v, leading zero kept.
std::string Two(int v);

// Days since 1970-01-01 of a civil date.
std::int64_t DaysFromCivil(int y, int m, int d);

// A TZUTC value from minutes east of UTC: "0100", "-0500".
std::string ZoneText(int minutes);
// Minutes east of UTC of a TZUTC value; 0 for one that cannot be read.
int ZoneMinutes(std::string_view zone);

// Seconds since 1970 UTC of a message date and its zone; 0 when the date
// cannot be read, which sorts it first.
std::int64_t UtcSeconds(std::string_view date, std::string_view zone);

}  // namespace kit::ftn
