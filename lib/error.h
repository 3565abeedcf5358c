// The plain diagnostic routines: one line on standard error, optionally
// located, optionally ending the process.
#pragma once

extern const char *program_name;
extern int error_message_count;
// Set once standard output has been closed at exit; diagnostics then no
// longer flush it.
extern bool stdout_closed;

// Called after each diagnostic line, before it is flushed and before the
// process ends for it; null for none.
extern void (*error_epilogue)();

void set_program_name(const char *argv0);
void error(int status, int errnum, const char *format, ...) __attribute__((format(printf, 3, 4)));
void error_at_line(int status, int errnum, const char *file, unsigned line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
