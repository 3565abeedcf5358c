// The body substitution of user macros: $0..$9 (or longer numbers), $#,
// $* and $@ replaced by the call's arguments, over plain arguments or
// arguments that hold references.
#include <climits>

#include "src/builtin/builtin.h"

static inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

void expand_user_macro(obstack *obs, symbol *sym, int argc, token_value **argv) {
  arg_list list = plain_arg_list(argc, argv);
  expand_user_macro_list(obs, sym, &list);
  end_arg_list(&list);
}

void quoted_args(obstack *obs, arg_list *args, int from) {
  const int argc = list_argc(args);
  if (!list_shared(args) && argc - from < 8) {
    dump_args(obs, argc - from + 1, list_own(args) + from - 1, ",", true);
    return;
  }
  if (arg_ref *ref = make_arg_ref(args, from)) {
    expansion_append_ref(obs, ref);
    return;
  }
  for (int i = from; i < argc; i++) {
    if (i > from) obstack_1grow(obs, ',');
    obstack_grow(obs, lquote.text, lquote.length);
    expansion_grow_value(obs, list_arg(args, i));
    obstack_grow(obs, rquote.text, rquote.length);
  }
}

void expand_user_macro_list(obstack *obs, symbol *sym, arg_list *args) {
  const int argc = list_argc(args);
  const char *text = sym->value.u.text;
  while ((text = obstack_grow_until(obs, text, '$'))) {
    char c = *text;
    if (is_digit(c)) {
      int64_t n;
      if (no_zor_extensions) {
        n = c - '0';
        text++;
      } else {
        // A number too large for 32 bits is beyond the last argument.
        n = 0;
        for (; is_digit(*text); text++)
          if (n <= INT32_MAX) n = n * 10 + (*text - '0');
      }
      if (n < argc) grow_list_arg(obs, args, static_cast<int>(n));
    } else if (c == '#') {
      shipout_int(obs, argc - 1);
      text++;
    } else if (c == '@') {
      quoted_args(obs, args, 1);
      text++;
    } else if (c == '*') {
      // Unquoted, the arguments are rescanned: always their text.
      for (int i = 1; i < argc; i++) {
        if (i > 1) obstack_1grow(obs, ',');
        grow_value(obs, list_arg(args, i));
      }
      text++;
    } else {
      obstack_1grow(obs, '$');
    }
  }
}
