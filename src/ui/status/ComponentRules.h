// What the component tables show, free of widgets: the kinds of component, the names a cell
// shows, which units a table lists and in which order, the port columns' slots, an SSD's size
// text and whether a scrub resilvers an SSD.
#pragma once

#include "logpages/LogFRU.h"
#include "logpages/ScrubInfo.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

// Fan and cooling-module cells are `fan`, SSD and storage cells `ssd`, port cells `port`.
enum class ComponentKind { fan, ssd, port };

// The name with one blank after its third character ("Fan1" reads "Fan 1", "Fan" "Fan "); a
// name under three characters has no place for the blank and shows as it is; none gives the
// empty text. Characters are code points.
std::string componentDisplayName(const std::optional<std::string>& name);

// The FRU record's unit names that contain the text (case-sensitive), in the record's order;
// none without a record.
std::optional<std::vector<std::string>> frusContaining(const std::optional<LogFRU>& frus, std::string_view text);

// Plain comparison of the bytes: "Fan10" before "Fan2".
void sortPlain(std::vector<std::string>& names);
// Runs of decimal digits compare by their value, every other character literally: "SSD2"
// before "SSD10". Equal values with more leading zeros come after.
bool numericLess(std::string_view a, std::string_view b);
void sortNumeric(std::vector<std::string>& names);

// The port table's columns show, from left to right, the ports in slots 2, 1, 4 and 3; the map
// swaps pairs, so it turns a slot into a column number (1-based) as well.
inline constexpr std::array<int64_t, 4> portSlotByColumn{2, 1, 4, 3};
// The slot shown by a 0-based column; none for a column beyond the table's four.
std::optional<int64_t> portSlotForColumn(int column);

// The size cell's text of a part number whose last "-"-separated piece (empty pieces dropped)
// carries the capacity: "QS-G4-2T" reads "2 TB", "...-512G" "512 GB"; a last piece that is not
// a decimal number followed by one character shows unchanged. None without a last piece.
std::optional<std::string> ssdSizeText(const std::optional<std::string>& partNumber);

// True when the scrub is under way (a state other than idle) and lists the SSD as resilvered.
// An absent name matches nothing.
bool scrubResilvers(const ScrubInfo& scrub, const std::optional<std::string>& name);

}  // namespace quiven
