// The search: the extent of the leftmost-longest match in one pass over
// the subject for all start positions together, then the registers of
// that match by the walk described in program.h; patterns with
// back-references go to the backtracking matcher, behind their widened
// program.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "lib/regex/program.h"
#include "lib/xalloc.h"

namespace {

// A new visit stamp for the marks of a new position.
uint32_t next_stamp(regex_work *w) {
  if (++w->stamp == 0) {
    std::fill(w->mark.begin(), w->mark.end(), 0);
    std::fill(w->alt_taken.begin(), w->alt_taken.end(), 0);
    w->stamp = 1;
  }
  return w->stamp;
}

// The threads (consuming nodes and the end) that the epsilon paths from
// node reach in the context, built once per node and context. Cached
// closures stay short: a longer one is searched at each use,
// marking the epsilon nodes too, so that threads that share most of their
// closure cost the size of the pattern per position, not its square.
const size_t CACHED_CLOSURE = 16;
const int32_t BIG_CLOSURE = -2;

// The threads of the closure, or null when it is too long to keep.
const int32_t *build_closure(regex_program *prog, int32_t node, int context);
inline const int32_t *closure(regex_program *prog, int32_t node, int context) {
  int32_t at = prog->closure_index[static_cast<size_t>(node) * 16 + static_cast<size_t>(context)];
  if (at == BIG_CLOSURE) return nullptr;
  return at >= 0 ? prog->closure_list.data() + at : build_closure(prog, node, context);
}

// Follows the epsilon paths from node in the context, depth first and the
// preferred successor first. first_visit(k) marks node k and says whether
// it is new; every consuming node and the end reached goes to take(k),
// which returns false to stop the search (then false is returned).
template <typename FirstVisit, typename Take>
bool follow_epsilons(regex_program *prog, int32_t node, int context, FirstVisit first_visit, Take take) {
  regex_context before = static_cast<regex_context>(context >> 2);
  regex_context after = static_cast<regex_context>(context & 3);
  std::vector<int32_t> &stack = prog->work.stack;
  stack.push_back(node);
  while (!stack.empty()) {
    int32_t k = stack.back();
    stack.pop_back();
    if (!first_visit(k)) continue;
    const regex_node &n = prog->nodes[static_cast<size_t>(k)];
    switch (n.op) {
      case OP_SET:
      case OP_END:
      case OP_BACKREF:
        if (!take(k)) {
          stack.clear();
          return false;
        }
        break;
      case OP_ASSERT:
        if (regex_assertion_holds(n.arg, before, after)) stack.push_back(n.next);
        break;
      default:
        if (n.alt >= 0) stack.push_back(n.alt);
        stack.push_back(n.next);
    }
  }
  return true;
}

const int32_t *build_closure(regex_program *prog, int32_t node, int context) {
  size_t slot = static_cast<size_t>(node) * 16 + static_cast<size_t>(context);
  regex_work &w = prog->work;
  w.seen.resize(prog->nodes.size());
  if (++w.seen_stamp == 0) {
    std::fill(w.seen.begin(), w.seen.end(), 0);
    w.seen_stamp = 1;
  }
  size_t at = prog->closure_list.size();
  bool kept = follow_epsilons(
      prog, node, context,
      [&](int32_t k) {
        if (w.seen[static_cast<size_t>(k)] == w.seen_stamp) return false;
        w.seen[static_cast<size_t>(k)] = w.seen_stamp;
        return true;
      },
      [&](int32_t k) {
        prog->closure_list.push_back(k);
        return prog->closure_list.size() - at <= CACHED_CLOSURE;
      });
  if (!kept) {
    prog->closure_list.resize(at);
    prog->closure_index[slot] = BIG_CLOSURE;
    return nullptr;
  }
  prog->closure_list.push_back(-1);
  prog->closure_index[slot] = static_cast<int32_t>(at);
  return prog->closure_list.data() + at;
}

int context_at(const regex_program *prog, const unsigned char *s, size_t length, size_t pos) {
  if (!prog->assertions) return 0;
  return regex_context_at(s, length, pos, false) * 4 + regex_context_at(s, length, pos, true);
}

// Adds the threads of the closure of node not yet reached at this position
// (by a thread that started no later) to the list, with the given start.
inline void add_closure(regex_program *prog, int list, int32_t node, size_t start, int context) {
  regex_work &w = prog->work;
  auto first_visit = [&](int32_t k) {
    if (w.mark[static_cast<size_t>(k)] == w.stamp) return false;
    w.mark[static_cast<size_t>(k)] = w.stamp;
    return true;
  };
  auto add = [&](int32_t k) {
    w.nodes[list].emplace_back(k);
    w.starts[list].emplace_back(start);
    return true;
  };
  if (const int32_t *k = closure(prog, node, context)) {
    for (; *k >= 0; k++)
      if (first_visit(*k)) add(*k);
    return;
  }
  follow_epsilons(prog, node, context, first_visit, add);
}

const int FREE_CONTEXT = 16;

// Marks in bits the node k and puts it on the stack, unless marked already.
inline void mark_node(uint64_t *bits, std::vector<int32_t> *stack, int32_t k) {
  uint64_t bit = uint64_t{1} << (k % 64), &word = bits[static_cast<size_t>(k) / 64];
  if (word & bit) return;
  word |= bit;
  stack->push_back(k);
}

// Marks in bits the nodes from which epsilon paths lead to the marked
// nodes on the work stack, through assertion nodes u that through(u)
// lets pass.
template <typename Through>
void mark_predecessors(regex_program *prog, uint64_t *bits, Through through) {
  std::vector<int32_t> &stack = prog->work.stack;
  while (!stack.empty()) {
    int32_t v = stack.back();
    stack.pop_back();
    for (int32_t e = prog->eps_index[static_cast<size_t>(v)]; e < prog->eps_index[static_cast<size_t>(v) + 1];
         e++) {
      int32_t u = prog->eps_from[static_cast<size_t>(e)];
      if (prog->nodes[static_cast<size_t>(u)].op == OP_ASSERT && !through(u)) continue;
      mark_node(bits, &stack, u);
    }
  }
}

// Marks in bits the node and the nodes from which epsilon paths lead to it
// in the context (or, for FREE_CONTEXT, without passing an assertion).
void mark_reaching(regex_program *prog, int32_t node, int context, uint64_t *bits) {
  regex_context before = static_cast<regex_context>((context >> 2) & 3);
  regex_context after = static_cast<regex_context>(context & 3);
  mark_node(bits, &prog->work.stack, node);
  mark_predecessors(prog, bits, [&](int32_t u) {
    return context != FREE_CONTEXT &&
           regex_assertion_holds(prog->nodes[static_cast<size_t>(u)].arg, before, after);
  });
}

// mark_reaching as a bit set over the nodes, built once per node and
// context.
const uint64_t *reach_mask(regex_program *prog, int32_t node, int context) {
  size_t m = prog->nodes.size(), words = (m + 63) / 64;
  size_t slot = static_cast<size_t>(node) * 17 + static_cast<size_t>(context);
  if (prog->reach_index[slot] != UINT32_MAX) return prog->reach_masks.data() + prog->reach_index[slot];
  // Masks take memory only for the nodes and contexts that searches meet.
  size_t at = prog->reach_masks.size();
  if (at + words > UINT32_MAX) xalloc_die();  // 32 GiB of masks: memory is gone long before
  prog->reach_masks.resize(at + words);
  prog->reach_index[slot] = static_cast<uint32_t>(at);
  mark_reaching(prog, node, context, prog->reach_masks.data() + at);
  return prog->reach_masks.data() + at;
}

// The first position from pos to last_start where a match can start, or
// SIZE_MAX.
size_t next_candidate(const regex_program *prog, const unsigned char *s, size_t length, size_t pos,
                      size_t last_start) {
  if (prog->nullable) return pos <= last_start ? pos : SIZE_MAX;
  size_t limit = last_start < length ? last_start + 1 : length;
  while (pos < limit && !prog->first.has(s[pos])) pos++;
  return pos < limit ? pos : SIZE_MAX;
}

}  // namespace

