// What the files of the builtin module share among themselves: the
// functions of the builtins, which the table in table.cc names, and the
// helpers of the families beyond those qz.h offers every module.
#pragma once

#include "src/args.h"

// ---------------------------------------------------------- definitions

builtin_function qz_builtin;
builtin_function qz_define;
builtin_function qz_defn;
builtin_function qz_dumpdef;
builtin_function qz_ifdef;
builtin_function qz_ifelse;
arg_list_function qz_ifelse_list;
builtin_function qz_indir;
builtin_function qz_popdef;
builtin_function qz_pushdef;
builtin_function qz_undefine;

// -------------------------------------------- flow, input and output

builtin_function qz___file__;
builtin_function qz___line__;
builtin_function qz___program__;
builtin_function qz_changecom;
builtin_function qz_changequote;
builtin_function qz_divert;
builtin_function qz_divnum;
builtin_function qz_dnl;
builtin_function qz_errprint;
builtin_function qz_include;
builtin_function qz_qzexit;
builtin_function qz_qzwrap;
builtin_function qz_shift;
arg_list_function qz_shift_list;
builtin_function qz_sinclude;
builtin_function qz_undivert;

// -------------------------------------------------------------- strings

builtin_function qz_index;
builtin_function qz_len;
builtin_function qz_patsubst;
builtin_function qz_regexp;
builtin_function qz_substr;
builtin_function qz_translit;

// ----------------------------------------------- arithmetic and format

builtin_function qz_decr;
builtin_function qz_eval;
builtin_function qz_format;
builtin_function qz_incr;

// ------------------------------------------------------------ debugging

builtin_function qz_debugfile;
builtin_function qz_debugmode;
builtin_function qz_traceoff;
builtin_function qz_traceon;

// ------------------------------------------- shell and temporary files

builtin_function qz_esyscmd;
builtin_function qz_maketemp;
builtin_function qz_mkstemp;
builtin_function qz_syscmd;
builtin_function qz_sysval;

// ------------------------------------------------------ shared helpers

// Answers for a builtin that a frozen file names but this build lacks.
builtin_function qz_placeholder;

// Whether the builtin func, called as name, may run: --safer refuses the
// rows of the table marked safer_refused, with a report, and the builtin
// then does nothing. Each one asks at the point where it would act.
bool safer_allows(builtin_function *func, const token_value *name);
// Whether the builtin func may open the file name: --safer limits the
// names that the rows marked safer_file_names read. Reports a refusal.
bool safer_file_name(builtin_function *func, const char *name);

// Appends text enclosed in the current quotes, so that the rescan reads it
// back unexpanded.
void append_quoted(obstack *obs, const char *text);
// Finishes the text grown on obs as an object of its own, so that it never
// becomes expansion text (the expansion arena releases it with the call).
char *finish_text(obstack *obs);
// Appends argument i (below argc) of a list: its text, or the value with
// its references when the list shares arguments.
inline void grow_list_arg(obstack *obs, arg_list *args, int i) {
  if (!list_shared(args))
    obstack_sgrow(obs, ARG(list_argc(args), list_own(args), i));
  else
    expansion_grow_value(obs, list_arg(args, i));
}
// Arguments from..argc-1 enclosed in the current quotes, separated by
// commas: a reference where the arguments are many or already shared,
// text otherwise.
void quoted_args(obstack *obs, arg_list *args, int from);
