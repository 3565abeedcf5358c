// The expansion engine: the main loop, macro calls with their argument
// collection, the nesting limit and call ids, the rescanning of every
// expansion, and the backtrace of the calls in progress.
#include "src/args.h"

#include <atomic>
#include <unistd.h>

int expansion_level;
int nesting_limit = 1024;

static int macro_call_id;
// The argument records and texts of the calls running, nested calls'
// above their callers'; not argument counts, whatever its name says.
static obstack argc_stack;
static obstack argv_stack;  // one growing array of argument pointers

static void expand_macro(symbol *sym);

static void expand_token(obstack *obs, token_kind t, token_value *v, int line) {
  switch (t) {
    case TK_EOF:
    case TK_BUILTIN_REF:
      break;
    case TK_QUOTED:
      if (v->kind == VALUE_COMPOSITE) {
        // A quoted string that took references whole goes out as the
        // text it stands for, in one piece as the string would.
        size_t n;
        char *text = value_text(v, &n);
        shipout_text(obs, text, n, line);
        free(text);
        break;
      }
      [[fallthrough]];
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
      internal_error("bad token type in expand_token ()");
  }
}

// A call in progress. While its arguments are collected, its records go
// to the argument arena, pointers to them to argv_stack, runs of
// arguments taken whole from a reference to call_runs, and the references
// kept in the argument's text to arg_pieces. The engine recurses
// through collection; frames live on frame_stack rather than the machine
// stack, so that little of the stack goes to each level of nesting.
struct frame {
  obstack private_args;  // the argument arena of a call started inside an outer argument
  symbol *sym;
  obstack *args;
  const char *call_file;
  const char *arg_file;      // where the argument being collected began
  arg_block *pending;        // that argument so far is exactly this block's entry
  token_value arg;           // that argument
  size_t argv_base;          // bytes of argv_stack below it
  int run_mark, piece_mark;  // runs and pieces below it
  int call_line, arg_line, call_id, pending_index;
  bool traced, has_composite;
  frame *outer;  // the call this one is nested in, for backtraces
};

// The innermost call being expanded: from the moment its name is read until
// its expansion is pushed. Read by the stack-overflow handler, so a frame is
// whole before it becomes the innermost.
static frame *innermost_frame;

static obstack frame_stack;    // frames of the calls in progress, last in, first out
static run_list call_runs;     // argument runs of the calls being collected
static piece_list arg_pieces;  // references in the arguments being collected

static int own_count(const frame *f) {
  return static_cast<int>((obstack_object_size(&argv_stack) - f->argv_base) / sizeof(token_value *));
}

static void add_own_arg(frame *f, token_value arg) {
  if (arg.kind == VALUE_BUILTIN && !f->sym->accepts_builtin_refs) {
    arg.kind = VALUE_TEXT;
    arg.u.text = const_cast<char *>("");
  }
  if (arg.kind == VALUE_COMPOSITE) f->has_composite = true;
  auto *copy = static_cast<token_value *>(obstack_alloc(f->args, sizeof(token_value)));
  *copy = arg;
  obstack_ptr_grow(&argv_stack, copy);
}

// Arguments begin..end-1 of a block follow as whole arguments.
static void add_block_run(frame *f, arg_block *b, int begin, int end) {
  add_run(&call_runs, f->run_mark, own_count(f), b, begin, end);
}

// Appends the text of v to the argument being built, taking a hold on
// each reference it keeps.
static void grow_arg_value(frame *f, const token_value *v) { grow_value_pieces(f->args, &arg_pieces, v); }

static void begin_arg(frame *f) {
  f->arg_file = current_file;
  f->arg_line = current_line;
  f->arg.kind = VALUE_VOID;
}

// The argument waiting after a reference turned out not to be whole: its
// text starts the argument.
static void grow_pending(frame *f) {
  grow_arg_value(f, block_arg(f->pending, f->pending_index));
  block_release(f->pending);
  f->pending = nullptr;
}