long regex_extent(regex_program *prog, const unsigned char *s, size_t length, size_t start, size_t last_start,
                  size_t *end) {
  regex_work &w = prog->work;
  if (prog->required >= 0 && !memchr(s + start, prog->required, length - start)) return -1;
  if (w.mark.size() < prog->nodes.size()) w.mark.resize(prog->nodes.size());
  size_t i = next_candidate(prog, s, length, start, last_start);
  if (i == SIZE_MAX) return -1;
  int cur = 0;
  w.nodes[0].clear();
  w.starts[0].clear();
  next_stamp(&w);
  add_closure(prog, cur, prog->start, i, context_at(prog, s, length, i));
  long best = -1;
  size_t best_end = 0;
  while (true) {
    std::vector<int32_t> &nodes = w.nodes[cur];
    std::vector<size_t> &starts = w.starts[cur];
    size_t count = nodes.size();
    // Threads are in order of their start: the first to reach the end has
    // the leftmost start, and threads that started later than a match
    // found can be dropped.
    if (i == length) {
      for (size_t t = 0; t < count; t++) {
        if (best >= 0 && starts[t] > static_cast<size_t>(best)) break;
        if (nodes[t] == prog->end && (best < 0 || starts[t] <= static_cast<size_t>(best))) {
          best = static_cast<long>(starts[t]);
          best_end = i;
        }
      }
      break;
    }
    unsigned char c = s[i];
    int nxt = 1 - cur;
    w.nodes[nxt].clear();
    w.starts[nxt].clear();
    int context = context_at(prog, s, length, i + 1);
    next_stamp(&w);
    for (size_t t = 0; t < count; t++) {
      size_t from = starts[t];
      if (best >= 0 && from > static_cast<size_t>(best)) break;
      int32_t k = nodes[t];
      if (k == prog->end) {
        best = static_cast<long>(from);
        best_end = i;
        continue;
      }
      const regex_node &n = prog->nodes[static_cast<size_t>(k)];
      if (prog->sets[static_cast<size_t>(n.arg)].has(c)) add_closure(prog, nxt, n.next, from, context);
    }
    i++;
    if (best < 0 && i <= last_start && (prog->nullable || (i < length && prog->first.has(s[i]))))
      add_closure(prog, nxt, prog->start, i, context);
    cur = nxt;
    if (w.nodes[cur].empty()) {
      if (best >= 0) break;
      i = next_candidate(prog, s, length, i, last_start);
      if (i == SIZE_MAX) break;
      next_stamp(&w);
      add_closure(prog, cur, prog->start, i, context_at(prog, s, length, i));
    }
  }
  *end = best_end;
  return best;
}

// Tables of more words than this keep each distinct row once: a long
// match mostly repeats a few rows.
const size_t SHARED_ROWS_WORDS = size_t{1} << 20;

uint64_t row_hash(const uint64_t *bits, size_t words) {
  uint64_t h = 0x9e3779b97f4a7c15u;
  for (size_t k = 0; k < words; k++) h = (h ^ bits[k]) * 0xff51afd7ed558ccdu;
  return h ^ (h >> 29);
}

// Whether a block of bytes can be allocated now, so that a table too large
// for the memory left is reported rather than fatal. The block goes
// through a volatile pointer: a compiler may drop a malloc whose result is
// only tested.
static bool can_allocate(size_t bytes) {
  static void *volatile probe;
  probe = malloc(bytes);
  if (!probe) return false;
  free(probe);
  probe = nullptr;
  return true;
}

// End ways of a table: any way to the end, a way that passes no assertion
// after the last byte, or (an assertion node) one whose first assertion
// after the last byte is that node; or a way to the end at any position.
const int32_t ANY_END = -2, FREE_END = -1, END_ANYWHERE = -3;

// For each back-reference, the bytes its group's texts consist of (see
// regex_group_bytes) and the fewest of them a way through the group
// takes, each assertion passing and each back-reference taking none.
// Found once.
static void back_reference_texts(regex_program *prog) {
  regex_work &w = prog->work;
  size_t m = prog->nodes.size();
  if (w.text_least.size() == m) return;
  std::vector<regex_set> group_bytes = regex_group_bytes(prog);
  w.text_bytes.assign(m, regex_set{});
  w.text_least.assign(m, 0);
  std::vector<int32_t> opening(prog->nsub + 1, -1), closing(prog->nsub + 1, -1);
  for (size_t k = 0; k < m; k++) {
    const regex_node &n = prog->nodes[k];
    if (n.op == OP_OPEN) opening[static_cast<size_t>(n.arg)] = static_cast<int32_t>(k);
    if (n.op == OP_CLOSE) closing[static_cast<size_t>(n.arg)] = static_cast<int32_t>(k);
  }
  std::vector<int32_t> least;
  std::vector<int32_t> queue;
  for (int32_t k : prog->consumers) {
    const regex_node &b = prog->nodes[static_cast<size_t>(k)];
    if (b.op != OP_BACKREF) continue;
    regex_set &bytes = w.text_bytes[static_cast<size_t>(k)];
    size_t g = prog->reg_map[static_cast<size_t>(b.arg)];
    int32_t open = opening[g], close = closing[g];
    bytes = group_bytes[g];
    if (open < 0 || close < open) continue;
    // The fewest bytes from the opening node to the closing one: a search
    // by rounds, each round one byte more.
    least.assign(static_cast<size_t>(close - open) + 1, INT32_MAX);
    queue.assign(1, open);
    least[0] = 0;
    for (size_t i = 0; i < queue.size(); i++) {
      int32_t v = queue[i];
      const regex_node &n = prog->nodes[static_cast<size_t>(v)];
      int32_t d = least[static_cast<size_t>(v - open)];
      if (v == close) continue;
      int32_t to[2] = {n.next, n.op == OP_SET || n.op == OP_BACKREF ? -1 : n.alt};
      int32_t cost = n.op == OP_SET;
      for (int32_t u : to) {
        if (u < open || u > close || least[static_cast<size_t>(u - open)] <= d + cost) continue;
        least[static_cast<size_t>(u - open)] = d + cost;
        queue.push_back(u);  // found again later where shorter: the rounds stay few
      }
    }
    int32_t fewest = least[static_cast<size_t>(close - open)];
    w.text_least[static_cast<size_t>(k)] = fewest == INT32_MAX ? 0 : fewest;
  }
}

// regex_reach_table with the end ways of end_first (and of the nodes in
// the working memory's more_firsts).
static bool reach_table(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to,
                        int32_t end_first, regex_reach *out);

bool regex_reach_table(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to,
                       bool free_end, regex_reach *out) {
  return reach_table(prog, s, length, from, to, free_end ? FREE_END : ANY_END, out);
}

bool regex_reach_any_end(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to,
                         regex_reach *out) {
  return reach_table(prog, s, length, from, to, END_ANYWHERE, out);
}

