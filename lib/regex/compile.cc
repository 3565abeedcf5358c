// The regular-expression compiler: parses a pattern of the dialect in
// program.h, in one pass and without recursion, into the node graph the
// matchers walk; builds the widened program that rules out matches of a
// pattern with back-references.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <string>

#include "lib/regex/program.h"
#include "lib/xalloc.h"

namespace {

// A piece of the parse tree. Nodes of the graph are made as the parser
// completes the pieces, so their numbers follow the tree in postorder.
enum tree_kind : uint8_t { T_NODE, T_CONCAT, T_BRANCH, T_LOOP, T_PLUS, T_GROUP };

struct tree {
  tree_kind kind;
  bool merged = false;  // T_GROUP: folded into the group around it
  int32_t left = -1;    // T_CONCAT, T_BRANCH: operands (either may be -1 in
  int32_t right = -1;   // a branch); T_LOOP, T_PLUS, T_GROUP: left only
  int32_t node = -1;    // T_NODE, T_BRANCH, T_LOOP, T_PLUS: its node; T_GROUP: the opening node
  int32_t close = -1;   // T_GROUP: the closing node
  int32_t first = -1;   // the node a match of the piece starts with
  int32_t next = -1;    // the node after the piece
};

// One open group (or the whole pattern) while its alternatives are read.
struct frame {
  int32_t alternation;              // the alternatives read so far, -1 for none or empty
  bool alternated;                  // an alternation operator was read
  int32_t branch;                   // the current alternative, -1 while empty
  int32_t group;                    // register number, 0 for the whole pattern
  int32_t open;                     // the opening node
  uint32_t closed_before;           // groups closed when the frame began
  uint32_t closed_in_alternatives;  // groups closed in its earlier alternatives
};

struct parser {
  const unsigned char *p;
  size_t n, i = 0;
  regex_program *prog;
  std::vector<tree> trees;
  std::vector<frame> frames;
  uint32_t closed = 0;  // groups 1 to 9 that are closed
};

int32_t add_node(parser *ps, regex_op op, int32_t arg) {
  regex_node node{op, 0, arg, -1, -1, -1, -1, -1};
  ps->prog->nodes.push_back(node);
  return static_cast<int32_t>(ps->prog->nodes.size() - 1);
}

int32_t add_tree(parser *ps, tree_kind kind, int32_t left, int32_t right, int32_t node) {
  tree t{};
  t.kind = kind;
  t.left = left;
  t.right = right;
  t.node = node;
  ps->trees.push_back(t);
  return static_cast<int32_t>(ps->trees.size() - 1);
}

int32_t atom(parser *ps, regex_op op, int32_t arg) {
  return add_tree(ps, T_NODE, -1, -1, add_node(ps, op, arg));
}

int32_t set_atom(parser *ps, const regex_set &set) {
  ps->prog->sets.push_back(set);
  return atom(ps, OP_SET, static_cast<int32_t>(ps->prog->sets.size() - 1));
}

int32_t byte_atom(parser *ps, unsigned char c) {
  regex_set set{};
  set.add(c);
  return set_atom(ps, set);
}

int32_t assertion_atom(parser *ps, regex_assertion a) {
  ps->prog->assertions = true;
  return atom(ps, OP_ASSERT, a);
}

regex_set class_set(char kind) {
  regex_set set{};
  for (unsigned c = 0; c < 256; c++) {
    bool in = kind == 'w' || kind == 'W' ? regex_word_byte(static_cast<unsigned char>(c))
                                         : (c == ' ' || (c >= '\t' && c <= '\r'));
    if (in != (kind == 'W' || kind == 'S')) set.add(static_cast<unsigned char>(c));
  }
  return set;
}

// ------------------------------------------------------------ brackets

enum bracket_token : uint8_t { B_CHAR, B_RANGE, B_CLOSE, B_COLL, B_EQUIV, B_END };

// The kind and length of the bracket token at p[i].
bracket_token peek_bracket(const parser *ps, size_t i, int *length) {
  *length = 1;
  if (i >= ps->n) return B_END;
  unsigned char c = ps->p[i];
  if (c == '[' && i + 1 < ps->n && (ps->p[i + 1] == '.' || ps->p[i + 1] == '=')) {
    *length = 2;
    return ps->p[i + 1] == '.' ? B_COLL : B_EQUIV;
  }
  if (c == '-') return B_RANGE;
  if (c == ']') return B_CLOSE;
  return B_CHAR;
}

// A member of a bracket: a byte, or the name of [.name.] or [=name=].
struct bracket_element {
  bracket_token kind;  // B_CHAR, B_COLL or B_EQUIV
  unsigned char byte;
  size_t name_length;  // up to the first NUL byte of the name
};

// Reads the element whose token (kind, length) starts at ps->i. A minus
// sign that is not first may only come right before the closing bracket.
const char *bracket_element_at(parser *ps, bracket_token kind, int length, bool hyphen_ok,
                               bracket_element *e) {
  size_t i = ps->i + static_cast<size_t>(length);
  if (kind == B_COLL || kind == B_EQUIV) {
    unsigned char delim = ps->p[i - 1];
    if (i >= ps->n) return "Unmatched [ or [^";
    size_t name = i, count = 0;
    for (;; count++) {
      if (count >= 32) return "Unmatched [ or [^";
      unsigned char c = ps->p[i++];
      if (i >= ps->n) return "Unmatched [ or [^";
      if (c == delim && ps->p[i] == ']') break;
    }
    ps->i = i + 1;
    e->kind = kind;
    e->byte = ps->p[name];
    e->name_length = strnlen(reinterpret_cast<const char *>(ps->p + name), count);
    return nullptr;
  }
  if (kind == B_RANGE && !hyphen_ok) {
    int l;
    if (peek_bracket(ps, i, &l) != B_CLOSE) return "Invalid range end";
  }
  ps->i = i;
  e->kind = B_CHAR;
  e->byte = ps->p[i - 1];
  return nullptr;
}

// Adds a member that is not part of a range.
const char *add_element(regex_set *set, const bracket_element &e) {
  if (e.kind != B_CHAR && e.name_length != 1) return "Invalid collation character";
  set->add(e.byte);
  return nullptr;
}

const char *add_range(regex_set *set, const bracket_element &from, const bracket_element &to) {
  if (from.kind == B_EQUIV || to.kind == B_EQUIV) return "Invalid range end";
  if ((from.kind == B_COLL && from.name_length != 1) || (to.kind == B_COLL && to.name_length != 1))
    return "Invalid collation character";
  for (unsigned c = from.byte; c <= to.byte; c++) set->add(static_cast<unsigned char>(c));
  return nullptr;
}

// Parses the bracket expression whose opening bracket is at ps->i - 1.
const char *parse_bracket(parser *ps, regex_set *set) {
  *set = regex_set{};
  int length;
  bracket_token token = peek_bracket(ps, ps->i, &length);
  if (token == B_END) return "Invalid regular expression";
  bool negate = false;
  if (token == B_CHAR && ps->p[ps->i] == '^') {
    negate = true;
    ps->i++;
    token = peek_bracket(ps, ps->i, &length);
    if (token == B_END) return "Invalid regular expression";
  }
  if (token == B_CLOSE) token = B_CHAR;
  for (bool first = true;; first = false) {
    bracket_element start;
    if (const char *msg = bracket_element_at(ps, token, length, first, &start)) return msg;
    token = peek_bracket(ps, ps->i, &length);
    bool range = false;
    int end_length = 0;
    bracket_token end_token = B_END;
    if (start.kind != B_EQUIV) {
      if (token == B_END) return "Unmatched [ or [^";
      if (token == B_RANGE) {
        end_token = peek_bracket(ps, ps->i + 1, &end_length);
        if (end_token == B_END) return "Unmatched [ or [^";
        if (end_token == B_CLOSE) {
          token = B_CHAR;  // a minus sign last is a member
        } else {
          ps->i++;
          range = true;
        }
      }
    }
    if (range) {
      bracket_element end;
      if (const char *msg = bracket_element_at(ps, end_token, end_length, true, &end)) return msg;
      token = peek_bracket(ps, ps->i, &length);
      if (const char *msg = add_range(set, start, end)) return msg;
    } else if (const char *msg = add_element(set, start)) {
      return msg;
    }
    if (token == B_END) return "Unmatched [ or [^";
    if (token == B_CLOSE) break;
  }
  ps->i++;  // the closing bracket
  if (negate)
    for (uint64_t &w : set->bits) w = ~w;
  return nullptr;
}

// ------------------------------------------------------------- the parse

// Appends a completed item to the current alternative.
void append(parser *ps, int32_t item) {
  frame &f = ps->frames.back();
  f.branch = f.branch < 0 ? item : add_tree(ps, T_CONCAT, f.branch, item, -1);
}

// Ends the current alternative of the innermost frame.
void end_branch(parser *ps) {
  frame &f = ps->frames.back();
  if (f.alternated) {
    int32_t node = add_node(ps, OP_BRANCH, 0);
    int32_t t = add_tree(ps, T_BRANCH, f.alternation, f.branch, node);
    ps->frames.back().alternation = t;
  } else {
    f.alternation = f.branch;
  }
  ps->frames.back().branch = -1;
}

// Applies a run of repetition operators at p[i] to item, whose nodes
// start at node lo.
int32_t repeat(parser *ps, int32_t item, int32_t lo) {
  char run = 0;
  while (ps->i < ps->n && (ps->p[ps->i] == '*' || ps->p[ps->i] == '+' || ps->p[ps->i] == '?')) {
    char c = static_cast<char>(ps->p[ps->i++]);
    run = run == 0 ? c : (run == c && c != '*' ? c : '*');
  }
  if (!run) return item;
  const tree &t = ps->trees[static_cast<size_t>(item)];
  bool group = t.kind == T_GROUP;
  int32_t group_close = t.close;
  int32_t group_open = t.node;
  int32_t node, result;
  if (run == '?') {
    node = add_node(ps, OP_BRANCH, 0);
    result = add_tree(ps, T_BRANCH, item, -1, node);
  } else {
    node = add_node(ps, OP_LOOP, 0);
    result = add_tree(ps, run == '*' ? T_LOOP : T_PLUS, item, -1, node);
  }
  if (run == '+') ps->prog->nodes[static_cast<size_t>(node)].plus_first = lo;
  if (group) {
    std::vector<regex_node> &nodes = ps->prog->nodes;
    if (run == '+') {
      nodes[static_cast<size_t>(group_open)].plus = node;
      nodes[static_cast<size_t>(group_close)].plus = node;
      // Claim the groups and `+` loops inside that no inner `+` claimed;
      // an inner `+` has claimed everything in its own operand.
      for (int32_t k = node - 1; k >= lo; k--) {
        regex_node &inner = nodes[static_cast<size_t>(k)];
        bool inner_plus = inner.op == OP_LOOP && inner.plus_first >= 0;
        if ((inner.op == OP_CLOSE && k != group_close) || inner_plus) {
          if (inner.outer_plus < 0) inner.outer_plus = node;
        }
        if (inner_plus) {
          // Its own group closes right before it.
          regex_node &own = nodes[static_cast<size_t>(k - 1)];
          if (own.op == OP_CLOSE && own.plus == k && own.outer_plus < 0) own.outer_plus = node;
          k = inner.plus_first;
        }
      }
    } else {
      nodes[static_cast<size_t>(group_close)].opt = 1;
    }
  }
  return result;
}

const char *parse(parser *ps) {
  ps->frames.push_back({-1, false, -1, 0, -1, 0, 0});
  bool branch_start = true;  // `^` is an assertion, `*` `+` `?` literal
  while (true) {
    bool caret = branch_start;
    branch_start = false;
    if (ps->i >= ps->n) break;
    size_t at = ps->i;
    unsigned char c = ps->p[ps->i++];
    int32_t item = -1;
    int32_t lo = static_cast<int32_t>(ps->prog->nodes.size());
    if (c == '\\') {
      if (ps->i >= ps->n) return "Trailing backslash";
      unsigned char e = ps->p[ps->i++];
      switch (e) {
        case '(': {
          int32_t group = static_cast<int32_t>(++ps->prog->nsub);
          ps->prog->last_inner.resize(ps->prog->nsub + 1);
          int32_t open = add_node(ps, OP_OPEN, group);
          ps->frames.push_back({-1, false, -1, group, open, ps->closed, 0});
          branch_start = true;
          continue;
        }
        case ')': {
          if (ps->frames.size() == 1) return "Unmatched ) or \\)";
          end_branch(ps);
          frame f = ps->frames.back();
          ps->frames.pop_back();
          ps->closed |= f.closed_in_alternatives;
          int32_t close = add_node(ps, OP_CLOSE, f.group);
          item = add_tree(ps, T_GROUP, f.alternation, -1, f.open);
          lo = f.open;
          ps->trees[static_cast<size_t>(item)].close = close;
          if (f.group <= 9) ps->closed |= 1u << (f.group - 1);
          ps->prog->last_inner[static_cast<size_t>(f.group)] = static_cast<uint32_t>(ps->prog->nsub);
          break;
        }
        case '|': {
          // A back-reference cannot refer to a group of another
          // alternative: each one starts from the groups closed before.
          end_branch(ps);
          frame &f = ps->frames.back();
          f.alternated = true;
          f.closed_in_alternatives |= ps->closed;
          ps->closed = f.closed_before;
          branch_start = true;
          continue;
        }
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
          if (!(ps->closed & (1u << (e - '1')))) return "Invalid back reference";
          ps->prog->backrefs = true;
          item = atom(ps, OP_BACKREF, e - '0');
          break;
        case 'w':
        case 'W':
        case 's':
        case 'S':
          item = set_atom(ps, class_set(static_cast<char>(e)));
          break;
        case '<':
        case '>':
        case '`':
        case '\'':
          append(ps, assertion_atom(ps, e == '<'   ? AS_WORD_START
                                        : e == '>' ? AS_WORD_END
                                        : e == '`' ? AS_BUF_START
                                                   : AS_BUF_END));
          continue;
        case 'b':
        case 'B': {
          int32_t a = assertion_atom(ps, e == 'b' ? AS_WORD_START : AS_INSIDE_WORD);
          int32_t b = assertion_atom(ps, e == 'b' ? AS_WORD_END : AS_OUTSIDE_WORD);
          append(ps, add_tree(ps, T_BRANCH, a, b, add_node(ps, OP_BRANCH, 0)));
          continue;
        }
        default:
          item = byte_atom(ps, e);
      }
    } else if (c == '^' && (at == 0 || caret)) {
      append(ps, assertion_atom(ps, AS_LINE_START));
      continue;
    } else if (c == '$' && (ps->i == ps->n || (ps->i + 1 < ps->n && ps->p[ps->i] == '\\' &&
                                               (ps->p[ps->i + 1] == '|' || ps->p[ps->i + 1] == ')')))) {
      append(ps, assertion_atom(ps, AS_LINE_END));
      continue;
    } else if (c == '.') {
      regex_set set{};
      for (uint64_t &w : set.bits) w = ~uint64_t{0};
      set.bits['\n' >> 6] &= ~(uint64_t{1} << ('\n' & 63));
      item = set_atom(ps, set);
    } else if (c == '[') {
      regex_set set;
      if (const char *msg = parse_bracket(ps, &set)) return msg;
      item = set_atom(ps, set);
    } else {
      // Also a repetition operator where it is literal: repeat() takes
      // every run that follows an item.
      item = byte_atom(ps, c);
    }
    append(ps, repeat(ps, item, lo));
  }
  if (ps->frames.size() > 1) return "Unmatched ( or \\(";
  end_branch(ps);
  return nullptr;
}

// Folds directly nested groups, \(\(x\)\), from the outside in: the inner
// group disappears and reports the outer one's registers.
void merge_groups(parser *ps) {
  for (size_t k = ps->trees.size(); k-- > 0;) {
    tree &t = ps->trees[k];
    if (t.kind != T_GROUP || t.merged || t.left < 0) continue;
    tree &inner = ps->trees[static_cast<size_t>(t.left)];
    if (inner.kind != T_GROUP) continue;
    inner.merged = true;
    uint32_t outer_reg = static_cast<uint32_t>(ps->prog->nodes[static_cast<size_t>(t.node)].arg);
    uint32_t inner_reg = static_cast<uint32_t>(ps->prog->nodes[static_cast<size_t>(inner.node)].arg);
    ps->prog->reg_map[inner_reg] = ps->prog->reg_map[outer_reg];
    t.left = inner.left;
  }
}

// Links the nodes: every piece's first node, then, from the whole pattern
// down, the node after each piece. Operands precede the pieces made of
// them, so one pass each way suffices.
void link(parser *ps, int32_t root, int32_t end) {
  std::vector<tree> &ts = ps->trees;
  std::vector<regex_node> &nodes = ps->prog->nodes;
  for (tree &t : ts) {
    switch (t.kind) {
      case T_CONCAT:
        t.first = ts[static_cast<size_t>(t.left)].first;
        break;
      case T_PLUS:
        t.first = ts[static_cast<size_t>(t.left)].first;
        break;
      default:
        t.first = t.node;
    }
  }
  if (root >= 0) ts[static_cast<size_t>(root)].next = end;
  auto first_of = [&](int32_t t, int32_t otherwise) {
    return t < 0 ? otherwise : ts[static_cast<size_t>(t)].first;
  };
  auto set_two = [&](regex_node &n, int32_t a, int32_t b) {
    n.next = a < b ? a : b;
    n.alt = a == b ? -1 : (a < b ? b : a);
  };
  for (size_t k = ts.size(); k-- > 0;) {
    tree &t = ts[k];
    if (t.next < 0 || t.merged) continue;  // not part of the pattern
    auto give = [&](int32_t child, int32_t next) {
      if (child >= 0) ts[static_cast<size_t>(child)].next = next;
    };
    switch (t.kind) {
      case T_NODE:
        nodes[static_cast<size_t>(t.node)].next = t.next;
        break;
      case T_CONCAT:
        give(t.left, ts[static_cast<size_t>(t.right)].first);
        give(t.right, t.next);
        break;
      case T_BRANCH:
        give(t.left, t.next);
        give(t.right, t.next);
        set_two(nodes[static_cast<size_t>(t.node)], first_of(t.left, t.next), first_of(t.right, t.next));
        break;
      case T_LOOP:
      case T_PLUS:
        give(t.left, t.node);
        set_two(nodes[static_cast<size_t>(t.node)], ts[static_cast<size_t>(t.left)].first, t.next);
        break;
      case T_GROUP:
        nodes[static_cast<size_t>(t.node)].next = first_of(t.left, t.close);
        give(t.left, t.close);
        nodes[static_cast<size_t>(t.close)].next = t.next;
        break;
    }
  }
  ps->prog->start = root < 0 ? end : ts[static_cast<size_t>(root)].first;
}

// The bytes that can begin a match, and whether the end can be reached
// without one, following every epsilon path whatever the context.
void first_bytes(regex_program *prog) {
  std::vector<uint8_t> seen(prog->nodes.size());
  std::vector<int32_t> stack{prog->start};
  prog->first = regex_set{};
  prog->nullable = false;
  regex_visit_graph(prog->nodes, &stack, &seen, [&](int32_t, const regex_node &n) {
    switch (n.op) {
      case OP_SET:
        for (int w = 0; w < 4; w++) prog->first.bits[w] |= prog->sets[static_cast<size_t>(n.arg)].bits[w];
        return false;
      case OP_BACKREF:
      case OP_END:
        prog->nullable = true;
        return false;
      default:
        return true;
    }
  });
}

// A byte that every match contains: one whose single-byte nodes, taken
// away, leave the end unreachable. A search first looks for it.
void required_byte(regex_program *prog) {
  prog->required = -1;
  regex_set tried{};
  size_t m = prog->nodes.size();
  // The byte of each node that matches one byte only, or -1.
  std::vector<int> single(m, -1);
  for (size_t k = 0; k < m; k++) {
    const regex_node &n = prog->nodes[k];
    if (n.op != OP_SET) continue;
    const regex_set &set = prog->sets[static_cast<size_t>(n.arg)];
    int count = 0;
    for (int w = 0; w < 4; w++) {
      count += std::popcount(set.bits[w]);
      if (set.bits[w]) single[k] = w * 64 + std::countr_zero(set.bits[w]);
    }
    if (count != 1) single[k] = -1;
  }
  int candidates = 0;
  for (size_t k = 0; k < m && candidates < 8; k++) {
    int b = single[k];
    if (b < 0 || tried.has(static_cast<unsigned char>(b))) continue;
    tried.add(static_cast<unsigned char>(b));
    candidates++;
    std::vector<uint8_t> seen(m);
    std::vector<int32_t> stack{prog->start};
    bool reached = false;
    regex_visit_graph(prog->nodes, &stack, &seen, [&](int32_t v, const regex_node &n) {
      if (n.op == OP_END) reached = true;
      return !reached && single[static_cast<size_t>(v)] != b;
    });
    if (!reached) {
      prog->required = b;
      return;
    }
  }
}

// The epsilon predecessors of every node, for the walk's backward pass.
void predecessors(regex_program *prog) {
  size_t m = prog->nodes.size();
  prog->eps_index.assign(m + 1, 0);
  auto each_edge = [&](auto visit) {
    for (size_t k = 0; k < m; k++) {
      const regex_node &n = prog->nodes[k];
      if (n.op == OP_SET || n.op == OP_BACKREF || n.op == OP_END) continue;
      if (n.next >= 0) visit(static_cast<int32_t>(k), n.next);
      if (n.alt >= 0) visit(static_cast<int32_t>(k), n.alt);
    }
  };
  each_edge([&](int32_t, int32_t to) { prog->eps_index[static_cast<size_t>(to) + 1]++; });
  for (size_t k = 0; k < m; k++) prog->eps_index[k + 1] += prog->eps_index[k];
  prog->eps_from.resize(static_cast<size_t>(prog->eps_index[m]));
  for (size_t k = 0; k < m; k++) {
    regex_op op = prog->nodes[k].op;
    if (op == OP_SET || op == OP_BACKREF) prog->consumers.push_back(static_cast<int32_t>(k));
    if (op == OP_END) prog->end = static_cast<int32_t>(k);
  }
  prog->closure_index.assign(16 * m, -1);
  std::vector<int32_t> fill(prog->eps_index.begin(), prog->eps_index.end() - 1);
  each_edge([&](int32_t from, int32_t to) {
    prog->eps_from[static_cast<size_t>(fill[static_cast<size_t>(to)]++)] = from;
  });
}

// ------------------------------------------------ the widened program

// The index just past the bracket expression that opens at p[i].
size_t bracket_end(const char *p, size_t i, size_t n) {
  size_t j = i + 1;
  if (j < n && p[j] == '^') j++;
  if (j < n && p[j] == ']') j++;
  while (j < n && p[j] != ']') {
    if (p[j] == '[' && j + 1 < n && (p[j + 1] == '.' || p[j + 1] == '=')) {
      char kind = p[j + 1];
      j += 2;
      while (j + 1 < n && !(p[j] == kind && p[j + 1] == ']')) j++;
      j += 2;
    } else {
      j++;
    }
  }
  return j < n ? j + 1 : n;
}

// Matches any text at all: a dot takes every byte but the newline.
const char ANY_TEXT[] = "\\(\\(.\\|\n\\)*\\)";

// Whether a group's text can stand in for a back-reference to it: the
// back-reference matches what the group matched, which is a text of the
// group's pattern unless that pattern asserts something about its context
// (anchors, word boundaries) or refers back itself.
bool portable_group(const char *p, size_t begin, size_t end) {
  for (size_t i = begin; i < end;) {
    char c = p[i];
    if (c == '[') {
      i = bracket_end(p, i, end);
    } else if (c == '\\' && i + 1 < end) {
      if (strchr("`'bB<>123456789", p[i + 1])) return false;
      i += 2;
    } else {
      if (c == '^' || c == '$') return false;
      i++;
    }
  }
  return true;
}

// A group that cannot stand in for a back-reference to it: any text of the
// bytes it can match (bytes), as the group of a bracket expression
// repeated. Its texts consist of those bytes only, so that a subject's
// byte outside them ends what the widened program can match.
std::string any_text_of(const regex_set &bytes) {
  // `]` first, `^` not first (a backslash, an ordinary member, before it
  // where nothing else is), `[` before `^` or `-`, `-` last.
  std::string members;
  if (bytes.has(']')) members.push_back(']');
  for (unsigned c = 0; c < 256; c++)
    if (bytes.has(static_cast<unsigned char>(c)) && (c == 0 || !strchr("]^-[", static_cast<int>(c))))
      members.push_back(static_cast<char>(c));
  if (bytes.has('[')) members.push_back('[');
  if (bytes.has('^')) {
    if (members.empty()) members.push_back('\\');
    members.push_back('^');
  }
  if (bytes.has('-')) members.push_back('-');
  if (members.empty()) return "\\(\\)";
  return "\\([" + members + "]*\\)";
}

// Writes the pattern with each back-reference replaced by its group's
// pattern, or by any text of the bytes the group can match where that is
// not sound, or by any text where the group is not closed before it or the
// result would be too long. Everything the pattern matches, the result
// matches too.
void widen_back_references(const char *p, size_t n, const std::vector<regex_set> &bytes, std::string *out) {
  struct span {
    size_t begin, end;  // the group's text, end 0 while it is open
  };
  std::vector<span> groups;
  std::vector<size_t> open;
  for (size_t i = 0; i < n;) {
    if (p[i] == '[') {
      i = bracket_end(p, i, n);
    } else if (p[i] == '\\' && i + 1 < n) {
      if (p[i + 1] == '(') {
        open.push_back(groups.size());
        groups.push_back({i + 2, 0});
      } else if (p[i + 1] == ')' && !open.empty()) {
        groups[open.back()].end = i;
        open.pop_back();
      }
      i += 2;
    } else {
      i++;
    }
  }
  const size_t budget = 4 * n + 1024;
  out->clear();
  for (size_t i = 0; i < n;) {
    size_t start = i;
    if (p[i] == '[') {
      i = bracket_end(p, i, n);
    } else if (p[i] == '\\' && i + 1 < n) {
      char e = p[i + 1];
      i += 2;
      if (e >= '1' && e <= '9') {
        size_t k = static_cast<size_t>(e - '1');
        // Only a group closed before the reference has a known text.
        bool closed = k < groups.size() && groups[k].end && groups[k].end < start;
        if (closed && portable_group(p, groups[k].begin, groups[k].end) &&
            out->size() + groups[k].end - groups[k].begin < budget) {
          out->append("\\(");
          out->append(p + groups[k].begin, groups[k].end - groups[k].begin);
          out->append("\\)");
        } else if (closed && k + 1 < bytes.size() && out->size() + 300 < budget) {
          out->append(any_text_of(bytes[k + 1]));
        } else {
          out->append(ANY_TEXT);
        }
        continue;
      }
    } else {
      i++;
    }
    out->append(p + start, i - start);
  }
}

}  // namespace

