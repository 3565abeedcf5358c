// The matcher of patterns with back-references: a depth-first search over
// the ways through the graph from one start position, in the order the
// walk of program.h prefers them, with the same register rules. A
// back-reference matches the text its group last matched on the way,
// which an empty last iteration leaves empty even where the registers
// keep an earlier one. The first search finds the longest end; the second takes the
// first way to that end. State changes go to an undo log, so memory stays
// in proportion to the length of one way: the subject times the pattern.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/regex/program.h"

namespace {

struct undo {
  long *slot;
  long old;
};

struct choice {
  int32_t node;
  size_t pos;
  size_t undo_height;
  long epoch;
  size_t steps;
  bool asserted;
};

struct matcher {
  regex_program *prog;
  const unsigned char *s;
  size_t length;
  size_t nregs;
  std::vector<long> state;  // registers, saved registers, pass marks, loop flags
  long *cur_start, *cur_end, *saved_start, *saved_end, *via, *looped;
  long *text_start, *text_end;  // what each group last matched
  long *passes;                 // passes of each node since the last byte
  long *saved_version;          // the version each saved register belongs to
  long version;
  std::vector<undo> log;
  std::vector<choice> choices;
  std::vector<long> snapshot;  // the registers kept on coming back to a node
  long snapshot_live;          // 1 while no group changed since they were kept
};

void assign(matcher *mt, long *slot, long value) {
  if (*slot == value) return;
  mt->log.push_back({slot, *slot});
  *slot = value;
}

// The registers saved at the last non-empty group end are kept by copy on
// write: one saved in an older version still holds its value in cur.
void set_register(matcher *mt, size_t r, long start, long end) {
  if (mt->saved_version[r] != mt->version) {
    assign(mt, &mt->saved_start[r], mt->cur_start[r]);
    assign(mt, &mt->saved_end[r], mt->cur_end[r]);
    assign(mt, &mt->saved_version[r], mt->version);
  }
  assign(mt, &mt->cur_start[r], start);
  assign(mt, &mt->cur_end[r], end);
}

long saved_start_of(const matcher *mt, size_t r) {
  return mt->saved_version[r] == mt->version ? mt->saved_start[r] : mt->cur_start[r];
}

// Whether a group has started and not ended in the registers.
bool half_open(const matcher *mt) {
  for (size_t r = 1; r < mt->nregs; r++)
    if (mt->cur_start[r] >= 0 && mt->cur_end[r] < 0) return true;
  return false;
}

// Runs one search from `from`. With target < 0 it explores every way and
// returns the longest end; otherwise it stops at the first way that ends
// at target and leaves its registers in place; with free_end, only at a
// way that passed no assertion after its last byte.
long run(matcher *mt, size_t from, long target, bool free_end, bool walk_rules) {
  bool stop_at_loops = walk_rules;
  regex_program *prog = mt->prog;
  size_t m = prog->nodes.size(), nregs = mt->nregs;
  // For the registers of a match found, as in the walk: only the nodes
  // from which its end may still be reached are taken.
  regex_reach table;
  if (target >= 0 && !regex_reach_table(prog, mt->s, mt->length, from, static_cast<size_t>(target), free_end, &table))
    return -2;
  auto is_valid = [&](size_t pos, int32_t k) {
    if (target < 0) return true;
    if (pos > static_cast<size_t>(target)) return false;
    return table.has(pos, k);
  };
  std::fill(mt->state.begin(), mt->state.end(), -1);
  std::fill(mt->via, mt->via + m, 0);
  std::fill(mt->passes, mt->passes + m, 0);
  std::fill(mt->saved_version, mt->saved_version + nregs, 0);
  mt->version = 1;
  mt->cur_start[0] = mt->saved_start[0] = static_cast<long>(from);
  mt->log.clear();
  mt->choices.clear();
  mt->snapshot_live = 0;
  int32_t node = prog->start, previous = -1;
  size_t pos = from, steps = 0;
  long epoch = 1, best = -1;
  bool asserted = false;  // an assertion was passed since the last byte
  size_t snapshot_height = SIZE_MAX;  // the undo log's height when the registers were kept
  while (true) {
    const regex_node &n = prog->nodes[static_cast<size_t>(node)];
    bool failed = !is_valid(pos, node);
    size_t consumed = 0;  // bytes a set or a back-reference took
    int32_t next = n.next;
    // A group that opens or closes after the registers were kept takes
    // part in the way: they no longer describe it.
    if (!failed && (n.op == OP_OPEN || n.op == OP_CLOSE) && snapshot_height != SIZE_MAX && mt->snapshot_live)
      failed = true;
    if (!failed) switch (n.op) {
      case OP_OPEN:
        if (n.plus >= 0) assign(mt, &mt->looped[n.plus], previous == n.plus);
        set_register(mt, static_cast<size_t>(n.arg), static_cast<long>(pos), -1);
        assign(mt, &mt->text_start[n.arg], static_cast<long>(pos));
        assign(mt, &mt->text_end[n.arg], -1);
        break;
      case OP_CLOSE:
        assign(mt, &mt->text_end[n.arg], static_cast<long>(pos));
        // A group whose start an empty group gave back takes its own start
        // again, unless it closes just where the text given back ended.
        if (mt->cur_start[n.arg] != mt->text_start[n.arg] &&
            (mt->text_start[n.arg] < static_cast<long>(pos) || mt->cur_end[n.arg] != static_cast<long>(pos)))
          set_register(mt, static_cast<size_t>(n.arg), mt->text_start[n.arg], -1);
        if (mt->cur_start[n.arg] < static_cast<long>(pos)) {
          set_register(mt, static_cast<size_t>(n.arg), mt->cur_start[n.arg], static_cast<long>(pos));
          assign(mt, &mt->version, mt->version + 1);  // everything saved as it is now
        } else if (regex_close_optional(prog->nodes, n, mt->looped) && saved_start_of(mt, static_cast<size_t>(n.arg)) != -1) {
          // As in the walk: every register goes back, but one outside the
          // group not from set to unset.
          size_t g = static_cast<size_t>(n.arg), last = prog->last_inner[g];
          for (size_t r = 1; r < nregs; r++)
            if (mt->saved_version[r] == mt->version &&
                (mt->saved_start[r] != -1 || mt->cur_start[r] == -1 || (r >= g && r <= last))) {
              assign(mt, &mt->cur_start[r], mt->saved_start[r]);
              assign(mt, &mt->cur_end[r], mt->saved_end[r]);
            }
        } else {
          set_register(mt, static_cast<size_t>(n.arg), mt->cur_start[n.arg], static_cast<long>(pos));
        }
        break;
      case OP_END:
        if (target < 0) {
          if (static_cast<long>(pos) > best) best = static_cast<long>(pos);
          if (pos == mt->length) return best;  // nothing can end later
        } else if (static_cast<long>(pos) == target && !(free_end && asserted) &&
                   ((snapshot_height != SIZE_MAX && mt->snapshot_live) || !half_open(mt))) {
          if (snapshot_height != SIZE_MAX && mt->snapshot_live)
            std::copy(mt->snapshot.begin(), mt->snapshot.end(), mt->cur_start);
          mt->cur_end[0] = target;
          return target;
        }
        failed = true;
        break;
      case OP_SET:
        if (pos < mt->length && prog->sets[static_cast<size_t>(n.arg)].has(mt->s[pos]))
          consumed = 1;
        else
          failed = true;
        break;
      case OP_BACKREF: {
        size_t r = prog->reg_map[static_cast<size_t>(n.arg)];
        long a = mt->text_start[r], b = mt->text_end[r];
        if (a < 0 || b < 0) {
          failed = true;
        } else if (b > a) {
          size_t len = static_cast<size_t>(b - a);
          if (mt->length - pos < len || memcmp(mt->s + a, mt->s + pos, len) != 0)
            failed = true;
          else
            consumed = len;
        }
        break;  // an empty text: on at the same position
      }
      case OP_ASSERT:
        if (!regex_assertion_holds(n.arg, regex_context_at(mt->s, mt->length, pos, false),
                                   regex_context_at(mt->s, mt->length, pos, true)))
          failed = true;
        asserted = true;
        break;
      default:
        break;
    }
    if (consumed) {
      pos += consumed;
      epoch++;
      steps = 0;
      asserted = false;
      previous = node;
      node = next;
      continue;
    }
    if (!failed && ++steps > 4 * m + 4) failed = true;  // a loop that makes no progress
    if (!failed && stop_at_loops && !asserted && mt->via[node] == epoch && snapshot_height == SIZE_MAX) {
      // Back at a node passed since the last byte: the registers are
      // complete unless a group is still open. They are kept, and taken
      // if this way does reach the end. After an assertion the way goes
      // on instead, to the other successor, as the reference does.
      if (half_open(mt)) {
        failed = true;
      } else {
        snapshot_height = mt->log.size();
        mt->snapshot.assign(mt->cur_start, mt->cur_start + 2 * nregs);
        assign(mt, &mt->snapshot_live, 1);
      }
    }
    if (!failed && !walk_rules) {
      // Every way, but a node at most twice between two bytes: enough for
      // one empty loop iteration.
      long passes = mt->via[node] == epoch ? mt->passes[node] + 1 : 1;
      if (passes > 2) failed = true;
      else assign(mt, &mt->passes[node], passes);
    }
    if (!failed) {
      assign(mt, &mt->via[node], epoch);
      if (n.alt >= 0) {
        bool first = is_valid(pos, n.next), second = is_valid(pos, n.alt);
        if (first && second) {
          if (walk_rules && mt->via[n.next] == epoch)
            next = n.alt;
          else
            mt->choices.push_back({n.alt, pos, mt->log.size(), epoch, steps, asserted});
        } else if (second) {
          next = n.alt;
        }
      }
      previous = node;
      node = next;
      continue;
    }
    if (mt->choices.empty()) return target < 0 ? best : -1;
    choice c = mt->choices.back();
    mt->choices.pop_back();
    if (c.undo_height < snapshot_height) snapshot_height = SIZE_MAX;
    while (mt->log.size() > c.undo_height) {
      *mt->log.back().slot = mt->log.back().old;
      mt->log.pop_back();
    }
    previous = -1;  // a choice is taken from a two-way node, never a loop's own
    node = c.node;
    pos = c.pos;
    epoch = c.epoch;
    steps = c.steps;
    asserted = c.asserted;
  }
}

}  // namespace

