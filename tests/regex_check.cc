// Checks an answer of a regular-expression search against every way the
// pattern's graph can match the subject, by exhaustive enumeration (only
// for the short subjects of the comparison test). A way follows the graph
// from a start position to the end node; a back-reference takes the text
// its group last matched; an epsilon node is passed at most twice between
// two bytes, which lets a loop take one empty iteration. A state right
// after a byte that was followed to the end without giving what is looked
// for is not followed again (see state_key): on a dozen bytes and nested
// loops the ways are too many to follow one by one, their states are not.
#include "tests/regex_check.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lib/regex/program.h"

namespace {

const long STEP_LIMIT = 100000000;
// The most states the enumeration remembers having followed in vain.
const size_t MEMO_LIMIT = 4000000;

struct enumeration {
  regex_program *prog;
  const unsigned char *s;
  size_t length;
  long target;                                            // the end a way must reach, or -1 for any
  std::set<long> ends;                                    // ends reached
  std::vector<std::set<std::pair<long, long>>> spans;     // per group, what it can report
  const long *want_start = nullptr, *want_end = nullptr;  // registers asked about
  std::vector<uint32_t> map;                              // register -> the group whose nodes give it
  bool joint = false;                                     // some way to target reports them all
  std::vector<long> text_start, text_end;
  std::vector<std::pair<size_t, std::pair<long, long>>> path;  // groups closed on this way
  std::vector<uint8_t> passes;                                 // passes of each node since the last byte
  long steps = 0;
  bool complete = true;
  bool any_way = false;  // stop at the first way to an end
  // With a target: per position from `from` to target and node, whether
  // the target can be reached from there (a back-reference taking any
  // text), so that the enumeration follows only ways that may get there.
  std::vector<uint8_t> reach;
  size_t from = 0;
  // Per group, what of its text the future of a way can see (see
  // state_key): TEXT_ALL its positions; TEXT_CONTENT, for a group that a
  // back-reference refers to and that closes only after opening again,
  // the bytes of its closed text or where its open one started;
  // TEXT_OPEN, for one no back-reference refers to, where its open text
  // started.
  std::vector<uint8_t> text_kind;
  // The states right after a byte that were followed to the end without
  // giving what the enumeration looks for.
  std::unordered_set<std::string> failed;
};

enum : uint8_t { TEXT_ALL, TEXT_CONTENT, TEXT_OPEN };

// Path entries of back-references: the group whose text they took.
const size_t REFERENCE = size_t{1} << 30;

// Whether the closings of group g on the way all fall in one empty last
// iteration of a group around it that had closed before: giving back the
// registers saved before that iteration leaves g unset. Not where a
// back-reference after that iteration took g's text: g took part.
bool undone_inside(const enumeration *en, uint32_t g) {
  size_t first = en->path.size(), last = 0;
  for (size_t k = 0; k < en->path.size(); k++) {
    if (en->path[k].first != g) continue;
    if (en->path[k].second.first != en->path[k].second.second) return false;
    first = std::min(first, k);
    last = k;
  }
  for (size_t h = 1; h < g; h++) {
    if (en->prog->last_inner[h] < g) continue;
    size_t before = 0, after = 0;
    bool empty = false;
    for (size_t k = 0; k < en->path.size(); k++) {
      if (en->path[k].first != h) continue;
      if (k < first) before++;
      if (k > last) {
        after++;
        empty = en->path[k].second.first == en->path[k].second.second;
      }
    }
    size_t end = en->path.size();
    while (end > 0 && en->path[end - 1].first != h) end--;
    bool taken = false;
    for (size_t k = end; k < en->path.size(); k++) taken = taken || en->path[k].first == (REFERENCE | g);
    if (before && after && empty && !taken) return true;
  }
  return false;
}

// Whether a way that has come so far can no longer report the registers
// asked about, its groups' texts being in the order of the subject: a
// register's text closes at its end, so once the way is past that end
// without it, or a later non-empty text of its group has closed, it never
// will be; a register asked unset is lost with any non-empty text, and
// with any text at all where no group is around its group.
bool hopeless(const enumeration *en, size_t pos) {
  for (size_t g = 1; g < en->spans.size(); g++) {
    long a = en->want_start[g], b = en->want_end[g];
    bool seen = false, enclosed = false;  // enclosed: some group is around it
    for (size_t h = 1; h < en->map[g]; h++) enclosed = enclosed || en->prog->last_inner[h] >= en->map[g];
    for (const auto &[group, span] : en->path) {
      if (group != en->map[g]) continue;
      if (span.first != span.second && (a < 0 || span.second > b)) return true;
      // Only a group around it can give a group asked unset back.
      if (a < 0 && !enclosed) return true;
      if (span == std::pair<long, long>{a, b}) seen = true;
    }
    if (a >= 0 && !seen && static_cast<long>(pos) > b) return true;
  }
  return false;
}

void put_int(std::string *key, long v) {
  int32_t x = static_cast<int32_t>(v);
  key->append(reinterpret_cast<const char *>(&x), sizeof x);
}

// The state of a way right after a byte, as far as its future can tell:
// the node and position, each group's text as far as a back-reference or
// a closing node can see it, and, for the registers asked about, what of
// the way so far hopeless and the end's check can see. For a register
// asked set: whether a closing gave its text, and whether one did that
// only empty ones followed (a later non-empty closing beyond its end has
// made the way hopeless, and is kept in the key all the same). For one
// asked unset: whether its group closed, and non-empty; before it did,
// whether each group around it had closed; after, per group around it,
// whether it had closed before the group first closed, whether it closed
// after the group last closed, and then whether its last closing was
// empty and a back-reference took the group's text after it. That is all
// undone_inside and hopeless ask of the past, so two ways of one key have
// the same futures, and one that failed fails again.
void state_key(const enumeration *en, int32_t node, size_t pos, std::string *key) {
  key->clear();
  put_int(key, node);
  put_int(key, static_cast<long>(pos));
  for (size_t r = 1; r < en->text_start.size(); r++) {
    long a = en->text_start[r], b = en->text_end[r];
    bool open = a >= 0 && b < 0;
    switch (en->text_kind[r]) {
      case TEXT_ALL:
        put_int(key, a);
        put_int(key, b);
        break;
      case TEXT_CONTENT:
        put_int(key, open ? a : -2);
        if (!open && a >= 0 && b >= a) {
          put_int(key, b - a);
          key->append(reinterpret_cast<const char *>(en->s) + a, static_cast<size_t>(b - a));
        } else {
          put_int(key, -1);
        }
        break;
      default:
        put_int(key, open ? a : -2);
        break;
    }
  }
  if (!en->want_start) return;
  std::vector<uint8_t> h_seen, before, after, empty, taken;
  for (size_t g = 1; g < en->spans.size(); g++) {
    long a = en->want_start[g], b = en->want_end[g];
    uint32_t group = en->map[g];
    std::pair<long, long> want{a, b};
    if (a >= 0) {
      bool seen = false, live = false, beyond = false;
      for (const auto &[k, span] : en->path) {
        if (k != group) continue;
        if (span == want) {
          seen = live = true;
        } else if (span.first != span.second) {
          live = false;
          beyond = beyond || span.second > b;
        }
      }
      key->push_back(static_cast<char>(seen + 2 * live + 4 * beyond));
      continue;
    }
    size_t n = group;
    h_seen.assign(n, 0);
    before.assign(n, 0);
    after.assign(n, 0);
    empty.assign(n, 0);
    taken.assign(n, 0);
    bool any = false, nonempty = false;
    for (const auto &[k, span] : en->path) {
      if (k == group) {
        nonempty = nonempty || span.first != span.second;
        if (!any) before = h_seen;
        any = true;
        std::fill(after.begin(), after.end(), 0);
        std::fill(empty.begin(), empty.end(), 0);
        std::fill(taken.begin(), taken.end(), 0);
      } else if (k < n) {
        h_seen[k] = 1;
        if (any) {
          after[k] = 1;
          empty[k] = span.first == span.second;
          taken[k] = 0;
        }
      } else if (k == (REFERENCE | group)) {
        for (size_t h = 1; h < n; h++) taken[h] = taken[h] || after[h];
      }
    }
    key->push_back(static_cast<char>(any + 2 * nonempty));
    for (size_t h = 1; h < n; h++) {
      if (en->prog->last_inner[h] < group) continue;
      if (!any)
        key->push_back(static_cast<char>(h_seen[h]));
      else
        key->push_back(static_cast<char>(before[h] + 2 * after[h] + 4 * empty[h] + 8 * taken[h]));
    }
  }
}

void walk(enumeration *en, int32_t node, size_t pos) {
  if ((en->any_way && !en->ends.empty()) || en->joint) return;
  if (!en->reach.empty() && (static_cast<long>(pos) > en->target ||
                             !en->reach[(pos - en->from) * en->passes.size() + static_cast<size_t>(node)]))
    return;
  if (++en->steps > STEP_LIMIT) {
    en->complete = false;
    return;
  }
  const regex_node &n = en->prog->nodes[static_cast<size_t>(node)];
  auto consume = [&](size_t to) {
    if (en->want_start && hopeless(en, to)) return;
    std::string key;
    state_key(en, n.next, to, &key);
    if (en->failed.count(key)) return;
    std::vector<uint8_t> kept(en->passes.size());
    kept.swap(en->passes);
    walk(en, n.next, to);
    kept.swap(en->passes);
    // A state followed to the end: its ends are among those reached, and
    // it gives no way that reports the registers asked about.
    if (en->complete && !en->joint && en->failed.size() < MEMO_LIMIT) en->failed.insert(key);
  };
  switch (n.op) {
    case OP_END:
      en->ends.insert(static_cast<long>(pos));
      if (en->target == static_cast<long>(pos) && en->want_start && !en->joint) {
        // Whether this way can report every group as asked: each one the
        // text it matched last, or the last non-empty one when only empty
        // ones came after it, or unset when it never closed.
        bool all = true;
        for (size_t g = 1; g < en->spans.size() && all; g++) {
          std::pair<long, long> want{en->want_start[g], en->want_end[g]};
          bool found = false, empty_after = true, any = false;
          for (size_t k = en->path.size(); k-- > 0 && !found;) {
            if (en->path[k].first != en->map[g]) continue;
            std::pair<long, long> span = en->path[k].second;
            if ((!any || empty_after) && span == want) found = true;
            any = true;
            if (span.first != span.second) empty_after = false;
          }
          if (!any && want == std::pair<long, long>{-1, -1}) found = true;
          if (!found && any && want == std::pair<long, long>{-1, -1}) found = undone_inside(en, en->map[g]);
          all = found;
        }
        if (all) en->joint = true;
      }
      return;
    case OP_SET:
      if (pos < en->length && en->prog->sets[static_cast<size_t>(n.arg)].has(en->s[pos])) consume(pos + 1);
      return;
    case OP_BACKREF: {
      size_t r = en->prog->reg_map[static_cast<size_t>(n.arg)];
      long a = en->text_start[r], b = en->text_end[r];
      if (a < 0 || b < 0) return;
      size_t len = static_cast<size_t>(b - a);
      if (en->length - pos < len) return;
      for (size_t k = 0; k < len; k++)
        if (en->s[static_cast<size_t>(a) + k] != en->s[pos + k]) return;
      if (len) {
        en->path.push_back({REFERENCE | r, {a, b}});
        consume(pos + len);
        en->path.pop_back();
        return;
      }
      break;
    }
    case OP_ASSERT:
      if (!regex_assertion_holds(n.arg, regex_context_at(en->s, en->length, pos, false),
                                 regex_context_at(en->s, en->length, pos, true)))
        return;
      break;
    default:
      break;
  }
  uint8_t &passes = en->passes[static_cast<size_t>(node)];
  if (passes >= 2) return;
  passes++;
  long old_start = 0, old_end = 0;
  size_t r = static_cast<size_t>(n.arg);
  if (n.op == OP_OPEN || n.op == OP_CLOSE) {
    old_start = en->text_start[r];
    old_end = en->text_end[r];
  }
  if (n.op == OP_OPEN) {
    en->text_start[r] = static_cast<long>(pos);
    en->text_end[r] = -1;
  } else if (n.op == OP_CLOSE) {
    en->text_end[r] = static_cast<long>(pos);
    en->path.push_back({r, {en->text_start[r], static_cast<long>(pos)}});
  } else if (n.op == OP_BACKREF) {
    en->path.push_back({REFERENCE | en->prog->reg_map[r], {static_cast<long>(pos), static_cast<long>(pos)}});
  }
  if (!(n.op == OP_CLOSE && en->want_start && hopeless(en, pos))) {
    walk(en, n.next, pos);
    if (n.alt >= 0) walk(en, n.alt, pos);
  }
  if (n.op == OP_CLOSE || n.op == OP_BACKREF) en->path.pop_back();
  if (n.op == OP_OPEN || n.op == OP_CLOSE) {
    en->text_start[r] = old_start;
    en->text_end[r] = old_end;
  }
  passes--;
}

// Which of each group's text the future of a way can see (see
// enumeration::text_kind). A group's closing node sees where its text
// started; where every path to a closing node of the group, from the
// start or from one of its closing nodes, passes an opening node of it,
// a closed text is seen only by back-references, as its bytes, and by
// none where no back-reference refers to the group.
void text_kinds(const regex_program *prog, std::vector<uint8_t> *kinds) {
  size_t m = prog->nodes.size();
  kinds->assign(prog->nsub + 1, TEXT_ALL);
  std::vector<uint8_t> referred(prog->nsub + 1), seen(m);
  std::vector<int32_t> stack;
  for (const regex_node &n : prog->nodes)
    if (n.op == OP_BACKREF) referred[prog->reg_map[static_cast<size_t>(n.arg)]] = 1;
  for (size_t r = 1; r <= prog->nsub; r++) {
    std::fill(seen.begin(), seen.end(), 0);
    stack.assign(1, prog->start);
    for (size_t k = 0; k < m; k++) {
      const regex_node &n = prog->nodes[k];
      if (n.op == OP_CLOSE && static_cast<size_t>(n.arg) == r) {
        stack.push_back(n.next);
        stack.push_back(n.alt);
      }
    }
    bool closes_unopened = false;
    while (!stack.empty() && !closes_unopened) {
      int32_t k = stack.back();
      stack.pop_back();
      if (k < 0 || seen[static_cast<size_t>(k)]) continue;
      seen[static_cast<size_t>(k)] = 1;
      const regex_node &n = prog->nodes[static_cast<size_t>(k)];
      if (n.op == OP_OPEN && static_cast<size_t>(n.arg) == r) continue;
      if (n.op == OP_CLOSE && static_cast<size_t>(n.arg) == r) closes_unopened = true;
      if (n.op == OP_END) continue;
      stack.push_back(n.next);
      stack.push_back(n.alt);
    }
    if (!closes_unopened) (*kinds)[r] = referred[r] ? TEXT_CONTENT : TEXT_OPEN;
  }
}

// Fills en->reach for the ways from `from` to target.
void reach_target(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t target,
                  enumeration *en) {
  size_t m = prog->nodes.size();
  en->from = from;
  en->reach.assign((target - from + 1) * m, 0);
  auto at = [&](size_t pos, int32_t k) -> uint8_t & {
    return en->reach[(pos - from) * m + static_cast<size_t>(k)];
  };
  for (size_t pos = target + 1; pos-- > from;) {
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t k = m; k-- > 0;) {
        const regex_node &n = prog->nodes[k];
        int32_t node = static_cast<int32_t>(k);
        if (at(pos, node)) continue;
        if (n.op != OP_END && n.next < 0) continue;  // a node the compiler left out of the graph
        bool yes = false;
        switch (n.op) {
          case OP_END:
            yes = pos == target;
            break;
          case OP_SET:
            yes = pos < target && pos < length && prog->sets[static_cast<size_t>(n.arg)].has(s[pos]) &&
                  at(pos + 1, n.next);
            break;
          case OP_BACKREF:
            for (size_t q = pos; q <= target && !yes; q++) yes = at(q, n.next);
            break;
          case OP_ASSERT:
            yes = regex_assertion_holds(n.arg, regex_context_at(s, length, pos, false),
                                        regex_context_at(s, length, pos, true)) &&
                  at(pos, n.next);
            break;
          default:
            yes = at(pos, n.next) || (n.alt >= 0 && at(pos, n.alt));
            break;
        }
        if (yes) at(pos, node) = 1, changed = true;
      }
    }
  }
}

