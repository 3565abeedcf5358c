// The reference for the regular-expression engine: the C library's
// regular-expression extension interface, wrapped as the program wrapped it
// before it had an engine of its own (no syntax bits, runs of repetition
// operators collapsed, one text for every unclosed bracket), and a
// comparison of that reference with the engine of lib/regex.h. Only the
// tests include this: the program itself never includes <regex.h>.
#pragma once
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif
#include <regex.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/regex.h"

// Compiles pattern into buf (cleared first); returns null or the error text.
const char *oracle_compile(re_pattern_buffer *buf, const char *pattern, size_t length);
// Leftmost-longest search of subject from start over range positions
// forward. Returns the match position, -1 for none, -2 for an internal
// failure. regs may be null.
long oracle_search(re_pattern_buffer *buf, const char *subject, size_t length, size_t start, size_t range,
                   re_registers *regs);
void oracle_free(re_pattern_buffer *buf);
void oracle_registers_init(re_registers *regs);
void oracle_registers_free(re_registers *regs);

// One pattern compiled by both engines, to be searched many times. The
// oracle runs in a process of its own (forked on first use), since the
// library's engine loops for ever on some patterns: a pattern it takes
// more than a quarter of a second to compile or search is abandoned, and
// the comparison goes on with a new process. A search that takes the
// engine more than ten seconds of processor time ends this process with
// the case on stderr; a profiling timer (SIGPROF) keeps that limit.
struct compared_pattern {
  std::string pattern;
  regex_pattern engine;
  const char *engine_error;
  std::string oracle_error;
  size_t oracle_nsub;
  uint64_t oracle_id;     // the pattern in the oracle process
  bool searchable;        // both compiled it alike
  bool oracle_abandoned;  // the oracle failed or took too long
};

// Compiles the pattern with both engines. Returns an empty string when they
// agree (both accept it with the same number of groups, or both reject it
// with the same text) or the oracle was abandoned, else one line
// describing the difference. Release with compare_free whatever the
// result.
std::string compare_compile(compared_pattern *c, const char *pattern, size_t length);
// Searches subject from start over range positions with both engines, each
// with registers of its own that start empty when with_registers holds.
// Returns an empty string when the results agree (and, for a match, every
// register 0 to re_nsub), when the pattern is not searchable, or when the
// oracle is abandoned; else one line describing the difference.
std::string compare_search(compared_pattern *c, const char *subject, size_t length, size_t start,
                           size_t range, bool with_registers);
void compare_free(compared_pattern *c);
// Also check answers both engines agree on against every way the pattern
// can match (slow); a wrong one is reported as a difference.
extern bool compare_check_all;
// How many patterns were abandoned so far.
size_t oracle_abandoned_patterns();

// One whole case: compare_compile, then compare_search when both compiled.
std::string compare_case(const std::string &pattern, const std::string &subject, size_t start, size_t range,
                         bool with_registers);

// text as a C string literal, quotes included.
std::string c_escaped(const char *text, size_t length);
