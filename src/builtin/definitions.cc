// Definition builtins: define, pushdef, undefine, popdef, ifdef, ifelse,
// dumpdef, defn, builtin and indir.
#include "src/builtin/builtin.h"

// The macro name that argument 1 gives (a builtin reference gives none),
// or null after a warning.
static const char *macro_name_arg(int argc, token_value **argv) {
  if (argv[1]->kind == VALUE_TEXT) return argv[1]->u.text;
  qz_error(warning_status, 0, "Warning: %s: invalid macro name ignored", ARG(argc, argv, 0));
  return nullptr;
}

// Shared body of define and pushdef. The two differ only in mode, which goes unchanged to
// lookup_symbol through define_user_macro or define_builtin.
static void define_macro(int argc, token_value **argv, lookup_mode mode) {
  if (bad_argc(argv[0], argc, 2, 3)) return;
  const char *name = macro_name_arg(argc, argv);
  if (!name) return;
  // A name without a value gets empty text. The entry then has kind VALUE_TEXT, not VALUE_VOID, so
  // ifdef counts it as defined.
  if (argc == 2) {
    define_user_macro(name, "", mode);
    return;
  }
  switch (argv[2]->kind) {
    case VALUE_TEXT:
      define_user_macro(name, argv[2]->u.text, mode);
      break;
    case VALUE_BUILTIN:
      // The table row is needed, not just the function, because define_builtin copies the row's
      // flags into the symbol. A function without a row leaves the name as it was.
      if (const builtin *bp = find_builtin_by_addr(argv[2]->u.func)) define_builtin(name, bp, mode);
      break;
    // Only plain text and a builtin reference can be stored. A value of another kind reaching this
    // point is a fault of the caller.
    default:
      internal_error("bad token data type in define_macro ()");
  }
}

void qz_define(obstack *, int argc, token_value **argv) { define_macro(argc, argv, LOOKUP_INSERT); }
void qz_pushdef(obstack *, int argc, token_value **argv) { define_macro(argc, argv, LOOKUP_PUSH); }

void qz_undefine(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  for (int i = 1; i < argc; i++) lookup_symbol(ARG(argc, argv, i), LOOKUP_DELETE);
}

void qz_popdef(obstack *, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  // One pop for each argument, left to right, so a name given twice is popped twice.
  for (int i = 1; i < argc; i++) lookup_symbol(ARG(argc, argv, i), LOOKUP_POP);
}

void qz_ifdef(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 3, 4)) return;
  symbol *sym = lookup_symbol(ARG(argc, argv, 1), LOOKUP_FIND);
  // An entry may exist without a definition: traceon inserts one for an unknown name to hold its
  // mark. Such a VALUE_VOID entry counts as undefined here.
  if (sym && sym->value.kind != VALUE_VOID)
    obstack_sgrow(obs, ARG(argc, argv, 2));
  else if (argc >= 4)
    obstack_sgrow(obs, ARG(argc, argv, 3));
}