static bool reach_table(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to,
                        int32_t end_first, regex_reach *out) {
  bool free_end = end_first == FREE_END;
  size_t m = prog->nodes.size();
  size_t words = (m + 63) / 64;
  size_t rows = to - from + 1;
  if (rows > SIZE_MAX / 16 / words) return false;
  // Row r: the nodes from which the match end can be reached at position
  // from + r. A pattern with back-references also needs the nodes valid at
  // some later row, for a back-reference can take any text.
  bool shared = !prog->backrefs && rows * words > SHARED_ROWS_WORDS;
  regex_work &w = prog->work;
  size_t size = shared ? 2 * words : rows * words * (prog->backrefs ? 2 : 1);
  if (w.valid.size() < size) {
    // A long match needs a large table: running out of memory is reported,
    // not fatal.
    std::vector<uint64_t>().swap(w.valid);
    if (!can_allocate(size * sizeof(uint64_t))) return false;
    w.valid.resize(size);
  }
  if (shared) {
    if (!can_allocate(rows * sizeof(uint32_t))) return false;
    w.row_index.resize(rows);
    w.row_pool.clear();
    w.row_slots.assign(1024, UINT32_MAX);
  }
  uint64_t *valid = w.valid.data(), *later = valid + rows * words;
  auto is_valid = [&](const uint64_t *bits, int32_t k) {
    return (bits[static_cast<size_t>(k) / 64] >> (k % 64)) & 1;
  };
  if (prog->reach_index.empty()) prog->reach_index.assign(17 * m, UINT32_MAX);
  auto mask_of = [&](int32_t node, int context) __attribute__((always_inline)) {
    uint32_t at = prog->reach_index[static_cast<size_t>(node) * 17 + static_cast<size_t>(context)];
    return at != UINT32_MAX ? prog->reach_masks.data() + at : reach_mask(prog, node, context);
  };
  // Keeps the row in bits once; returns its number.
  auto share = [&](const uint64_t *bits) {
    size_t mask = w.row_slots.size() - 1;
    for (size_t slot = row_hash(bits, words) & mask;; slot = (slot + 1) & mask) {
      uint32_t id = w.row_slots[slot];
      if (id == UINT32_MAX) {
        id = static_cast<uint32_t>(w.row_pool.size() / words);
        w.row_pool.insert(w.row_pool.end(), bits, bits + words);
        w.row_slots[slot] = id;
        if (2 * (id + 1) > w.row_slots.size()) {
          // Grow the slots and place every row again.
          w.row_slots.assign(2 * w.row_slots.size(), UINT32_MAX);
          size_t grown = w.row_slots.size() - 1;
          for (uint32_t r = 0; r <= id; r++) {
            size_t at = row_hash(w.row_pool.data() + r * words, words) & grown;
            while (w.row_slots[at] != UINT32_MAX) at = (at + 1) & grown;
            w.row_slots[at] = r;
          }
        }
        return id;
      }
      if (memcmp(w.row_pool.data() + id * words, bits, words * sizeof *bits) == 0) return id;
    }
  };
  const uint64_t *next_bits = nullptr;  // the row after this one
  uint32_t next_id = 0;
  size_t refs = 0;  // back-references
  if (end_first == END_ANYWHERE && prog->backrefs) {
    back_reference_texts(prog);
    for (int32_t k : prog->consumers) refs += prog->nodes[static_cast<size_t>(k)].op == OP_BACKREF;
    // One row more, past the last, where no text goes on.
    w.text_runs.assign((rows + 1) * refs, 0);
    w.text_further.assign((rows + 1) * refs, 0);
  }
  for (size_t row = rows; row-- > 0;) {
    size_t pos = from + row;
    int context = context_at(prog, s, length, pos);
    uint64_t *bits = shared ? valid : valid + row * words;
    if (shared && row + 1 < rows) next_bits = w.row_pool.data() + next_id * words;
    memset(bits, 0, words * sizeof *bits);
    // Marks the node and the nodes whose epsilon paths lead to it: by the
    // cached masks for a small pattern, by a search backwards for a large
    // one, whose masks would cost the pattern's size squared.
    auto add = [&](int32_t node, int cx) __attribute__((always_inline)) {
      if (words > 4) return mark_reaching(prog, node, cx, bits);
      const uint64_t *mask = mask_of(node, cx);
      for (size_t k = 0; k < words; k++) bits[k] |= mask[k];
    };
    if (pos == to) {
      if (end_first >= 0)
        for (size_t i = 0; i <= w.more_firsts.size(); i++)  // the caller knows the end is reached past them
          add(i ? w.more_firsts[i - 1] : end_first, FREE_CONTEXT);
      else
        add(prog->end, free_end ? FREE_CONTEXT : context);
    } else {
      if (end_first == END_ANYWHERE) add(prog->end, context);
      unsigned char c = s[pos];
      for (int32_t k : prog->consumers) {
        const regex_node &n = prog->nodes[static_cast<size_t>(k)];
        if (n.op == OP_SET && prog->sets[static_cast<size_t>(n.arg)].has(c) && is_valid(next_bits, n.next))
          add(k, context);
      }
    }
    if (shared) {
      next_id = w.row_index[row] = share(bits);
      continue;
    }
    next_bits = bits;
    if (!prog->backrefs) continue;
    if (end_first == END_ANYWHERE) {
      // A back-reference is valid where its successor is at the end of a
      // text of its group's bytes and at least their least length. Per
      // back-reference i: the bytes of them from here on (run), and
      // whether the successor is valid here or further on while they last
      // (further).
      uint32_t *run = w.text_runs.data() + row * refs;
      uint8_t *further = w.text_further.data() + row * refs;
      size_t i = 0;
      for (int32_t k : prog->consumers)
        if (prog->nodes[static_cast<size_t>(k)].op == OP_BACKREF) {
          bool in = pos < to && w.text_bytes[static_cast<size_t>(k)].has(s[pos]);
          run[i] = in ? 1 + run[refs + i] : 0;
          i++;
        }
      for (bool more = true; more;) {
        more = false;
        i = 0;
        for (int32_t k : prog->consumers) {
          const regex_node &n = prog->nodes[static_cast<size_t>(k)];
          if (n.op != OP_BACKREF) continue;
          size_t least = static_cast<size_t>(w.text_least[static_cast<size_t>(k)]);
          further[i] = is_valid(bits, n.next) || (run[i] && further[refs + i]);
          bool ok = least ? run[i] >= least && further[least * refs + i] : further[i];
          i++;
          if (ok && !is_valid(bits, k)) {
            add(k, context);
            more = true;
          }
        }
      }
      continue;
    }
    // A back-reference is valid where its successor is, here or later.
    if (pos == to && free_end) context = FREE_CONTEXT;
    uint64_t *seen = later + row * words;
    for (bool more = true; more;) {
      more = false;
      for (int32_t k : prog->consumers) {
        const regex_node &n = prog->nodes[static_cast<size_t>(k)];
        if (n.op != OP_BACKREF || is_valid(bits, k)) continue;
        if (is_valid(bits, n.next) || (row + 1 < rows && is_valid(seen + words, n.next))) {
          add(k, context);
          more = true;
        }
      }
    }
    for (size_t k = 0; k < words; k++) seen[k] = bits[k] | (row + 1 < rows ? seen[words + k] : 0);
  }
  out->rows = shared ? w.row_pool.data() : valid;
  out->index = shared ? w.row_index.data() : nullptr;
  out->words = words;
  out->from = from;
  return true;
}

bool regex_loose_assertion(const regex_program *prog, int32_t k) {
  const regex_node &n = prog->nodes[static_cast<size_t>(k)];
  if (n.op != OP_ASSERT) return false;
  const regex_node &after = prog->nodes[static_cast<size_t>(n.next)];
  return after.op == OP_ASSERT ||
         (after.alt >= 0 && prog->nodes[static_cast<size_t>(after.next)].op != OP_ASSERT);
}

void regex_loosen(regex_program *prog, const unsigned char *s, size_t length, const regex_reach &table,
                  size_t pos, bool loose_only, std::vector<uint64_t> *bits) {
  size_t m = prog->nodes.size();
  regex_context before = regex_context_at(s, length, pos, false);
  regex_context after = regex_context_at(s, length, pos, true);
  bits->assign((m + 63) / 64, 0);
  prog->work.stack.clear();
  for (int32_t k = 0; k < static_cast<int32_t>(m); k++)
    if (table.has(pos, k)) mark_node(bits->data(), &prog->work.stack, k);
  mark_predecessors(prog, bits->data(), [&](int32_t u) {
    return (!loose_only || regex_loose_assertion(prog, u)) &&
           regex_assertion_holds(prog->nodes[static_cast<size_t>(u)].arg, before, after);
  });
}

