// Private temporary directories whose registered files are removed on
// request, at exit, or when a fatal signal arrives; the fatal-signal
// facility on which clean-up actions are registered.
#pragma once
#include <cstddef>
#include <cstdio>

struct temp_directory;

temp_directory *create_temp_dir(const char *prefix, const char *parent, bool report_failures);
const char *temp_dir_path(const temp_directory *dir);
void register_temp_file(temp_directory *dir, const char *name);
void unregister_temp_file(temp_directory *dir, const char *name);
int cleanup_temp_file(temp_directory *dir, const char *name);
int cleanup_temp_dir(temp_directory *dir);
FILE *fopen_temp(const char *name, const char *mode);
int close_stream_temp(FILE *stream);

void at_fatal_signal(void (*action)());
// Runs the registered actions (removing the temporary files, hanging up
// children) for a fault that ends the process without a fatal signal's
// handler: a crash or a stack overflow. Async-signal-safe.
void run_fatal_signal_actions();
void block_fatal_signals();
void unblock_fatal_signals();
int path_search(char *templ, size_t size, const char *dir, const char *prefix, bool consult_env);
