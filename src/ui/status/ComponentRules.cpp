/*
 * Turns values from the device's records into the texts, orders and yes/no answers of the
 * component tables. The functions share no mutable state, so they can be called in any order; an
 * absent optional input gives an empty text, none or false. The two sorts rearrange the caller's
 * vector in place, one by bytes and one through numericLess().
 */
#include "ui/status/ComponentRules.h"

#include <algorithm>
#include <charconv>

namespace quiven {

namespace {

// The byte offset after the first n code points of UTF-8 text, or none when it has fewer.
std::optional<size_t> offsetAfterCodePoints(const std::string& text, size_t n)
{
    size_t offset = 0;
    for (size_t i = 0; i < n; ++i) {
        // Tested before each step, so a text of exactly n code points still has an offset: "Fan"
        // with n = 3 gives 3, its end, while "Fa" gives none.
        if (offset >= text.size())
            return std::nullopt;
        ++offset;
        // UTF-8 continuation bytes have the form 10xxxxxx. Stepping over them keeps the blank out
        // of the middle of a character: a two-byte character followed by "12x" gives offset 4 for
        // n = 3.
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            ++offset;
    }
    return offset;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string componentDisplayName(const std::optional<std::string>& name)
{
    if (!name)
        return {};
    std::string shown = *name;
    if (const auto at = offsetAfterCodePoints(shown, 3))
        shown.insert(*at, " ");
    return shown;
}

std::optional<std::vector<std::string>> frusContaining(const std::optional<LogFRU>& frus, std::string_view text)
{
    if (!frus)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& [name, unit] : frus->frus)
        if (name.find(text) != std::string::npos)
            names.push_back(name);
    return names;
}

void sortPlain(std::vector<std::string>& names) { std::sort(names.begin(), names.end()); }

bool numericLess(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ie = i;
            size_t je = j;
            while (ie < a.size() && isDigit(a[ie]))
                ++ie;
            while (je < b.size() && isDigit(b[je]))
                ++je;
            // Compare the runs by value: without leading zeros, the longer run is larger.
            size_t is = i;
            size_t js = j;
            // The last digit is kept even when it is a zero, so "00" is compared as "0" and not as
            // an empty run.
            while (is + 1 < ie && a[is] == '0')
                ++is;
            while (js + 1 < je && b[js] == '0')
                ++js;
            const std::string_view ra = a.substr(is, ie - is);
            const std::string_view rb = b.substr(js, je - js);
            // Works on the digits as text, so a run too long for an integer type cannot overflow.
            // "SSD2" against "SSD10": the runs have lengths 1 and 2, so "SSD2" is less.
            if (ra.size() != rb.size())
                return ra.size() < rb.size();
            if (ra != rb)
                return ra < rb;
            if (ie - i != je - j)
                return ie - i < je - j;
            i = ie;
            j = je;
            continue;
        }
        // Also reached when just one side is a digit. The casts put bytes from 0x80 up after
        // ASCII, whether or not char is signed.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // One name has run out: the one with nothing left is less ("SSD" before "SSD1"). Equal names
    // give false, as the sort requires of its comparison.
    return a.size() - i < b.size() - j;
}

void sortNumeric(std::vector<std::string>& names) { std::stable_sort(names.begin(), names.end(), numericLess); }

std::optional<int64_t> portSlotForColumn(int column)
{
    // The range is checked before the cast, since a negative column would become a huge index.
    // Column 2 gives slot 4.
    if (column < 0 || column >= int(portSlotByColumn.size()))
        return std::nullopt;
    return portSlotByColumn[size_t(column)];
}

std::optional<std::string> ssdSizeText(const std::optional<std::string>& partNumber)
{
    if (!partNumber)
        return std::nullopt;
    std::string last;
    size_t start = 0;
    while (start <= partNumber->size()) {
        // Without a further "-", find() returns npos and min() makes it the text's end; start then
        // passes the size and the loop stops, also for an empty text.
        const size_t end = std::min(partNumber->find('-', start), partNumber->size());
        if (end > start)
            last = partNumber->substr(start, end - start);
        start = end + 1;
    }
    if (last.empty())
        return std::nullopt;
    // All but the final character as a decimal integer (an optional sign, as an integer reading
    // takes it), then the final character as the unit.
    const std::string number = last.substr(0, last.size() - 1);
    long long value = 0;
    const char* begin = number.data();
    const char* end = number.data() + number.size();
    // from_chars() does not accept a leading "+", so it is skipped here.
    if (!number.empty() && *begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // A one-character piece, a number beyond long long or stray characters before the unit end
    // here. "2T" passes with value 2 and unit "T"; "02T" also reads "2 TB", as the value is
    // printed anew.
    if (number.empty() || begin == end || ec != std::errc() || ptr != end)
        return last;
    return std::to_string(value) + " " + last.back() + "B";
}

bool scrubResilvers(const ScrubInfo& scrub, const std::optional<std::string>& name)
{
    // Checked ahead of the device list, so entries listed under an idle scrub do not count.
    if (!scrub.state || *scrub.state == JobState::idle || !name)
        return false;
    if (!scrub.info || !scrub.info->devices)
        return false;
    const auto& devices = scrub.info->devices->devices;
    const auto it = devices.find(*name);
    return it != devices.end() && it->second == JobInfoScrubType::resilver;
}

}  // namespace quiven
