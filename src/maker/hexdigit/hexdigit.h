// The value of one hexadecimal digit, for every reader of hexadecimal text above this floor (the
// documents' \u escapes, GUIDs, wide numbers, keys, colours).
#pragma once

// 0-15 for a digit of either case; -1 for any other character.
constexpr int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