// Finishes the argument text grown on the arena; a builtin reference
// collected first keeps its place and the text is dropped.
static void __attribute__((noinline)) finish_arg_slow(frame *f) {
  size_t length = obstack_object_size(f->args);
  obstack_1grow(f->args, '\0');
  char *text = static_cast<char *>(obstack_finish(f->args));
  if (f->arg.kind != VALUE_VOID) {
    drop_pieces(&arg_pieces, f->piece_mark);
  } else if (composite_text *c = take_composite(f->args, text, length, &arg_pieces, f->piece_mark)) {
    // The pieces move into the record, holds and all.
    f->arg.kind = VALUE_COMPOSITE;
    f->arg.u.comp = c;
  } else {
    f->arg.kind = VALUE_TEXT;
    f->arg.u.text = text;
  }
  add_own_arg(f, f->arg);
}

// The common case in line: plain text.
static inline void finish_arg(frame *f) {
  if (f->arg.kind != VALUE_VOID || pieces_since(&arg_pieces, f->piece_mark)) {
    finish_arg_slow(f);
    return;
  }
  // What add_own_arg does for a text, without its tests.
  obstack_1grow(f->args, '\0');
  char *text = static_cast<char *>(obstack_finish(f->args));
  auto *copy = static_cast<token_value *>(obstack_alloc(f->args, sizeof(token_value)));
  copy->kind = VALUE_TEXT;
  copy->u.text = text;
  obstack_ptr_grow(&argv_stack, copy);
}

// A reference met at parenthesis level 0 reads as quoted arguments
// separated by commas: its first argument ends the argument in progress
// (or is whole, when nothing came before it), the middle ones are taken
// whole as a run, and the last one waits: it is whole if a comma or the
// close parenthesis follows, and otherwise starts the argument's text.
static void __attribute__((noinline)) splice_ref(frame *f, arg_ref *ref) {
  if (f->pending) grow_pending(f);
  int n = ref_argc(ref), i = 0;
  if (f->arg.kind != VALUE_VOID || obstack_object_size(f->args) != 0) {
    grow_arg_value(f, ref_arg(ref, 0));
    if (n == 1) {
      ref_release(ref);
      return;
    }
    finish_arg(f);
    begin_arg(f);
    i = 1;
  }
  add_ref_runs(&call_runs, f->run_mark, own_count(f), ref, i, n - 1);
  f->pending = ref_last_arg(ref, &f->pending_index);
  ref_release(ref);
}

// Collects the arguments of a call after its open parenthesis. Each
// argument is scanned and expanded; text headed for it is appended to the
// argument arena.
static void expand_arguments(frame *f) {
  bool more = true;
  while (more) {
    begin_arg(f);
    bool skipping = true;  // leading white space is dropped
    int paren_depth = 0;
    for (;;) {
      if (paren_depth == 0 && ref_sources) {
        if (arg_ref *ref = take_capturable_ref()) {
          skipping = false;
          splice_ref(f, ref);
          continue;
        }
      }
      token_value tv;
      token_kind t = next_token(&tv, nullptr);
      if (skipping) {
        if (t == TK_CHAR && is_c_space(tv.u.text[0])) continue;
        skipping = false;
      }
      if (f->pending) {
        if (paren_depth == 0 && (t == TK_COMMA || t == TK_CLOSE)) {
          add_block_run(f, f->pending, f->pending_index, f->pending_index + 1);
          block_release(f->pending);
          f->pending = nullptr;
          more = t == TK_COMMA;
          break;
        }
        grow_pending(f);
      }
      if ((t == TK_COMMA || t == TK_CLOSE) && paren_depth == 0) {
        finish_arg(f);
        more = t == TK_COMMA;
        break;
      }
      switch (t) {
        case TK_CHAR:
          // The bytes after it that would each be a token of their own,
          // such as the digits and operators of an expression, follow in
          // one piece.
          expand_token(f->args, t, &tv, f->arg_line);
          take_argument_text(f->args);
          break;
        case TK_COMMA:
        case TK_CLOSE:
        case TK_OPEN:
          if (t == TK_OPEN)
            paren_depth++;
          else if (t == TK_CLOSE)
            paren_depth--;
          expand_token(f->args, t, &tv, f->arg_line);
          break;
        case TK_QUOTED:
          if (tv.kind == VALUE_COMPOSITE)
            grow_arg_value(f, &tv);
          else
            expand_token(f->args, t, &tv, f->arg_line);
          break;
        case TK_WORD:
          expand_token(f->args, t, &tv, f->arg_line);
          break;
        case TK_BUILTIN_REF:
          if (obstack_object_size(f->args) == 0) f->arg = tv;
          break;
        case TK_EOF:
          qz_error_at_line(EXIT_FAILURE, 0, f->arg_file, f->arg_line, "ERROR: end of file in argument list");
          break;
        default:
          internal_error("bad token type in expand_arguments ()");
      }
    }
  }
}

