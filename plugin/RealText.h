#pragma once

#include <cstddef>
#include <string>

// The C standard's strtod syntax in the "C" locale, scanned here because every C runtime's strtod
// takes its decimal point from whatever locale the process set last, and the process is not ours.

// Finds the longest start of text that strtod reads in the "C" locale (white space, sign, then a
// decimal or hexadecimal number, infinity or not-a-number) and returns its length in bytes, 0 when
// there is none. plain receives the same number written without a decimal point ("1.5e1" becomes
// "15e0", "0x1.8p1" becomes "0x18p-3", "-nan(7)" becomes "-nan"): digits, signs and letters only,
// which any locale's strtod reads whole and rounds to the same double.
std::size_t ScanReal(const char* text, std::string* plain);

// The C standard's strtod in the "C" locale, whatever locale the process has set (infinity,
// not-a-number and hexadecimal forms included; "." is the only decimal point): ScanReal finds the
// number, and the C runtime's strtod is given only its plain text.
double ParseReal(const char* text, char** end);
