// Debugging builtins: traceon, traceoff, debugmode and debugfile.
#include <cerrno>

#include "src/builtin/builtin.h"

// Marks sym traced when data is given; otherwise clears the mark and
// removes an untraced placeholder that is the name's current entry (one
// buried under a pushdef stays, inert, so that no definition is removed).
static void set_trace(symbol *sym, void *data) {
  sym->traced = data != nullptr;
  if (!data && sym->value.kind == VALUE_VOID && !sym->shadowed) lookup_symbol(sym->name, LOOKUP_POP);
}

void qz_traceon(obstack *, int argc, token_value **argv) {
  static int present;
  if (argc == 1) {
    hack_all_symbols(set_trace, &present);
    return;
  }
  for (int i = 1; i < argc; i++) {
    const char *name = ARG(argc, argv, i);
    symbol *sym = lookup_symbol(name, LOOKUP_FIND);
    if (!sym) sym = lookup_symbol(name, LOOKUP_INSERT);
    set_trace(sym, &present);
  }
}

void qz_traceoff(obstack *, int argc, token_value **argv) {
  if (argc == 1) {
    hack_all_symbols(set_trace, nullptr);
    return;
  }
  for (int i = 1; i < argc; i++)
    if (symbol *sym = lookup_symbol(ARG(argc, argv, i), LOOKUP_FIND)) set_trace(sym, nullptr);
}

void qz_debugmode(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 0, 2)) return;
  if (argc == 1) {
    debug_level = 0;
    return;
  }
  const char *text = ARG(argc, argv, 1);
  char op = *text == '+' || *text == '-' ? *text : '\0';
  int level = debug_decode(op ? text + 1 : text);
  if (level < 0) {
    qz_error(warning_status, 0, "Debugmode: bad debug flags: `%s'", text);
    return;
  }
  switch (op) {
    case '\0':
      debug_level = level;
      break;
    case '+':
      debug_level |= level;
      break;
    case '-':
      debug_level &= ~level;
      break;
    default:
      internal_error("bad flag in qz_debugmode ()");
  }
}

void qz_debugfile(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 0, 2)) return;
  if (argc > 1 && *ARG(argc, argv, 1) && !safer_allows(qz_debugfile, argv[0])) return;
  if (argc == 1)
    debug_set_output(nullptr);
  else if (!debug_set_output(ARG(argc, argv, 1)))
    qz_error(warning_status, errno, "cannot set debug file `%s'", ARG(argc, argv, 1));
}