// Every way from `from`: the ends it reaches and, for ways to target, the
// spans each group takes. False when the enumeration was cut short.
bool enumerate(regex_program *prog, const char *subject, size_t length, size_t from, long target,
               enumeration *en) {
  en->prog = prog;
  en->s = reinterpret_cast<const unsigned char *>(subject);
  en->length = length;
  en->target = target;
  en->spans.assign(prog->nsub + 1, {});
  en->map.assign(prog->reg_map.begin(), prog->reg_map.end());
  en->text_start.assign(prog->nsub + 1, -1);
  en->text_end.assign(prog->nsub + 1, -1);
  en->passes.assign(prog->nodes.size(), 0);
  text_kinds(prog, &en->text_kind);
  if (target >= static_cast<long>(from) && en->want_start)
    reach_target(prog, en->s, length, from, static_cast<size_t>(target), en);
  walk(en, prog->start, from);
  return en->complete;
}

// Whether some path through group g's own nodes, from its opening node at
// a to its closing node at b, matches the subject there, a back-reference
// taking any text. A register is always one text its group matched, so
// where none exists it was never a way's; the search is over positions
// and nodes, so it stays cheap where the enumeration gives up.
bool group_can_span(regex_program *prog, const unsigned char *s, size_t length, uint32_t g, size_t a,
                    size_t b) {
  size_t m = prog->nodes.size();
  std::vector<uint8_t> seen((b - a + 1) * m);
  std::vector<std::pair<int32_t, size_t>> todo;
  auto push = [&](int32_t k, size_t pos) {
    if (k < 0 || pos > b || seen[(pos - a) * m + static_cast<size_t>(k)]) return;
    seen[(pos - a) * m + static_cast<size_t>(k)] = 1;
    todo.push_back({k, pos});
  };
  for (size_t k = 0; k < m; k++)
    if (prog->nodes[k].op == OP_OPEN && static_cast<uint32_t>(prog->nodes[k].arg) == g)
      push(prog->nodes[k].next, a);
  while (!todo.empty()) {
    auto [k, pos] = todo.back();
    todo.pop_back();
    const regex_node &n = prog->nodes[static_cast<size_t>(k)];
    switch (n.op) {
      case OP_END:
        continue;
      case OP_SET:
        if (pos < length && prog->sets[static_cast<size_t>(n.arg)].has(s[pos])) push(n.next, pos + 1);
        continue;
      case OP_BACKREF:
        for (size_t q = pos; q <= b; q++) push(n.next, q);
        continue;
      case OP_ASSERT:
        if (!regex_assertion_holds(n.arg, regex_context_at(s, length, pos, false),
                                   regex_context_at(s, length, pos, true)))
          continue;
        break;
      case OP_CLOSE:
        if (static_cast<uint32_t>(n.arg) == g) {
          if (pos == b) return true;
          continue;
        }
        break;
      default:
        break;
    }
    push(n.next, pos);
    push(n.alt, pos);
  }
  return false;
}

}  // namespace