long regex_backtrack(regex_program *prog, const unsigned char *s, size_t length, size_t from,
                     long *start, long *end) {
  matcher mt;
  mt.prog = prog;
  mt.s = s;
  mt.length = length;
  mt.nregs = prog->nsub + 1;
  size_t m = prog->nodes.size();
  mt.state.resize(7 * mt.nregs + 3 * m);
  mt.cur_start = mt.state.data();
  mt.cur_end = mt.cur_start + mt.nregs;
  mt.saved_start = mt.cur_end + mt.nregs;
  mt.saved_end = mt.saved_start + mt.nregs;
  mt.via = mt.saved_end + mt.nregs;
  mt.looped = mt.via + m;
  mt.text_start = mt.looped + m;
  mt.text_end = mt.text_start + mt.nregs;
  mt.passes = mt.text_end + mt.nregs;
  mt.saved_version = mt.passes + m;
  long best = run(&mt, from, -1, false, false);
  if (best < 0) return -1;
  // As in the walk, a way that passes no assertion after its last byte is
  // preferred. Back at a node passed since the last byte, the registers
  // are taken as they are; where that leaves no way at all, the first way
  // to the end gives them.
  long found = -1;
  if (prog->assertions) found = run(&mt, from, best, true, true);
  if (found == -1) found = run(&mt, from, best, false, true);
  if (found == -1) found = run(&mt, from, best, false, false);
  if (found == -2) return -2;
  for (size_t r = 0; r < mt.nregs; r++) {
    size_t from_reg = prog->reg_map[r];
    start[r] = mt.cur_start[from_reg];
    end[r] = mt.cur_end[from_reg];
  }
  start[0] = static_cast<long>(from);
  end[0] = best;
  return best;
}
