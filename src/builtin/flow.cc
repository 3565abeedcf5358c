// Flow, input and output builtins: diversions, dnl, shift, the quote and
// comment delimiters, include and sinclude, errprint, the location and
// program names, qzexit and qzwrap.
#include <cerrno>

#include "src/builtin/builtin.h"

void qz_divert(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 2)) return;
  // Without an argument the output goes back to diversion 0. An argument that is not a number
  // returns before make_diversion, so the current diversion stays.
  int32_t n = 0;
  if (argc >= 2 && !numeric_arg(argv[0], ARG(argc, argv, 1), &n)) return;
  make_diversion(n);
}

void qz_divnum(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 1)) return;
  shipout_int(obs, current_diversion);
}

void qz_undivert(obstack *, int argc, token_value **argv) {
  if (argc == 1) {
    undivert_all();
    return;
  }
  for (int i = 1; i < argc; i++) {
    const char *text = ARG(argc, argv, i);
    const char *end;
    int64_t value = parse_decimal(text, &end, nullptr);
    // Only a complete number without leading whitespace names a diversion: 12 does, while 12a and
    // a 3 after a space are taken as file names. An empty argument passes too, with the value 0,
    // because parse_decimal stops at its end at once.
    if (!*end && !is_c_space(*text)) {
      // The casts keep the low 32 bits: 4294967297 becomes 1.
      insert_diversion(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))));
    } else if (no_zor_extensions) {
      qz_error(warning_status, 0, "non-numeric argument to builtin `%s'", ARG(argc, argv, 0));
    } else {
      // A refused or missing file skips this argument only; the later ones are still handled.
      if (!safer_file_name(qz_undivert, text)) continue;
      FILE *fp = qz_path_search(text, nullptr);
      if (!fp) {
        qz_error(warning_status, errno, "cannot undivert `%s'", text);
        continue;
      }
      // The stream still belongs to this function after insert_file and is closed on the next
      // line.
      insert_file(fp);
      if (close_stream(fp) != 0) qz_error(warning_status, errno, "error undiverting `%s'", text);
    }
  }
}

void qz_dnl(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 1)) return;
  skip_line();
}

void qz_shift_list(obstack *obs, arg_list *args) {
  if (bad_argc(list_arg(args, 0), list_argc(args), 2, -1)) return;
  // Argument 0 is the macro name and 1 the one shifted out, so the list starts at 2. With the
  // single argument 1 there is nothing left to append.
  quoted_args(obs, args, 2);
}

void qz_shift(obstack *obs, int argc, token_value **argv) {
  arg_list list = plain_arg_list(argc, argv);
  qz_shift_list(obs, &list);
  end_arg_list(&list);
}

// Null for an omitted argument, so that set_quotes and set_comment can tell it from one given as
// empty text.
static const char *optional_arg(int argc, token_value **argv, int i) {
  return i < argc ? ARG(argc, argv, i) : nullptr;
}

void qz_changequote(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 3)) return;
  set_quotes(optional_arg(argc, argv, 1), optional_arg(argc, argv, 2));
}

void qz_changecom(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 3)) return;
  set_comment(optional_arg(argc, argv, 1), optional_arg(argc, argv, 2));
}

// self names the table row whose --safer rule applies. silent hides only a failure to find or open
// the file: a refusal by --safer is reported for sinclude as well.
static void include(builtin_function *self, int argc, token_value **argv, bool silent) {
  if (bad_argc(argv[0], argc, 2, 2)) return;
  const char *name = ARG(argc, argv, 1);
  if (!safer_file_name(self, name)) return;
  char *found;
  FILE *fp = qz_path_search(name, &found);
  if (!fp) {
    if (!silent) {
      qz_error(warning_status, errno, "cannot open `%s'", name);
      // Processing continues after a missing file, but retcode makes the run end as a failure.
      retcode = EXIT_FAILURE;
    }
    return;
  }
  // push_file has to come before free, since it is handed the name found. The name is touched only
  // on this path, after a successful search.
  push_file(fp, found, true);
  free(found);
}

void qz_include(obstack *, int argc, token_value **argv) { include(qz_include, argc, argv, false); }
void qz_sinclude(obstack *, int argc, token_value **argv) { include(qz_sinclude, argc, argv, true); }

void qz_errprint(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  dump_args(obs, argc, argv, " ", false);
  // Finishing the text takes it off the expansion, so errprint writes it and expands to nothing.
  const char *text = finish_text(obs);
  // Flushed before the message is written, so that earlier output comes out ahead of it.
  debug_flush_files();
  fputs(text, stderr);
  if (show_backtrace && calls_active()) {
    // The frame lines start on a line of their own.
    size_t length = strlen(text);
    if (length && text[length - 1] != '\n') putc('\n', stderr);
    write_backtrace();
  }
  fflush(stderr);
}

void qz___file__(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 1)) return;
  // Quoted, because a part of the file name could otherwise be expanded as a macro on rescan.
  append_quoted(obs, current_file);
}

void qz___line__(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 1)) return;
  shipout_int(obs, current_line);
}

void qz___program__(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 1, 1)) return;
  append_quoted(obs, program_name);
}

void qz_qzexit(obstack *, int argc, token_value **argv) {
  // The result is ignored on purpose: a wrong number of arguments is reported, and the exit still
  // takes place.
  bad_argc(argv[0], argc, 0, 2);
  int32_t code = 0;
  if (argc >= 2 && !numeric_arg(argv[0], ARG(argc, argv, 1), &code)) code = EXIT_FAILURE;
  // An exit status carries only eight bits on Unix. Without this test 256 would arrive as 0 and
  // look like success.
  if (code < 0 || code > 255) {
    qz_error(warning_status, 0, "exit status out of range: `%d'", code);
    code = EXIT_FAILURE;
  }
  debug_set_output(nullptr);
  debug_flush_files();
  // An exit code of 0 does not hide an earlier failure: if retcode is 1, the run ends with 1. A
  // nonzero code given by the user takes precedence over retcode.
  if (code == 0 && retcode != 0) code = retcode;
  if (code != 0) exit_failure = code;
  exit(code);
}

void qz_qzwrap(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  // Without extensions only the first argument is kept. Otherwise all are joined with spaces, so
  // qzwrap(`a', `b') saves the text a b.
  if (no_zor_extensions)
    obstack_sgrow(obs, ARG(argc, argv, 1));
  else
    dump_args(obs, argc, argv, " ", false);
  push_wrapup(finish_text(obs));
}