// Whether some `+` loop and some loose assertion are in the pattern:
// only then can a second iteration take a loose assertion. Found once.
static bool has_loose_assertions(regex_program *prog) {
  int8_t &known = prog->work.loose;
  if (known < 0) {
    bool plus = false, loose = false;
    for (int32_t k = 0; k < static_cast<int32_t>(prog->nodes.size()); k++) {
      const regex_node &n = prog->nodes[static_cast<size_t>(k)];
      plus = plus || (n.op == OP_LOOP && n.plus_first >= 0);
      loose = loose || regex_loose_assertion(prog, k);
    }
    known = plus && loose;
  }
  return known != 0;
}

// The walk over the table from one start to one end, or false where it
// goes round a loop of empty passes it cannot leave. On the second try,
// a node whose other way the walk took since the last byte takes its
// preferred way when met again: that other way led back to it. free_end:
// at `to` the table counts only ways that pass no assertion.
// Exceptions: whether the rules of loose assertions and of the first
// assertion apply; without them the walk is the plain one, and faster.
static int32_t image_of(const regex_work &w, int32_t k, uint64_t ctx);
static bool plus_walk(regex_program *prog);

// v.assign(n, value), kept inline: the walk fills these once per match.
template <typename T>
inline void refill(std::vector<T> *v, size_t n, T value) {
  if (v->size() != n) v->resize(n);
  std::fill(v->begin(), v->end(), value);
}

// Mapped: the walk goes over the expanded graph (see below).
template <bool Exceptions, bool Mapped>
static bool walk_over(regex_program *prog, const unsigned char *s, size_t length, const regex_reach &table,
                      size_t from, size_t to, bool free_end, const uint64_t *past_first, bool second_try,
                      long *start, long *end, const uint8_t *copy_valid) {
  regex_work &w = prog->work;
  // With a `+` over a group, the walk goes over the graph where its
  // operand is there twice (see build_end_copies), so that "passed since
  // the last byte" is asked of the copy: after an empty first iteration,
  // the later ones' copy is not passed yet, and the walk takes it. With
  // copy_valid, the walk goes over the end copies at `to` (see
  // end_copy_walk): node numbers from the expanded graph's count on are
  // copies there. Without `+`, that graph is the pattern's own.
  constexpr bool mapped = Mapped;
  size_t m = copy_valid ? w.copy_base.size() : mapped ? w.image_count : prog->nodes.size();
  auto base_of = [&](int32_t k) { return mapped ? w.copy_base[static_cast<size_t>(k)] : k; };
  bool first_passed = false;  // an assertion was passed at `to`
  // The second iteration of the `+` loose_loop over the nodes from
  // loose_first, after an empty first one at the free end `to`: there the
  // walk takes the nodes of loose_valid.
  int32_t loose_first = -1, loose_loop = -1;
  std::vector<uint64_t> loose_valid;
  // Both exceptions are at the match end. valid_node asks of a node of
  // the pattern, is_valid of one of the walk.
  auto valid_node = [&](size_t row, int32_t k) {
    if (Exceptions && from + row == to) {
      if (loose_loop >= 0 && k >= loose_first && k < loose_loop)
        return ((loose_valid[static_cast<size_t>(k) / 64] >> (k % 64)) & 1) != 0;
      if (past_first && first_passed) return ((past_first[static_cast<size_t>(k) / 64] >> (k % 64)) & 1) != 0;
    }
    return table.has(from + row, k);
  };
  auto is_valid = [&](size_t row, int32_t k) {
    if (Exceptions && copy_valid && from + row == to) return copy_valid[static_cast<size_t>(k)] != 0;
    return valid_node(row, base_of(k));
  };
  // The walk. cur: the registers as the walk goes; saved: the copy taken
  // at the last non-empty group end, kept by copy on write: a register
  // saved in an older version still holds its value in cur.
  size_t nregs = prog->nsub + 1;
  refill(&w.regs, 4 * nregs, -1L);
  refill(&w.saved_version, nregs, uint64_t{0});
  long *cur_start = w.regs.data(), *cur_end = cur_start + nregs;
  long *saved_start = cur_end + nregs, *saved_end = saved_start + nregs;
  uint64_t *saved_version = w.saved_version.data(), version = 1;
  std::vector<size_t> &changed = w.changed;  // registers saved in this version
  changed.clear();
  refill(&w.opened, nregs, -1L);
  long *opened = w.opened.data();  // where each group's current text starts
  auto set = [&](size_t r, long a, long b) {
    if (saved_version[r] != version) {
      saved_start[r] = cur_start[r];
      saved_end[r] = cur_end[r];
      saved_version[r] = version;
      changed.push_back(r);
    }
    cur_start[r] = a;
    cur_end[r] = b;
  };
  cur_start[0] = static_cast<long>(from);
  cur_end[0] = static_cast<long>(to);
  if (w.mark.size() < m) w.mark.resize(m);
  if (w.alt_taken.size() < m) w.alt_taken.resize(m);
  refill(&w.looped, m, uint8_t{0});
  uint32_t via = next_stamp(&w);  // nodes passed since the last byte
  // Whether the second iteration of the `+` at node loop, at the free end
  // pos, passes a loose assertion: then it is taken, with loose_valid set
  // for it. The walk's choices are followed without registers, each node
  // of the operand counting as not passed yet.
  std::vector<uint8_t> dry_mark;
  std::vector<int32_t> loose_before;  // loose assertions numbered below each node
  auto loose_iteration = [&](int32_t loop, size_t pos) {
    if (!free_end || pos != to) return false;
    if (loose_before.empty()) {
      // Built once: loose_valid depends only on the position, here `to`.
      size_t count = prog->nodes.size();  // (the pattern's nodes, not the walk's)
      loose_before.assign(count + 1, 0);
      for (size_t k = 0; k < count; k++)
        loose_before[k + 1] = loose_before[k] + regex_loose_assertion(prog, static_cast<int32_t>(k));
      if (loose_before[count]) regex_loosen(prog, s, length, table, pos, true, &loose_valid);
    }
    int32_t first = prog->nodes[static_cast<size_t>(loop)].plus_first;
    if (loose_before[static_cast<size_t>(loop)] == loose_before[static_cast<size_t>(first)]) return false;
    loose_first = first;
    loose_loop = loop;
    size_t row = pos - from;
    dry_mark.assign(static_cast<size_t>(loop - first), 0);
    // (outside the operand, a node there leads only to the loop node,
    // passed just now)
    auto passed = [&](int32_t k) {
      if (k >= first && k < loop) return dry_mark[static_cast<size_t>(k - first)] != 0;
      return k == loop || (!mapped && w.mark[static_cast<size_t>(k)] == via);
    };
    for (int32_t k = first; k != loop;) {
      const regex_node &n = prog->nodes[static_cast<size_t>(k)];
      if (n.op == OP_SET || n.op == OP_END || k < first || k > loop) break;
      if (n.op == OP_ASSERT && regex_loose_assertion(prog, k) && !table.has(pos, k)) return true;
      if (dry_mark[static_cast<size_t>(k - first)]) break;  // round a loop: leave it to the walk
      dry_mark[static_cast<size_t>(k - first)] = 1;
      if (n.alt >= 0 && valid_node(row, n.next) && valid_node(row, n.alt))
        k = passed(n.next) ? n.alt : n.next;
      else
        k = n.alt >= 0 && !valid_node(row, n.next) ? n.alt : n.next;
    }
    loose_loop = -1;
    return false;
  };
  // node: the walk's node; previous: the pattern's node before it.
  int32_t node = mapped ? w.image_start : prog->start, previous = -1;
  size_t pos = from, steps = 0;
  bool ok = true;
  if (node < 0) return false;
  while (true) {
    bool copies = Exceptions && copy_valid && pos == to;
    const regex_node &n = prog->nodes[static_cast<size_t>(base_of(node))];
    int32_t next = copies   ? w.copy_next[static_cast<size_t>(node)]
                   : mapped ? w.image_next[static_cast<size_t>(node)]
                            : n.next;
    int32_t alt = copies   ? w.copy_alt[static_cast<size_t>(node)]
                  : mapped ? w.image_alt[static_cast<size_t>(node)]
                           : n.alt;
    size_t r = static_cast<size_t>(n.arg);
    if (n.op == OP_OPEN) {
      if (n.plus >= 0) w.looped[static_cast<size_t>(n.plus)] = previous == n.plus;
      set(r, static_cast<long>(pos), -1);
      opened[r] = static_cast<long>(pos);
    } else if (n.op == OP_CLOSE) {
      long saved = saved_version[r] == version ? saved_start[r] : cur_start[r];
      // A group whose start an empty group gave back takes its own start
      // again, unless it closes just where the text given back ended.
      if (cur_start[r] != opened[r] &&
          (opened[r] < static_cast<long>(pos) || cur_end[r] != static_cast<long>(pos)))
        set(r, opened[r], -1);
      if (cur_start[r] < static_cast<long>(pos)) {
        set(r, cur_start[r], static_cast<long>(pos));
        version++;  // everything saved as it is now
        changed.clear();
      } else if ((copies ? w.copy_optional[static_cast<size_t>(node)] != 0
                         : regex_close_optional(prog->nodes, n, w.looped.data())) &&
                 saved != -1) {
        // Every register goes back to what was saved, as if the empty
        // iteration had not been taken; one outside the group does not go
        // from set to unset, for it took part all the same.
        for (size_t k : changed)
          if (saved_start[k] != -1 || cur_start[k] == -1 || (k >= r && k <= prog->last_inner[r])) {
            cur_start[k] = saved_start[k];
            cur_end[k] = saved_end[k];
          }
      } else {
        set(r, cur_start[r], static_cast<long>(pos));
      }
    } else if (n.op == OP_END) {
      break;
    }
    previous = base_of(node);
    if (Exceptions && pos == to) {
      if (n.op == OP_ASSERT) first_passed = true;
      if (previous == loose_loop) loose_loop = -1;
    }
    if (n.op == OP_SET) {
      pos++;
      via = next_stamp(&w);
      steps = 0;
      node = next;
      continue;
    }
    if (++steps > 4 * m + 4) {
      ok = false;
      break;
    }
    w.mark[static_cast<size_t>(node)] = via;
    size_t row = pos - from;
    if (alt >= 0 && is_valid(row, next) && is_valid(row, alt)) {
      uint32_t &alt_taken = w.alt_taken[static_cast<size_t>(node)];
      // The first iteration's first node, passed since the last byte
      // where that iteration was empty.
      int32_t first_copy = !Exceptions || copies || n.op != OP_LOOP || n.plus_first < 0 ? -1
                           : mapped ? image_of(w, n.plus_first, w.image_ctx[static_cast<size_t>(node)])
                                    : next;
      if (first_copy >= 0 && w.mark[static_cast<size_t>(first_copy)] == via &&
          !w.looped[static_cast<size_t>(previous)] && loose_iteration(previous, pos)) {  // (the loop node)
        // A second iteration after an empty first one that takes a loose
        // assertion the first could not: its nodes count as not passed
        // (in the expanded graph they are nodes of their own already).
        if (!mapped)
          for (int32_t k = n.plus_first; k < previous; k++) w.mark[static_cast<size_t>(k)] = 0;
        node = next;
      } else if (w.mark[static_cast<size_t>(next)] == via && (!second_try || alt_taken != via)) {
        alt_taken = via;
        node = alt;
      } else {
        node = next;
      }
    } else
      node = alt >= 0 && !is_valid(row, next) ? alt : next;
  }
  if (!ok) return false;
  for (size_t r = 0; r < nregs; r++) {
    size_t from_reg = prog->reg_map[r];
    start[r] = cur_start[from_reg];
    end[r] = cur_end[from_reg];
  }
  return true;
}