std::string regex_registers_malformed(size_t nsub, const long *starts, const long *ends) {
  for (size_t g = 1; g <= nsub; g++) {
    long a = starts[g], b = ends[g];
    if (a == -1 && b == -1) continue;
    if (a < starts[0] || b > ends[0] || b < a)
      return "group " + std::to_string(g) + " reported outside the match";
  }
  return "";
}

std::string regex_registers_impossible(regex_pattern *re, const char *subject, size_t length,
                                       const long *starts, const long *ends) {
  regex_program *prog = re->program;
  if (!prog) return "";
  for (size_t g = 1; g <= prog->nsub; g++) {
    long a = starts[g], b = ends[g];
    if (a < 0 || b < a || static_cast<size_t>(b) > length) continue;
    if (!group_can_span(prog, reinterpret_cast<const unsigned char *>(subject), length, prog->reg_map[g],
                        static_cast<size_t>(a), static_cast<size_t>(b)))
      return "group " + std::to_string(g) + " reported with a text it cannot match there";
  }
  return "";
}

std::string regex_registers_unreported(regex_pattern *re, const char *subject, size_t length,
                                       const long *starts, const long *ends) {
  regex_program *prog = re->program;
  if (!prog || starts[0] < 0 || ends[0] < starts[0] || static_cast<size_t>(ends[0]) > length)
    return "unknown";
  enumeration en;
  en.want_start = starts;
  en.want_end = ends;
  if (!enumerate(prog, subject, length, static_cast<size_t>(starts[0]), ends[0], &en) && !en.joint)
    return "unknown";
  return en.joint ? "" : "registers that no way to the match end reports";
}