// ifelse over arguments with references: the compared texts are written
// out, the chosen one keeps its references.
void qz_ifelse_list(obstack *obs, arg_list *args) {
  const int argc = list_argc(args);
  const bool shared = list_shared(args);
  token_value **own = list_own(args);
  token_value *name = own[0];
  // A lone argument is accepted in silence and expands to nothing. The test must come before the
  // count check, which asks for at least three arguments.
  if (argc == 2) return;
  if (bad_argc(name, argc, 4, -1)) return;
  // n counts the arguments without the macro name. A remainder of 2 means one too many: with n =
  // 5, arguments 1 and 2 are compared, 3 and 4 are the choices, and 5 is unused. The result of
  // this second bad_argc is ignored because the evaluation goes on.
  int n = argc - 1;
  if (n % 3 == 2) bad_argc(name, argc, 0, argc - 1);  // the unused last argument
  obstack scratch;                                    // compared texts written out, once one holds references
  bool scratch_used = false;
  // Gives the text to compare for argument i. A missing argument and a builtin reference both
  // compare as empty text. Since finish_text closes an object per call, the two texts of one
  // comparison can lie in scratch together.
  auto text_of = [&](int i) -> const char * {
    if (i >= argc) return "";
    token_value *v = shared ? list_arg(args, i) : own[i];
    if (v->kind == VALUE_TEXT) return v->u.text;
    if (v->kind != VALUE_COMPOSITE) return "";
    // Set up only when the first composite value turns up, so plain calls do not pay for an
    // obstack. scratch_used also tells the end of the function whether there is anything to free.
    if (!scratch_used) obstack_init(&scratch);
    scratch_used = true;
    grow_value(&scratch, v);
    return finish_text(&scratch);
  };
  int result = 0;
  // i is the first argument of the current group and r the number left from i on. With n = 7,
  // arguments 1 and 2 are compared and a match picks 3; otherwise i = 4 and r = 4, and a match of
  // 4 and 5 picks 6, a mismatch picks 7. With n = 3 a mismatch leaves result at 0. As r drops by 3
  // from at least 3, it must reach 3, 4 or 5, which ends the loop.
  for (int i = 1, r = n;; i += 3, r -= 3) {
    if (strcmp(text_of(i), text_of(i + 1)) == 0) {
      result = i + 2;
      break;
    }
    if (r == 3) break;
    if (r == 4 || r == 5) {
      result = i + 3;
      break;
    }
  }
  // Only the index of the chosen argument is kept, so nothing points into scratch any more.
  if (scratch_used) obstack_free(&scratch, nullptr);
  // Index 0 is the macro name and can stand for no choice. The argument is appended from the list
  // itself, not from a compared text, which keeps its references.
  if (result && result < argc) grow_list_arg(obs, args, result);
}

// Flattened: over plain arguments the walk then reads them directly.
__attribute__((flatten)) void qz_ifelse(obstack *obs, int argc, token_value **argv) {
  // Wraps the plain arguments as a list so that both entry points share one walk. The list must be
  // closed with end_arg_list afterwards.
  arg_list list = plain_arg_list(argc, argv);
  qz_ifelse_list(obs, &list);
  end_arg_list(&list);
}

// Callback for hack_all_symbols. Entries hidden under a pushdef are skipped, so a name is listed
// with its current definition only.
static void dump_symbol(symbol *sym, void *collection) {
  if (!sym->shadowed && sym->value.kind != VALUE_VOID)
    obstack_ptr_grow(static_cast<obstack *>(collection), sym);
}

// The sorted array holds pointers, so a and b point to symbol pointers and need one more
// dereference.
static int dumpdef_cmp(const void *a, const void *b) {
  return strcmp((*static_cast<symbol *const *>(a))->name, (*static_cast<symbol *const *>(b))->name);
}

void qz_dumpdef(obstack *obs, int argc, token_value **argv) {
  // obs serves as a growing array of symbol pointers here, not as expansion text. This needs obs
  // to have no unfinished object on entry, whose bytes would be taken for pointers.
  if (argc == 1) {
    hack_all_symbols(dump_symbol, obs);
  } else {
    for (int i = 1; i < argc; i++) {
      symbol *sym = lookup_symbol(ARG(argc, argv, i), LOOKUP_FIND);
      if (!sym || sym->value.kind == VALUE_VOID)
        qz_error(warning_status, 0, "undefined macro `%s'", ARG(argc, argv, i));
      else
        obstack_ptr_grow(obs, sym);
    }
  }
  // The size must be read before obstack_finish, which closes the object and starts an empty one.
  // Finishing also keeps the pointers out of the expansion.
  size_t count = obstack_object_size(obs) / sizeof(symbol *);
  auto **list = static_cast<symbol **>(obstack_finish(obs));
  qsort(list, count, sizeof(symbol *), dumpdef_cmp);
  // Without a debug stream nothing is printed, but the warnings about undefined names above have
  // been given.
  for (size_t i = 0; i < count && debug; i++) {
    symbol *sym = list[i];
    xfprintf(debug, "%s:\t", sym->name);
    switch (sym->value.kind) {
      case VALUE_TEXT:
        if (debug_level & DEBUG_TRACE_QUOTE)
          xfprintf(debug, "%s%s%s\n", lquote.text, sym->value.u.text, rquote.text);
        else
          xfprintf(debug, "%s\n", sym->value.u.text);
        break;
      case VALUE_BUILTIN: {
        // Prints the name from the table, not the name of the macro: a copy of len under another
        // name still shows as <len>.
        const builtin *bp = find_builtin_by_addr(sym->value.u.func);
        if (!bp) {
          internal_error("builtin not found in builtin table");
        }
        xfprintf(debug, "<%s>\n", bp->name);
        break;
      }
      default:
        // Both ways of collecting symbols leave out VALUE_VOID, so it cannot arrive here.
        internal_error("bad token data type in qz_dumpdef ()");
    }
  }
}