// Builds the argument vector of a call; returns entry 0, the first record
// allocated for the call.
static token_value *collect_arguments(frame *f) {
  auto *name = static_cast<token_value *>(obstack_alloc(f->args, sizeof(token_value)));
  name->kind = VALUE_TEXT;
  name->u.text = f->sym->name;
  obstack_ptr_grow(&argv_stack, name);
  if (peek_token() != TK_OPEN) return name;
  token_value tv;
  next_token(&tv, nullptr);
  expand_arguments(f);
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
      internal_error("bad symbol type in call_macro ()");
  }
}

// A call whose arguments hold references: the list of its arguments, and
// whether the routine called keeps the references.
struct shared_call {
  arg_list list;
  arg_list_function *with_refs;
  bool keep_refs;
};

// Arguments with references go whole to the routines that keep them (user
// macros, and builtins with a variant for them); everything else, and the
// trace, reads them as plain text. Returns the plain arguments.
static token_value **__attribute__((noinline)) prepare_shared_call(frame *f, shared_call *sc, int *argc) {
  symbol *sym = f->sym;
  int nown = *argc;
  auto **own = reinterpret_cast<token_value **>(obstack_base(&argv_stack) + f->argv_base);
  sc->list = call_arg_list(own, nown, &call_runs, f->run_mark);
  sc->with_refs = nullptr;
  sc->keep_refs = !f->traced;
  if (sc->keep_refs && sym->value.kind == VALUE_BUILTIN)
    sc->keep_refs = (sc->with_refs = list_variant(sym->value.u.func)) != nullptr;
  *argc = list_argc(&sc->list);
  return sc->keep_refs ? own : plain_args(&sc->list, f->args);
}

static void __attribute__((noinline)) call_with_refs(shared_call *sc, symbol *sym, obstack *expansion) {
  if (sc->with_refs)
    sc->with_refs(expansion, &sc->list);
  else
    expand_user_macro_list(expansion, sym, &sc->list);
}

// Releases what the arguments of a call held.
static void __attribute__((noinline)) release_shared_call(frame *f, shared_call *sc) {
  end_arg_list(&sc->list);
  if (f->has_composite) release_values(list_own(&sc->list), own_count(f));
  drop_runs(&call_runs, f->run_mark);
}

// Runs a call whose arguments are collected and pushes its expansion. Out
// of line: none of it is on the stack while nested calls are collected.
static void __attribute__((noinline)) run_call(frame *f) {
  symbol *sym = f->sym;
  int nown = own_count(f);
  int argc = nown;
  auto **argv = reinterpret_cast<token_value **>(obstack_base(&argv_stack) + f->argv_base);
  bool shared = f->has_composite || runs_since(&call_runs, f->run_mark);
  shared_call sc;
  if (shared) argv = prepare_shared_call(f, &sc, &argc);

  const char *end_file = current_file;
  int end_line = current_line;
  current_file = f->call_file;
  current_line = f->call_line;

  if (f->traced) trace_pre(sym->name, f->call_id, argc, argv);
  obstack *expansion = push_string_init();
  if (shared && sc.keep_refs) {
    call_with_refs(&sc, sym, expansion);
  } else if (sym->value.kind == VALUE_TEXT) {
    arg_list plain = plain_arg_list(argc, argv);
    expand_user_macro_list(expansion, sym, &plain);
    end_arg_list(&plain);
  } else {
    call_macro(sym, argc, argv, expansion);
  }
  char *traced_text = f->traced && (debug_level & DEBUG_TRACE_EXPANSION) ? pending_expansion_text() : nullptr;
  if (profiling) profile_leave();
  const char *expanded = push_string_finish();
  if (f->traced) {
    trace_post(sym->name, f->call_id, argc, traced_text ? traced_text : expanded);
    free(traced_text);
  }

  // The call is over: it leaves the backtrace before its symbol can go.
  innermost_frame = f->outer;
  std::atomic_signal_fence(std::memory_order_seq_cst);

  current_file = end_file;
  current_line = end_line;
  expansion_level--;
  sym->pending_expansions--;
  if (sym->deleted) free_symbol(sym);

  if (shared) release_shared_call(f, &sc);
  obstack_blank(&argv_stack, -static_cast<ptrdiff_t>(static_cast<size_t>(nown) * sizeof(token_value *)));
}