template <bool Exceptions>
static bool walk(regex_program *prog, const unsigned char *s, size_t length, const regex_reach &table,
                 size_t from, size_t to, bool free_end, const uint64_t *past_first, bool second_try,
                 long *start, long *end, const uint8_t *copy_valid = nullptr) {
  if (copy_valid || plus_walk(prog))
    return walk_over<Exceptions, true>(prog, s, length, table, from, to, free_end, past_first, second_try,
                                       start, end, copy_valid);
  return walk_over<Exceptions, false>(prog, s, length, table, from, to, free_end, past_first, second_try,
                                      start, end, copy_valid);
}

// The end copies. Where every way to the match end passes an assertion
// after the last byte, the registers follow a walk over copies of the
// nodes there: the nodes that an assertion leads to are copies that carry
// the conditions of every assertion passed since the last byte, numbered
// after the pattern's own nodes in the order they are made. Assertions
// get their copies in the order that a search of the epsilon edges meets
// them (started at each node in number order, stopping at assertions and
// bytes); the copies of one assertion go along its successors, the
// preferred way of a node with two first. A preferred way leads to the
// last copy made of its node with the same conditions where there is one
// (so the copies close a loop); the other way, and a node with one
// successor, get a new copy; a way back to the assertion itself leads to
// its first copy. The match ends at the lowest-numbered copy of the end
// that the epsilon paths from the last byte reach and whose conditions
// hold; the walk takes the nodes from which that copy is reached.

namespace {

struct copy_maker {
  const regex_program *prog;
  regex_work *w;
  size_t limit;
  int32_t make(int32_t of, uint8_t conditions) {
    if (w->copy_base.size() >= limit) return -1;
    w->copy_base.push_back(w->copy_base[static_cast<size_t>(of)]);
    w->copy_from.push_back(of);
    w->copy_next.push_back(-1);
    w->copy_alt.push_back(-1);
    w->copy_conditions.push_back(
        static_cast<uint8_t>(conditions | w->copy_conditions[static_cast<size_t>(of)]));
    w->copy_optional.push_back(w->copy_optional[static_cast<size_t>(of)]);
    int32_t id = static_cast<int32_t>(w->copy_base.size() - 1);
    latest[key(of, w->copy_conditions.back())] = id;
    return id;
  }
  // The last copy made of a node with the given conditions.
  std::unordered_map<uint64_t, int32_t> latest;
  static uint64_t key(int32_t of, uint8_t conditions) { return static_cast<uint64_t>(of) << 8 | conditions; }
  // Copies the nodes after `of` behind its copy `copy`, for the assertion
  // root; false when there are too many.
  bool follow(int32_t of, int32_t copy, int32_t root, uint8_t conditions) {
    while (true) {
      int32_t next = w->copy_next[static_cast<size_t>(of)], alt = w->copy_alt[static_cast<size_t>(of)];
      regex_op op = prog->nodes[static_cast<size_t>(w->copy_base[static_cast<size_t>(of)])].op;
      if (op == OP_SET || op == OP_END) return true;
      if (op == OP_BACKREF || alt < 0) {
        if (op == OP_BACKREF) {
          // An empty back-reference goes on to a copy of its successor.
          int32_t image = of;
          while (static_cast<size_t>(image) >= w->image_count)
            image = w->copy_from[static_cast<size_t>(image)];
          next = w->image_next[static_cast<size_t>(image)];
        } else if (of == root && copy != of) {
          w->copy_next[static_cast<size_t>(copy)] = w->copy_next[static_cast<size_t>(root)];
          return true;
        } else {
          conditions |= w->copy_conditions[static_cast<size_t>(of)];
        }
        int32_t c = make(next, conditions);
        if (c < 0) return false;
        w->copy_next[static_cast<size_t>(copy)] = c;
        of = next;
        copy = c;
        continue;
      }
      auto found = latest.find(key(next, conditions));
      int32_t c = found != latest.end() ? found->second : -1;
      if (c < 0) {
        c = make(next, conditions);
        if (c < 0) return false;
        w->copy_next[static_cast<size_t>(copy)] = c;
        if (!follow(next, c, root, conditions)) return false;
      } else {
        w->copy_next[static_cast<size_t>(copy)] = c;
      }
      c = make(alt, conditions);
      if (c < 0) return false;
      w->copy_alt[static_cast<size_t>(copy)] = c;
      of = alt;
      copy = c;
    }
  }
};

}  // namespace