// Text definitions are appended in quotes one after another: with quotes [ and ], two macros
// defined as x and y give [x][y]. A builtin has no text form, so it is handed on by push_macro and
// only when it is the sole argument.
void qz_defn(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  for (int i = 1; i < argc; i++) {
    const char *name = ARG(argc, argv, i);
    symbol *sym = lookup_symbol(name, LOOKUP_FIND);
    // Undefined names are passed over without a warning.
    if (!sym) continue;
    switch (sym->value.kind) {
      case VALUE_VOID:
        break;
      case VALUE_TEXT:
        append_quoted(obs, sym->value.u.text);
        break;
      case VALUE_BUILTIN:
        // Tested before the argument count, so a placeholder gets this message even among several
        // arguments.
        if (sym->value.u.func == qz_placeholder)
          qz_error(warning_status, 0, "builtin `%s' requested by frozen file is not supported", name);
        else if (argc != 2)
          qz_error(warning_status, 0, "Warning: cannot concatenate builtin `%s'", name);
        else
          push_macro(sym->value.u.func);
        break;
      default:
        internal_error("bad symbol type in qz_defn ()");
    }
  }
}

// Builtin references among arguments 2 onward become empty text for a
// callee that does not take them.
static void drop_builtin_refs(int argc, token_value **argv) {
  // Starts at 2 because argument 1 is the name, which macro_name_arg has already required to be
  // text.
  for (int i = 2; i < argc; i++)
    if (argv[i]->kind == VALUE_BUILTIN) {
      // Changes the caller's values in place. The new text is a string literal, so nothing may
      // write through it.
      argv[i]->kind = VALUE_TEXT;
      argv[i]->u.text = const_cast<char *>("");
    }
}

void qz_builtin(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  const char *name = macro_name_arg(argc, argv);
  if (!name) return;
  // The result is not null: an unknown name yields the placeholder row, which the next test
  // recognises by its function.
  const builtin *bp = find_builtin_by_name(name);
  if (bp->func == qz_placeholder) {
    qz_error(warning_status, 0, "undefined builtin `%s'", name);
    return;
  }
  if (!bp->accepts_builtin_refs) drop_builtin_refs(argc, argv);
  // Dropping the first value makes the given name the callee's argument 0. For builtin(`len',
  // `abc'), qz_len sees argc 2 with len as its name and abc as argument 1.
  bp->func(obs, argc - 1, argv + 1);
}

void qz_indir(obstack *obs, int argc, token_value **argv) {
  if (bad_argc(argv[0], argc, 2, -1)) return;
  const char *name = macro_name_arg(argc, argv);
  if (!name) return;
  symbol *sym = lookup_symbol(name, LOOKUP_FIND);
  if (!sym || sym->value.kind == VALUE_VOID) {
    qz_error(warning_status, 0, "undefined macro `%s'", name);
    return;
  }
  // The flag comes from the symbol, not the table, because indir also calls user macros.
  // define_user_macro clears it, so those get empty text in place of builtin references.
  if (!sym->accepts_builtin_refs) drop_builtin_refs(argc, argv);
  call_macro(sym, argc - 1, argv + 1, obs);
}