// Letters, digits and the underscore are word bytes in the C locale.
#define W CX_WORD
#define O CX_OTHER
const regex_context regex_byte_context[256] = {
    O, O, O, O, O, O, O, O, O, O, CX_NEWLINE, O, O, O, O, O,  // 0x00
    O, O, O, O, O, O, O, O, O, O, O,          O, O, O, O, O,  // 0x10
    O, O, O, O, O, O, O, O, O, O, O,          O, O, O, O, O,  // 0x20
    W, W, W, W, W, W, W, W, W, W, O,          O, O, O, O, O,  // 0x30 digits
    O, W, W, W, W, W, W, W, W, W, W,          W, W, W, W, W,  // 0x40 capitals
    W, W, W, W, W, W, W, W, W, W, W,          O, O, O, O, W,  // 0x50 ... underscore
    O, W, W, W, W, W, W, W, W, W, W,          W, W, W, W, W,  // 0x60 small letters
    W, W, W, W, W, W, W, W, W, W, W,          O, O, O, O, O,  // 0x70
    O, O, O, O, O, O, O, O, O, O, O,          O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O,
    O, O, O, O, O, O, O, O, O, O, O,          O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O,
    O, O, O, O, O, O, O, O, O, O, O,          O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O,
    O, O, O, O, O, O, O, O, O, O, O,          O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O,
};
#undef W
#undef O