// The node of the expanded graph for node k under the `+` flags ctx.
static int32_t image_of(const regex_work &w, int32_t k, uint64_t ctx) {
  auto found =
      w.images.find(static_cast<uint64_t>(k) << 32 | (ctx & w.plus_enclosing[static_cast<size_t>(k)]));
  return found == w.images.end() ? -1 : found->second;
}

// Builds the end copies; false where they are not used.
static bool build_end_copies(regex_program *prog) {
  regex_work &w = prog->work;
  size_t m = prog->nodes.size();
  // The `+` loops and the nodes each holds.
  w.plus_loops.clear();
  w.plus_enclosing.assign(m, 0);
  for (size_t q = 0; q < m; q++) {
    const regex_node &n = prog->nodes[q];
    if (n.op != OP_LOOP || n.plus_first < 0) continue;
    if (w.plus_loops.size() == 32) return false;
    for (size_t k = static_cast<size_t>(n.plus_first); k < q; k++)
      w.plus_enclosing[k] |= uint64_t{1} << w.plus_loops.size();
    w.plus_loops.push_back(static_cast<int32_t>(q));
  }
  // The expanded graph: the operand of a `+` once for the first iteration,
  // then again for the later ones, then the loop node.
  w.images.clear();
  w.copy_base.clear();
  size_t limit = 16 * m + 4096;
  bool ok = true;
  auto emit = [&](auto &&self, int32_t lo, int32_t hi, uint64_t ctx) -> void {
    for (int32_t k = lo; k < hi && ok;) {
      int32_t loop = -1;
      size_t bit = 0;
      for (size_t i = 0; i < w.plus_loops.size(); i++)
        if (prog->nodes[static_cast<size_t>(w.plus_loops[i])].plus_first == k && w.plus_loops[i] < hi &&
            (loop < 0 || w.plus_loops[i] > loop)) {
          loop = w.plus_loops[i];
          bit = i;
        }
      if (loop >= 0) {
        self(self, k, loop, ctx & ~(uint64_t{1} << bit));
        self(self, k, loop, ctx | uint64_t{1} << bit);
        k = loop;  // the loop node itself comes next
      }
      if (w.copy_base.size() >= limit) {
        ok = false;
        return;
      }
      w.images[static_cast<uint64_t>(k) << 32 | (ctx & w.plus_enclosing[static_cast<size_t>(k)])] =
          static_cast<int32_t>(w.copy_base.size());
      w.copy_base.push_back(k);
      w.copy_optional.push_back(0);
      k++;
    }
  };
  w.copy_optional.clear();
  emit(emit, 0, static_cast<int32_t>(m), 0);
  if (!ok) return false;
  size_t count = w.copy_base.size();
  w.image_count = count;
  w.image_start = image_of(w, prog->start, 0);
  // Each image's context, to find its successors'.
  std::vector<uint64_t> &ctx_of = w.image_ctx;
  ctx_of.assign(count, 0);
  for (const auto &entry : w.images) ctx_of[static_cast<size_t>(entry.second)] = entry.first & 0xffffffffu;
  w.image_next.assign(count, -1);
  w.image_alt.assign(count, -1);
  auto successor = [&](int32_t k, uint64_t ctx, int32_t to) -> int32_t {
    if (to < 0) return -1;
    uint64_t c = ctx & w.plus_enclosing[static_cast<size_t>(to)];
    for (size_t i = 0; i < w.plus_loops.size(); i++)
      if (w.plus_loops[i] == k && prog->nodes[static_cast<size_t>(k)].plus_first == to) c |= uint64_t{1} << i;
    return image_of(w, to, c);
  };
  for (size_t id = 0; id < count; id++) {
    int32_t k = w.copy_base[id];
    const regex_node &n = prog->nodes[static_cast<size_t>(k)];
    w.image_next[id] = successor(k, ctx_of[id], n.next);
    w.image_alt[id] = successor(k, ctx_of[id], n.alt);
    if (n.op == OP_CLOSE) {
      // In a later iteration of a `+`, only the group that is the operand
      // of the outermost such loop is optional.
      int32_t outer = -1;
      for (size_t i = 0; i < w.plus_loops.size(); i++)
        if ((ctx_of[id] >> i) & 1 && (outer < 0 || w.plus_loops[i] > outer)) outer = w.plus_loops[i];
      // (a loop node numbered higher holds the others)
      w.copy_optional[id] = outer >= 0 ? n.plus == outer : n.opt;
    }
  }
  w.copy_from.resize(count);
  w.copy_next.resize(count);
  w.copy_alt.resize(count);
  w.copy_conditions.resize(count);
  for (size_t id = 0; id < count; id++) {
    const regex_node &n = prog->nodes[static_cast<size_t>(w.copy_base[id])];
    bool consumes = n.op == OP_SET || n.op == OP_END;
    w.copy_from[id] = static_cast<int32_t>(id);
    w.copy_next[id] = consumes ? -1 : w.image_next[id];
    w.copy_alt[id] = consumes ? -1 : w.image_alt[id];
    w.copy_conditions[id] = n.op == OP_ASSERT ? regex_assertion_conditions(n.arg) : 0;
  }
  copy_maker maker{prog, &w, limit, {}};
  std::vector<int32_t> stack;
  std::vector<uint8_t> seen(count);
  for (size_t k = 0; k < count && ok; k++) {
    stack.push_back(static_cast<int32_t>(k));
    while (!stack.empty() && ok) {
      int32_t v = stack.back();
      stack.pop_back();
      if (v < 0 || seen[static_cast<size_t>(v)]) continue;
      seen[static_cast<size_t>(v)] = 1;
      regex_op op = prog->nodes[static_cast<size_t>(w.copy_base[static_cast<size_t>(v)])].op;
      if (op == OP_ASSERT) ok = maker.follow(v, v, v, w.copy_conditions[static_cast<size_t>(v)]);
      if (op == OP_ASSERT || op == OP_SET || op == OP_END || op == OP_BACKREF) continue;
      stack.push_back(w.image_alt[static_cast<size_t>(v)]);
      stack.push_back(w.image_next[static_cast<size_t>(v)]);
    }
    stack.clear();
  }
  return ok;
}

// Whether the walk goes over the expanded graph: some `+` has a group
// for its operand (the one that can have an empty iteration), and the
// graph could be built. Found once.
static bool plus_walk(regex_program *prog) {
  regex_work &w = prog->work;
  if (w.plus_walk < 0) {
    bool group_plus = false;
    for (const regex_node &n : prog->nodes)
      group_plus = group_plus || (n.op == OP_LOOP && n.plus_first >= 0 &&
                                  prog->nodes[static_cast<size_t>(n.plus_first)].op == OP_OPEN);
    if (group_plus && w.end_copies < 0) w.end_copies = build_end_copies(prog);
    w.plus_walk = group_plus && w.image_count > 0 && !w.plus_loops.empty();
  }
  return w.plus_walk != 0;
}

bool regex_copies(regex_program *prog) {
  regex_work &w = prog->work;
  if (w.end_copies < 0) w.end_copies = build_end_copies(prog);
  return w.end_copies == 1;
}

int32_t regex_copy_image(const regex_work &w, int32_t k, uint64_t ctx) { return image_of(w, k, ctx); }