static void expand_macro(symbol *sym) {
  if (profiling) profile_enter(sym->name);
  auto *f = static_cast<frame *>(obstack_alloc(&frame_stack, sizeof(frame)));
  f->sym = sym;
  f->call_file = current_file;
  f->call_line = current_line;
  f->outer = innermost_frame;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  innermost_frame = f;
  sym->pending_expansions++;
  expansion_level++;
  if (nesting_limit > 0 && expansion_level > nesting_limit)
    qz_error(EXIT_FAILURE, 0, "recursion limit of %d exceeded, use -L<N> to change it", nesting_limit);
  f->call_id = ++macro_call_id;
  f->traced = (debug_level & DEBUG_TRACE_ALL) || sym->traced;
  f->has_composite = false;
  f->pending = nullptr;
  f->argv_base = obstack_object_size(&argv_stack);
  f->run_mark = run_count(&call_runs);
  f->piece_mark = piece_count(&arg_pieces);

  // A call that starts in the middle of an outer argument's text must not
  // disturb that text: it gets an arena of its own.
  bool use_private = obstack_object_size(&argc_stack) != 0;
  f->args = &argc_stack;
  if (use_private) {
    obstack_init(&f->private_args);
    f->args = &f->private_args;
  }

  if (f->traced && (debug_level & DEBUG_TRACE_CALL)) trace_prepre(sym->name, f->call_id);
  token_value *first = collect_arguments(f);
  run_call(f);
  if (use_private)
    obstack_free(&f->private_args, nullptr);
  else
    obstack_free(&argc_stack, first);
  obstack_free(&frame_stack, f);
}

void expand_input() {
  obstack_init(&argc_stack);
  obstack_init(&argv_stack);
  obstack_init(&frame_stack);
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
  obstack_free(&frame_stack, nullptr);
  free_runs(&call_runs);
  free_pieces(&arg_pieces);
}

// ------------------------------------------------------------ backtraces

bool calls_active() { return innermost_frame != nullptr; }

// Beyond this many calls, the innermost and the outermost half of them are
// listed and the ones between are counted.
static const int BACKTRACE_SHOWN = 20;

// Writes the frame lines through put, which is given pieces of text. Uses
// nothing but reads of the frames, so that the stack-overflow handler can
// call it.
static void put_backtrace(void (*put)(const char *, size_t)) {
  auto puts_ = [put](const char *s) { put(s, strlen(s)); };
  auto put_number = [put](unsigned long n) {
    char digits[24];
    char *p = digits + sizeof digits;
    do *--p = static_cast<char>('0' + n % 10);
    while (n /= 10);
    put(p, static_cast<size_t>(digits + sizeof digits - p));
  };
  int total = 0;
  for (const frame *f = innermost_frame; f; f = f->outer) total++;
  int index = 0;
  for (const frame *f = innermost_frame; f; f = f->outer, index++) {
    if (total > BACKTRACE_SHOWN && index >= BACKTRACE_SHOWN / 2 && index < total - BACKTRACE_SHOWN / 2) {
      if (index == BACKTRACE_SHOWN / 2) {
        puts_(program_name);
        puts_(": ... ");
        put_number(static_cast<unsigned long>(total - BACKTRACE_SHOWN));
        puts_(" more calls ...\n");
      }
      continue;
    }
    // The layout of a located diagnostic; a call read where no line is
    // known (0) is reported as such diagnostics are, without a location.
    puts_(program_name);
    if (f->call_line) {
      puts_(":");
      puts_(f->call_file);
      puts_(":");
      put_number(static_cast<unsigned long>(f->call_line));
    }
    puts_(": in expansion of `");
    puts_(f->sym->name);
    puts_("'\n");
  }
}

void write_backtrace() {
  put_backtrace([](const char *s, size_t n) { fwrite(s, 1, n, stderr); });
}

void write_backtrace_in_signal() {
  put_backtrace([](const char *s, size_t n) {
    while (n) {
      ssize_t w = write(STDERR_FILENO, s, n);
      if (w <= 0) return;
      s += w;
      n -= static_cast<size_t>(w);
    }
  });
}