std::string regex_refute(regex_pattern *re, const char *subject, size_t length, size_t start, size_t range,
                         bool with_registers, long pos, const long *starts, const long *ends) {
  regex_program *prog = re->program;
  if (!prog || start > length) return "unknown";
  if (with_registers && pos >= 0) {
    std::string wrong = regex_registers_malformed(prog->nsub, starts, ends);
    if (wrong.empty()) wrong = regex_registers_impossible(re, subject, length, starts, ends);
    if (!wrong.empty()) return wrong;
  }
  size_t last = range > length - start ? length : start + range;
  if (pos == -1) {
    // One way to an end refutes a no-match, however many ways there are.
    for (size_t p = start; p <= last; p++) {
      enumeration en;
      en.any_way = true;
      enumerate(prog, subject, length, p, -1, &en);
      if (!en.ends.empty()) return "no match reported where one starts at " + std::to_string(p);
    }
  }
  // The leftmost start of a way, and the longest end there.
  long first = -1, longest = -1;
  for (size_t p = start; p <= last && first < 0; p++) {
    enumeration en;
    if (!enumerate(prog, subject, length, p, -1, &en)) return "unknown";
    if (!en.ends.empty()) {
      first = static_cast<long>(p);
      longest = *en.ends.rbegin();
    }
  }
  if (pos == -1) return first < 0 ? "" : "no match reported where one starts at " + std::to_string(first);
  if (pos < 0) return "failure reported";
  if (first < 0) return "a match reported where none exists";
  if (pos != first)
    return "a match reported at " + std::to_string(pos) + ", not at the leftmost start " +
           std::to_string(first);
  if (!with_registers) return "";
  if (starts[0] != pos || ends[0] != longest) return "a match reported that is not the longest at its start";
  for (size_t g = 1; g <= prog->nsub; g++) {
    long a = starts[g], b = ends[g];
    if (a == -1 && b == -1) continue;
    if (a < pos || b > longest || b < a) return "group " + std::to_string(g) + " reported outside the match";
  }
  return regex_registers_unreported(re, subject, length, starts, ends);
}