uint8_t regex_assertion_conditions(int assertion) {
  switch (assertion) {
    case AS_LINE_START:
      return C_BEFORE_LINE;
    case AS_LINE_END:
      return C_AFTER_LINE;
    case AS_BUF_START:
      return C_BEFORE_EDGE;
    case AS_BUF_END:
      return C_AFTER_EDGE;
    case AS_WORD_START:
      return C_BEFORE_OTHER | C_AFTER_WORD;
    case AS_WORD_END:
      return C_BEFORE_WORD | C_AFTER_OTHER;
    case AS_INSIDE_WORD:
      return C_BEFORE_WORD | C_AFTER_WORD;
    default:
      return C_BEFORE_OTHER | C_AFTER_OTHER;
  }
}

bool regex_conditions_hold(uint8_t c, regex_context before, regex_context after) {
  bool word_before = before == CX_WORD, word_after = after == CX_WORD;
  return !((c & C_BEFORE_WORD && !word_before) || (c & C_BEFORE_OTHER && word_before) ||
           (c & C_AFTER_WORD && !word_after) || (c & C_AFTER_OTHER && word_after) ||
           (c & C_BEFORE_LINE && before != CX_EDGE && before != CX_NEWLINE) ||
           (c & C_AFTER_LINE && after != CX_EDGE && after != CX_NEWLINE) ||
           (c & C_BEFORE_EDGE && before != CX_EDGE) || (c & C_AFTER_EDGE && after != CX_EDGE));
}