int regex_end_copy_valid(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to) {
  regex_work &w = prog->work;
  if (prog->backrefs && from != to) return -1;
  if (w.end_copies < 0) w.end_copies = build_end_copies(prog);
  // With back-references, only where an empty match passes no `+`.
  if (prog->backrefs && w.empty_plus < 0) {
    std::vector<int32_t> stack{prog->start};
    std::vector<uint8_t> seen(prog->nodes.size());
    bool plus = false;
    regex_visit_graph(prog->nodes, &stack, &seen, [&](int32_t, const regex_node &n) {
      plus = plus || (n.op == OP_LOOP && n.plus_first >= 0);
      return n.op != OP_SET;
    });
    w.empty_plus = plus;
  }
  if (!w.end_copies || (prog->backrefs && w.empty_plus == 1)) return -1;
  size_t m = w.image_count, total = w.copy_base.size();
  regex_reach table;
  if (from != to && !regex_reach_table(prog, s, length, from, to, false, &table)) return 0;
  // The nodes the match can be at, from its start to the last byte, that
  // lead to an end.
  // here: the stamp of the position a node was reached at; sets: the sets
  // reached there.
  std::vector<uint32_t> here(total);
  uint32_t stamp = 0;
  std::vector<int32_t> stack, sets;
  auto close = [&](size_t pos) {
    stamp++;
    sets.clear();
    regex_context before = regex_context_at(s, length, pos, false);
    regex_context after = regex_context_at(s, length, pos, true);
    while (!stack.empty()) {
      int32_t k = stack.back();
      stack.pop_back();
      if (k < 0 || here[static_cast<size_t>(k)] == stamp) continue;
      const regex_node &n = prog->nodes[static_cast<size_t>(w.copy_base[static_cast<size_t>(k)])];
      if (pos == to ? !regex_conditions_hold(w.copy_conditions[static_cast<size_t>(k)], before, after)
                    : !table.has(pos, w.copy_base[static_cast<size_t>(k)]) ||
                          (n.op == OP_ASSERT && !regex_assertion_holds(n.arg, before, after)))
        continue;
      here[static_cast<size_t>(k)] = stamp;
      if (n.op == OP_SET) sets.push_back(k);
      if (n.op == OP_SET || n.op == OP_END || (n.op == OP_BACKREF && pos != to)) continue;
      // At the end the copies' successors, before it the expanded graph's.
      stack.push_back(pos == to ? w.copy_alt[static_cast<size_t>(k)] : w.image_alt[static_cast<size_t>(k)]);
      stack.push_back(pos == to ? w.copy_next[static_cast<size_t>(k)] : w.image_next[static_cast<size_t>(k)]);
    }
  };
  stack.push_back(image_of(w, prog->start, 0));
  for (size_t pos = from; pos < to; pos++) {
    close(pos);
    for (int32_t k : sets) {
      const regex_node &n = prog->nodes[static_cast<size_t>(w.copy_base[static_cast<size_t>(k)])];
      if (prog->sets[static_cast<size_t>(n.arg)].has(s[pos]))
        stack.push_back(w.image_next[static_cast<size_t>(k)]);
    }
  }
  close(to);
  int32_t last = -1;
  for (size_t k = 0; k < total && last < 0; k++)
    if (here[k] == stamp && prog->nodes[static_cast<size_t>(w.copy_base[k])].op == OP_END)
      last = static_cast<int32_t>(k);
  if (last < static_cast<int32_t>(m)) return -1;
  // The nodes there from which that copy of the end is reached.
  std::vector<uint8_t> &valid = w.copy_valid;
  // A search backwards over the edges between the nodes reached there.
  std::vector<int32_t> index(total + 1), edges;
  for (size_t k = 0; k < total; k++)
    if (here[k] == stamp && prog->nodes[static_cast<size_t>(w.copy_base[k])].op != OP_SET)
      for (int32_t v : {w.copy_next[k], w.copy_alt[k]})
        if (v >= 0) index[static_cast<size_t>(v) + 1]++;
  for (size_t k = 0; k < total; k++) index[k + 1] += index[k];
  edges.resize(static_cast<size_t>(index[total]));
  std::vector<int32_t> fill(index.begin(), index.end() - 1);
  for (size_t k = 0; k < total; k++)
    if (here[k] == stamp && prog->nodes[static_cast<size_t>(w.copy_base[k])].op != OP_SET)
      for (int32_t v : {w.copy_next[k], w.copy_alt[k]})
        if (v >= 0) edges[static_cast<size_t>(fill[static_cast<size_t>(v)]++)] = static_cast<int32_t>(k);
  auto reaching = [&](std::vector<uint8_t> *out, bool any) {
    out->assign(total, 0);
    for (size_t k = 0; k < total; k++)
      if (here[k] == stamp && (any ? prog->nodes[static_cast<size_t>(w.copy_base[k])].op == OP_END
                                   : k == static_cast<size_t>(last))) {
        (*out)[k] = 1;
        stack.push_back(static_cast<int32_t>(k));
      }
    while (!stack.empty()) {
      int32_t v = stack.back();
      stack.pop_back();
      for (int32_t e = index[static_cast<size_t>(v)]; e < index[static_cast<size_t>(v) + 1]; e++) {
        int32_t u = edges[static_cast<size_t>(e)];
        if (!(*out)[static_cast<size_t>(u)]) {
          (*out)[static_cast<size_t>(u)] = 1;
          stack.push_back(u);
        }
      }
    }
  };
  reaching(&valid, false);
  // The back-reference search takes registers kept on coming back to a
  // node at any end that holds.
  if (prog->backrefs) reaching(&w.copy_any, true);
  return 1;
}

// The walk over the end copies (see above): 1 done, 0 out of memory, -1
// where it does not apply or finds no way.
static int end_copy_walk(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to,
                         long *start, long *end) {
  if (int done = regex_end_copy_valid(prog, s, length, from, to); done <= 0) return done;
  regex_work &w = prog->work;
  std::vector<uint8_t> &valid = w.copy_valid;
  size_t m = prog->nodes.size();
  regex_reach table;
  // The table before the end: the ways to the assertions whose copies lead
  // there.
  std::vector<int32_t> &roots = w.more_firsts;
  roots.clear();
  int32_t first = -1;
  std::vector<uint8_t> root(m);
  for (size_t k = 0; k < w.image_count; k++)
    if (valid[k] && prog->nodes[static_cast<size_t>(w.copy_base[k])].op == OP_ASSERT)
      root[static_cast<size_t>(w.copy_base[k])] = 1;
  for (size_t k = 0; k < m; k++)
    if (root[k]) {
      if (first < 0)
        first = static_cast<int32_t>(k);
      else
        roots.push_back(static_cast<int32_t>(k));
    }
  if (first < 0) {
    roots.clear();
    return -1;
  }
  bool built = reach_table(prog, s, length, from, to, first, &table);
  roots.clear();
  if (!built) return 0;
  if (!table.has(from, prog->start)) return -1;
  if (walk<true>(prog, s, length, table, from, to, false, nullptr, false, start, end, valid.data()) ||
      walk<true>(prog, s, length, table, from, to, false, nullptr, true, start, end, valid.data()))
    return 1;
  return -1;
}

