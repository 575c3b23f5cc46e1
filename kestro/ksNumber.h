// Conversions between numbers and texts that always use a full stop as the
// decimal point, whatever C locale the host process has set. Profile files
// and edit fields hold numbers in this one form.
#pragma once

// Formats value with a printf format holding one floating conversion (such
// as "%f" or "%.3g") into buffer, cut to size - 1 characters and always
// NUL-terminated. Returns the length of the text placed, or -1 when buffer is
// absent, size is 0 or less, or the format cannot be used.
int ksFormatFloat(char* buffer, int size, const char* format, double value);

// Reads a number the way atof does, with a full stop as the decimal point:
// leading blanks skipped, an optional sign, digits with an optional fraction,
// an optional exponent; reading stops at the first character that does not
// belong to the number. 0 when there is no number or text is absent.
// When end is given it receives where reading stopped (text itself when no
// number was found).
double ksParseFloat(const char* text, const char** end = nullptr);
