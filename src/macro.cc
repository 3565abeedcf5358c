// The expansion engine: the main loop, macro calls with their argument
// collection, the nesting limit and call ids, and the rescanning of every
// expansion.
#include "src/qz.h"

int expansion_level;
int nesting_limit = 1024;

static int macro_call_id;
static obstack argc_stack;  // argument records and texts of running calls
static obstack argv_stack;  // one growing array of argument pointers

static void expand_macro(symbol *sym);

static void expand_token(obstack *obs, token_kind t, token_value *v, int line) {
  switch (t) {
    case TK_EOF:
    case TK_BUILTIN_REF:
      break;
    case TK_QUOTED:
    case TK_OPEN:
    case TK_COMMA:
    case TK_CLOSE:
    case TK_CHAR:
      shipout_text(obs, v->u.text, strlen(v->u.text), line);
      break;
    case TK_WORD: {
      size_t length = strlen(v->u.text);
      symbol *sym = name_may_be_defined(v->u.text, length) ? find_symbol(v->u.text, length) : nullptr;
      if (!sym || sym->value.kind == VALUE_VOID ||
          (sym->value.kind == VALUE_BUILTIN && sym->needs_parens && peek_token() != TK_OPEN))
        shipout_text(obs, v->u.text, length, line);
      else
        expand_macro(sym);
      break;
    }
    default:
      qz_error(warning_status, 0, "INTERNAL ERROR: bad token type in expand_token ()");
      abort();
  }
}

static inline bool is_space(const char *text) {
  switch (text[0]) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return true;
    default:
      return false;
  }
}

// Collects one argument into arg; true when a comma ended it.
static bool expand_argument(obstack *obs, token_value *arg) {
  const char *file = current_file;
  int line = current_line;
  arg->kind = VALUE_VOID;
  token_value tv;
  token_kind t;
  do t = next_token(&tv, nullptr);
  while (t == TK_CHAR && is_space(tv.u.text));

  int paren_depth = 0;
  for (;;) {
    switch (t) {
      case TK_COMMA:
      case TK_CLOSE:
        if (paren_depth == 0) {
          obstack_1grow(obs, '\0');
          char *text = static_cast<char *>(obstack_finish(obs));
          if (arg->kind == VALUE_VOID) {
            arg->kind = VALUE_TEXT;
            arg->u.text = text;
          }
          return t == TK_COMMA;
        }
        [[fallthrough]];
      case TK_OPEN:
      case TK_CHAR:
        if (tv.u.text[0] == '(' && !tv.u.text[1])
          paren_depth++;
        else if (tv.u.text[0] == ')' && !tv.u.text[1])
          paren_depth--;
        expand_token(obs, t, &tv, line);
        break;
      case TK_QUOTED:
      case TK_WORD:
        expand_token(obs, t, &tv, line);
        break;
      case TK_BUILTIN_REF:
        if (obstack_object_size(obs) == 0) *arg = tv;
        break;
      case TK_EOF:
        qz_error_at_line(EXIT_FAILURE, 0, file, line, "ERROR: end of file in argument list");
        break;
      default:
        qz_error(warning_status, 0, "INTERNAL ERROR: bad token type in expand_argument ()");
        abort();
    }
    t = next_token(&tv, nullptr);
  }
}

// Builds the argument vector of a call; returns entry 0, the first record
// allocated for the call.
static token_value *collect_arguments(symbol *sym, obstack *argv_arena, obstack *args_arena) {
  auto *name = static_cast<token_value *>(obstack_alloc(args_arena, sizeof(token_value)));
  name->kind = VALUE_TEXT;
  name->u.text = sym->name;
  obstack_ptr_grow(argv_arena, name);
  if (peek_token() != TK_OPEN) return name;
  token_value tv;
  next_token(&tv, nullptr);
  bool more;
  do {
    token_value arg;
    more = expand_argument(args_arena, &arg);
    if (arg.kind == VALUE_BUILTIN && !sym->accepts_builtin_refs) {
      arg.kind = VALUE_TEXT;
      arg.u.text = const_cast<char *>("");
    }
    auto *copy = static_cast<token_value *>(obstack_alloc(args_arena, sizeof(token_value)));
    *copy = arg;
    obstack_ptr_grow(argv_arena, copy);
  } while (more);
  return name;
}

void call_macro(symbol *sym, int argc, token_value **argv, obstack *expansion) {
  switch (sym->value.kind) {
    case VALUE_BUILTIN:
      sym->value.u.func(expansion, argc, argv);
      break;
    case VALUE_TEXT:
      expand_user_macro(expansion, sym, argc, argv);
      break;
    default:
      qz_error(warning_status, 0, "INTERNAL ERROR: bad symbol type in call_macro ()");
      abort();
  }
}