bool regex_walk(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to,
                long *start, long *end) {
  // A way to the end without an assertion after the last byte is
  // preferred to every way with one.
  regex_reach table;
  if (!regex_reach_table(prog, s, length, from, to, prog->assertions, &table)) return false;
  if (!prog->assertions || table.has(from, prog->start)) {
    if (!has_loose_assertions(prog))
      return walk<false>(prog, s, length, table, from, to, prog->assertions, nullptr, false, start, end) ||
             walk<false>(prog, s, length, table, from, to, prog->assertions, nullptr, true, start, end);
    return walk<true>(prog, s, length, table, from, to, prog->assertions, nullptr, false, start, end) ||
           walk<true>(prog, s, length, table, from, to, prog->assertions, nullptr, true, start, end);
  }
  // Otherwise the end copies decide; where they are not built (too many
  // `+` loops or copies) or find no way, the ways whose first assertion
  // after the last byte is one
  // node count (or, in a later iteration of a `+`, one of the nodes of its
  // kind that one node after the last byte meets first), each node in turn in the order that a search
  // of the epsilon edges meets them, started at each node in number order
  // and going no further than an assertion or a byte. Past that assertion
  // the walk takes the nodes from which the end is reached there.
  if (int done = end_copy_walk(prog, s, length, from, to, start, end); done >= 0) return done == 1;
  if (!regex_reach_table(prog, s, length, from, to, false, &table)) return false;
  size_t m = prog->nodes.size();
  std::vector<uint64_t> any_end((m + 63) / 64);
  for (size_t k = 0; k < m; k++)
    if (table.has(to, static_cast<int32_t>(k))) any_end[k / 64] |= uint64_t{1} << (k % 64);
  // Only the assertions that the epsilon paths from the last byte (or
  // from the start of an empty match) meet first can be first on a way:
  // the others need no table of their own.
  std::vector<int32_t> order, stack;
  std::vector<uint8_t> seen(m), first(m);
  if (to == from) {
    stack.push_back(prog->start);
  } else {
    for (int32_t k : prog->consumers) {
      const regex_node &n = prog->nodes[static_cast<size_t>(k)];
      if (table.has(to - 1, k) && prog->sets[static_cast<size_t>(n.arg)].has(s[to - 1]))
        stack.push_back(n.next);
    }
  }
  std::vector<int32_t> roots(stack);
  regex_visit_graph(prog->nodes, &stack, &seen, [&](int32_t v, const regex_node &n) {
    if (n.op == OP_ASSERT) first[static_cast<size_t>(v)] = 1;
    return n.op != OP_ASSERT && n.op != OP_SET && n.op != OP_END;
  });
  // Which of those starting points meets each assertion first (bits of
  // sources, root_words words a node), asked only of kinds that have more
  // than one assertion there.
  size_t root_words = (roots.size() + 63) / 64;
  std::vector<uint64_t> sources;
  auto find_sources = [&]() {
    sources.assign(m * root_words, 0);
    for (size_t i = 0; i < roots.size(); i++) {
      std::fill(seen.begin(), seen.end(), 0);
      stack.push_back(roots[i]);
      regex_visit_graph(prog->nodes, &stack, &seen, [&](int32_t v, const regex_node &n) {
        if (n.op == OP_ASSERT)
          sources[static_cast<size_t>(v) * root_words + i / 64] |= uint64_t{1} << (i % 64);
        return n.op != OP_ASSERT && n.op != OP_SET && n.op != OP_END;
      });
    }
  };
  auto share_source = [&](int32_t a, int32_t b) {
    if (sources.empty()) find_sources();
    for (size_t i = 0; i < root_words; i++)
      if (sources[static_cast<size_t>(a) * root_words + i] & sources[static_cast<size_t>(b) * root_words + i])
        return true;
    return false;
  };
  // The order: the search meets the operand of a `+` twice, once for the
  // first iteration and again for the later ones when it reaches the loop
  // node, before it takes the way out. A stack entry is a node times two,
  // plus one in the copy of the later iterations.
  std::fill(seen.begin(), seen.end(), 0);
  std::vector<uint8_t> met(m);
  for (size_t k = 0; k < m; k++) {
    stack.push_back(static_cast<int32_t>(2 * k));
    while (!stack.empty()) {
      int32_t e = stack.back();
      stack.pop_back();
      int32_t v = e >> 1, later = e & 1;
      if (v < 0 || (seen[static_cast<size_t>(v)] >> later) & 1) continue;
      seen[static_cast<size_t>(v)] |= static_cast<uint8_t>(1 << later);
      const regex_node &n = prog->nodes[static_cast<size_t>(v)];
      if (n.op == OP_ASSERT && first[static_cast<size_t>(v)] && !met[static_cast<size_t>(v)] &&
          ((any_end[static_cast<size_t>(v) / 64] >> (v % 64)) & 1)) {
        met[static_cast<size_t>(v)] = static_cast<uint8_t>(1 + later);
        order.push_back(v);
      }
      if (n.op == OP_ASSERT || n.op == OP_SET || n.op == OP_END) continue;
      if (n.op == OP_LOOP && n.plus_first >= 0 && !later) {
        seen[static_cast<size_t>(v)] |= 2;
        stack.push_back(2 * n.alt);
        stack.push_back(2 * n.next + 1);
        continue;
      }
      if (n.alt >= 0) stack.push_back(2 * n.alt + later);
      stack.push_back(2 * n.next + later);
    }
  }
  // Each assertion in turn, not tried yet; one met first in the copy of
  // the later iterations takes with it the others of its kind met there
  // and met first from a starting point it is met first from: those ways
  // count as one.
  std::vector<int32_t> &same = prog->work.more_firsts;
  std::vector<uint8_t> tried(m);
  for (int32_t a : order) {
    if (tried[static_cast<size_t>(a)]) continue;
    tried[static_cast<size_t>(a)] = 1;
    same.clear();
    for (int32_t b : order)
      if (b != a && met[static_cast<size_t>(a)] == 2 && met[static_cast<size_t>(b)] == 2 &&
          prog->nodes[static_cast<size_t>(b)].arg == prog->nodes[static_cast<size_t>(a)].arg &&
          share_source(a, b)) {
        same.push_back(b);
        tried[static_cast<size_t>(b)] = 1;
      }
    bool built = reach_table(prog, s, length, from, to, a, &table);
    same.clear();
    if (!built) return false;
    if (!table.has(from, prog->start)) continue;
    if (walk<true>(prog, s, length, table, from, to, false, any_end.data(), false, start, end) ||
        walk<true>(prog, s, length, table, from, to, false, any_end.data(), true, start, end))
      return true;
  }
  if (!regex_reach_table(prog, s, length, from, to, false, &table)) return false;
  return walk<true>(prog, s, length, table, from, to, false, nullptr, false, start, end) ||
         walk<true>(prog, s, length, table, from, to, false, nullptr, true, start, end);
}

void regex_registers_init(regex_registers *regs) {
  regs->num_regs = 0;
  regs->start = nullptr;
  regs->end = nullptr;
}

void regex_registers_free(regex_registers *regs) {
  free(regs->start);
  free(regs->end);
  regex_registers_init(regs);
}

long regex_search(regex_pattern *re, const char *subject, size_t length, size_t start, size_t range,
                  regex_registers *regs) {
  regex_program *prog = re->program;
  if (!prog || length > INT_MAX || start > length) return -2;
  if (range > length - start) range = length - start;
  size_t last_start = start + range;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(subject);
  size_t nregs = prog->nsub + 1;
  if (regs && regs->num_regs < nregs) {
    regs->start = static_cast<long *>(xrealloc(regs->start, nregs * sizeof *regs->start));
    regs->end = static_cast<long *>(xrealloc(regs->end, nregs * sizeof *regs->end));
    regs->num_regs = nregs;
  }
  if (!prog->backrefs) {
    size_t end;
    long pos = regex_extent(prog, s, length, start, last_start, &end);
    if (pos < 0 || !regs) return pos;
    if (!regex_walk(prog, s, length, static_cast<size_t>(pos), end, regs->start, regs->end)) return -2;
    return pos;
  }
  // Only where the widened program finds a match may the pattern have one.
  std::vector<long> scratch;
  long *rs = regs ? regs->start : nullptr, *re_ = regs ? regs->end : nullptr;
  if (!regs) {
    scratch.resize(2 * nregs);
    rs = scratch.data();
    re_ = rs + nregs;
  }
  struct done_after {
    regex_program *prog;
    ~done_after() { regex_backtrack_done(prog); }
  } done{prog};
  bool again = false;  // a start before this one had no match
  for (size_t pos = start; pos <= last_start; pos++, again = true) {
    size_t last_end = length;  // the longest end the widened program allows
    if (prog->widened) {
      long candidate = regex_extent(prog->widened, s, length, pos, last_start, &last_end);
      if (candidate < 0) return -1;
      pos = static_cast<size_t>(candidate);
    }
    long end = regex_backtrack(prog, s, length, pos, last_end, again, rs, re_);
    if (end == -2) return -2;
    if (end >= 0) return static_cast<long>(pos);
  }
  return -1;
}