bool regex_assertion_holds(int assertion, regex_context before, regex_context after) {
  return regex_conditions_hold(regex_assertion_conditions(assertion), before, after);
}

namespace {

// Compiles without the checks of regex_compile; widened programs are
// compiled this way too.
const char *regex_build(regex_program *prog, const unsigned char *pattern, size_t length) {
  parser ps;
  ps.p = pattern;
  ps.n = length;
  ps.prog = prog;
  if (const char *msg = parse(&ps)) return msg;
  if (prog->nodes.size() > INT32_MAX / 2) return "Regular expression too big";
  prog->reg_map.resize(prog->nsub + 1);
  prog->last_inner.resize(prog->nsub + 1);
  for (size_t r = 0; r <= prog->nsub; r++) prog->reg_map[r] = static_cast<uint32_t>(r);
  merge_groups(&ps);
  int32_t end = add_node(&ps, OP_END, 0);
  link(&ps, ps.frames[0].alternation, end);
  first_bytes(prog);
  required_byte(prog);
  predecessors(prog);
  return nullptr;
}

}  // namespace

std::vector<regex_set> regex_group_bytes(const regex_program *prog) {
  size_t m = prog->nodes.size(), groups = prog->nsub + 1;
  std::vector<int32_t> opening(groups, -1), closing(groups, -1);
  for (size_t k = 0; k < m; k++) {
    const regex_node &n = prog->nodes[k];
    if (n.op == OP_OPEN) opening[static_cast<size_t>(n.arg)] = static_cast<int32_t>(k);
    if (n.op == OP_CLOSE) closing[static_cast<size_t>(n.arg)] = static_cast<int32_t>(k);
  }
  std::vector<regex_set> own(groups, regex_set{});
  for (size_t g = 0; g < groups; g++)
    if (opening[g] < 0 || closing[g] < opening[g]) {
      for (uint64_t &word : own[g].bits) word = ~uint64_t{0};
      opening[g] = closing[g] = -1;
    }
  // A group's bytes take in those of the groups its back-references refer
  // to: rounds until nothing changes.
  for (bool more = true; more;) {
    more = false;
    for (size_t g = 0; g < groups; g++) {
      if (opening[g] < 0) continue;
      regex_set bytes = own[g];
      for (int32_t v = opening[g]; v <= closing[g]; v++) {
        const regex_node &n = prog->nodes[static_cast<size_t>(v)];
        const regex_set *add = n.op == OP_SET       ? &prog->sets[static_cast<size_t>(n.arg)]
                               : n.op == OP_BACKREF ? &own[prog->reg_map[static_cast<size_t>(n.arg)]]
                                                    : nullptr;
        if (add)
          for (size_t i = 0; i < 4; i++) bytes.bits[i] |= add->bits[i];
      }
      if (std::equal(bytes.bits, bytes.bits + 4, own[g].bits)) continue;
      own[g] = bytes;
      more = true;
    }
  }
  std::vector<regex_set> out(groups);
  for (size_t r = 0; r < groups; r++) out[r] = own[prog->reg_map[r]];
  return out;
}

namespace {

void regex_program_free(regex_program *prog) {
  if (!prog) return;
  regex_program_free(prog->widened);
  delete prog;
}

}  // namespace

const char *regex_compile(regex_pattern *re, const char *pattern, size_t length) {
  re->re_nsub = 0;
  re->program = nullptr;
  if (length > INT_MAX) return "Regular expression too big";
  regex_program *prog = new regex_program;
  const char *msg = regex_build(prog, reinterpret_cast<const unsigned char *>(pattern), length);
  if (msg) {
    delete prog;
    return msg;
  }
  if (prog->backrefs) {
    std::string widened;
    widen_back_references(pattern, length, regex_group_bytes(prog), &widened);
    regex_program *w = new regex_program;
    if (regex_build(w, reinterpret_cast<const unsigned char *>(widened.data()), widened.size()) ||
        w->backrefs) {
      delete w;  // cannot happen for a pattern that compiled; search unfiltered
    } else {
      prog->widened = w;
    }
  }
  re->re_nsub = prog->nsub;
  re->program = prog;
  return nullptr;
}

void regex_free(regex_pattern *re) {
  regex_program_free(re->program);
  re->program = nullptr;
}
