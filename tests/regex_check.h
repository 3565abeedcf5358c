// An exhaustive check of a search's answer, for the comparison test.
#pragma once
#include <cstddef>
#include <string>

#include "lib/regex.h"

// Checks the answer (pos, and with_registers the registers 0 to re_nsub)
// of a search of subject from start over range for the compiled pattern:
// the match must be the leftmost-longest one over every way the pattern
// can match, and some way to the match end must report all registers at
// once: each group the text it matched last, or the last non-empty one
// where only empty ones came after it, or unset where it never closed. Returns "" when the answer holds,
// "unknown" when the subject is too large to enumerate, else what is wrong with it.
std::string regex_refute(regex_pattern *re, const char *subject, size_t length, size_t start, size_t range,
                         bool with_registers, long pos, const long *starts, const long *ends);
// What is plainly wrong with the registers 1 to nsub of a match from
// starts[0] to ends[0], seen without enumerating anything: a group set at
// one end only, ending before it starts, or reaching outside the match.
// "" when nothing is.
std::string regex_registers_malformed(size_t nsub, const long *starts, const long *ends);
// What is plainly wrong with registers 1 to nsub, found without
// enumerating ways: a group reported with a text that no path through its
// own nodes matches at that place. "" when nothing is.
std::string regex_registers_impossible(regex_pattern *re, const char *subject, size_t length,
                                       const long *starts, const long *ends);
// Whether some way from starts[0] to ends[0] reports registers 1 to nsub
// as given, whatever other matches there are: "" when one does,
// "unknown" when the enumeration was cut short, else what is wrong.
std::string regex_registers_unreported(regex_pattern *re, const char *subject, size_t length,
                                       const long *starts, const long *ends);
