// The command-line parser: short options grouped behind one "-", long
// options by any unambiguous prefix of their name, operands returned in
// command-line order, "--" ending the options. It is qz's own so that the
// options and their diagnostics are the same bytes on every system; the C
// libraries' parsers differ in their messages and in their prefix rules.
#include "src/qz.h"

void options_init(option_parser *p, int argc, char **argv, const char *short_options,
                  const long_option *long_options) {
  p->argc = argc;
  p->argv = argv;
  // Operands always come back in order, which the short-option string of
  // the traditional interface asks for with a leading "-".
  p->short_options = *short_options == '-' ? short_options + 1 : short_options;
  p->long_options = long_options;
  p->index = 1;
  p->cluster = nullptr;
  p->finished = false;
  p->arg = nullptr;
}

// The next letter of a group of short options.
static int short_option(option_parser *p) {
  char c = *p->cluster++;
  // The letter's entry in the short-option string, with the colons after
  // it that say whether it takes an argument.
  const char *entry = c == ':' ? nullptr : strchr(p->short_options, c);
  if (!entry) {
    xfprintf(stderr, "%s: invalid option -- '%c'\n", program_name, c);
    return OPTION_ERROR;
  }
  if (entry[1] != ':') return static_cast<unsigned char>(c);
  // An optional argument is the rest of the group only; a required one is
  // the rest of the group, or else the whole next element.
  if (*p->cluster) {
    p->arg = p->cluster;
  } else if (entry[2] != ':') {
    if (p->index >= p->argc) {
      xfprintf(stderr, "%s: option requires an argument -- '%c'\n", program_name, c);
      return OPTION_ERROR;
    }
    p->arg = p->argv[p->index++];
  }
  p->cluster = nullptr;
  return static_cast<unsigned char>(c);
}

// Two table rows that stand for the same option under two names.
static bool same_option(const long_option *a, const long_option *b) {
  return a->argument == b->argument && a->code == b->code;
}

// A long option; element is the whole "--name[=value]".
static int long_option_at(option_parser *p, const char *element) {
  const char *name = element + 2;
  const char *equals = strchr(name, '=');
  size_t length = equals ? static_cast<size_t>(equals - name) : strlen(name);

  // An exact name wins; otherwise the first row the name begins, which is
  // ambiguous when a later one it also begins is another option.
  const long_option *found = nullptr;
  bool exact = false, ambiguous = false;
  for (const long_option *o = p->long_options; o->name; o++) {
    if (strncmp(o->name, name, length) != 0) continue;
    if (strlen(o->name) == length) {
      found = o;
      exact = true;
      break;
    }
    if (!found)
      found = o;
    else if (!same_option(o, found))
      ambiguous = true;
  }
  if (ambiguous && !exact) {
    const long_option *first = found;
    xfprintf(stderr, "%s: option '%s' is ambiguous; possibilities:", program_name, element);
    for (const long_option *o = first; o->name; o++)
      if (strncmp(o->name, name, length) == 0 && (o == first || !same_option(o, first)))
        xfprintf(stderr, " '--%s'", o->name);
    xfprintf(stderr, "\n");
    return OPTION_ERROR;
  }
  if (!found) {
    xfprintf(stderr, "%s: unrecognized option '%s'\n", program_name, element);
    return OPTION_ERROR;
  }
  if (equals) {
    if (found->argument == ARGUMENT_NONE) {
      xfprintf(stderr, "%s: option '--%s' doesn't allow an argument\n", program_name, found->name);
      return OPTION_ERROR;
    }
    p->arg = equals + 1;
  } else if (found->argument == ARGUMENT_REQUIRED) {
    if (p->index >= p->argc) {
      xfprintf(stderr, "%s: option '--%s' requires an argument\n", program_name, found->name);
      return OPTION_ERROR;
    }
    p->arg = p->argv[p->index++];
  }
  return found->code;
}

int next_option(option_parser *p) {
  p->arg = nullptr;
  if (p->cluster && *p->cluster) return short_option(p);
  p->cluster = nullptr;
  if (p->finished || p->index >= p->argc) {
    p->finished = true;
    return OPTION_END;
  }
  const char *element = p->argv[p->index++];
  if (element[0] != '-' || element[1] == '\0') {
    p->arg = element;
    return OPTION_OPERAND;
  }
  if (element[1] != '-') {
    p->cluster = element + 1;
    return short_option(p);
  }
  if (element[2] == '\0') {
    p->finished = true;
    return OPTION_END;
  }
  return long_option_at(p, element);
}