static void expand_macro(symbol *sym) {
  const char *call_file = current_file;
  int call_line = current_line;

  sym->pending_expansions++;
  expansion_level++;
  if (nesting_limit > 0 && expansion_level > nesting_limit)
    qz_error(EXIT_FAILURE, 0, "recursion limit of %d exceeded, use -L<N> to change it",
             nesting_limit);
  int call_id = ++macro_call_id;
  bool traced = (debug_level & DEBUG_TRACE_ALL) || sym->traced;

  // A call that starts in the middle of an outer argument's text must not
  // disturb that text: it gets an arena of its own.
  size_t argv_base = obstack_object_size(&argv_stack);
  obstack private_args;
  bool use_private = obstack_object_size(&argc_stack) != 0;
  obstack *args = &argc_stack;
  if (use_private) {
    obstack_init(&private_args);
    args = &private_args;
  }

  if (traced && (debug_level & DEBUG_TRACE_CALL)) trace_prepre(sym->name, call_id);
  token_value *first = collect_arguments(sym, &argv_stack, args);
  int argc = static_cast<int>((obstack_object_size(&argv_stack) - argv_base) / sizeof(token_value *));
  auto **argv = reinterpret_cast<token_value **>(obstack_base(&argv_stack) + argv_base);

  const char *end_file = current_file;
  int end_line = current_line;
  current_file = call_file;
  current_line = call_line;

  if (traced) trace_pre(sym->name, call_id, argc, argv);
  obstack *expansion = push_string_init();
  call_macro(sym, argc, argv, expansion);
  const char *expanded = push_string_finish();
  if (traced) trace_post(sym->name, call_id, argc, expanded);

  current_file = end_file;
  current_line = end_line;
  expansion_level--;
  sym->pending_expansions--;
  if (sym->deleted) free_symbol(sym);

  if (use_private)
    obstack_free(&private_args, nullptr);
  else
    obstack_free(&argc_stack, first);
  obstack_blank(&argv_stack, -static_cast<ptrdiff_t>(static_cast<size_t>(argc) * sizeof(token_value *)));
}

void expand_input() {
  obstack_init(&argc_stack);
  obstack_init(&argv_stack);
  token_value tv;
  int line;
  token_kind t;
  for (;;) {
    // Top-level text that needs no token is copied straight from the input
    // buffer: plain bytes and names that are not macros, up to the first
    // macro name, quote, comment or NUL. Without synchronisation lines
    // this ships exactly what the tokens would.
    const char *begin, *end;
    if (!sync_output && input_buffered(&begin, &end)) {
      const char *p = begin;
      // The byte loop goes first and the block scan takes over after a
      // while without a macro name: names often follow each other closely.
      const char *scan_from = begin + 16;
      while (p < end) {
        if (p >= scan_from) {
          p = skip_plain_text(p, end);
          scan_from = p + 16;
          if (p == end) break;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (plain_byte[c]) {
          p++;
          continue;
        }
        if (!fast_name_start[c]) break;
        const char *q = p + 1;
        while (q < end && is_name_byte(static_cast<unsigned char>(*q))) q++;
        if (q == end) break;  // the name may go on in the next block
        size_t length = static_cast<size_t>(q - p);
        symbol *sym = name_may_be_defined(p, length) ? find_symbol(p, length) : nullptr;
        if (sym && sym->value.kind != VALUE_VOID) {
          // A macro name: the text before it goes out, the name is read,
          // and the call is made as the token path would make it (the
          // name's bytes are the symbol's own name).
          if (p > begin) {
            shipout_text(nullptr, begin, static_cast<size_t>(p - begin), 0);
            consume_buffered(static_cast<size_t>(p - begin));
          }
          consume_buffered(length);
          if (sym->value.kind == VALUE_BUILTIN && sym->needs_parens && peek_token() != TK_OPEN)
            shipout_text(nullptr, sym->name, length, 0);
          else
            expand_macro(sym);
          p = begin = nullptr;
          break;
        }
        p = q;
      }
      if (!p) continue;
      if (p > begin) {
        size_t n = static_cast<size_t>(p - begin);
        shipout_text(nullptr, begin, n, 0);
        consume_buffered(n);
        continue;
      }
    }
    if ((t = next_token(&tv, &line)) == TK_EOF) break;
    expand_token(nullptr, t, &tv, line);
  }
  obstack_free(&argc_stack, nullptr);
  obstack_free(&argv_stack, nullptr);
}
