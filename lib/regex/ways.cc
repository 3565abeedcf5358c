// Whether registers describe a way: a search over every way through the
// graph from the match start to its end, in which an epsilon node is
// passed at most twice between two bytes (enough for one empty iteration
// of a loop) and a back-reference takes the text its group last matched
// on the way. A way reports, for each group, the text it matched last, or
// an earlier one followed only by empty texts, or no text where it never
// closed or where all its closings fall in one empty last iteration of a
// group around it (which gives back the registers saved before). The
// backtracking matcher asks this of registers its search put together
// from several ways (see program.h), and takes the next way where no
// single one gives them.
#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "lib/regex/program.h"

namespace {

// Closings on the way: a group and its text, or a back-reference (with
// this bit) and the text it took.
const size_t REFERENCE = size_t{1} << 30;

struct closing {
  size_t group;
  long start, end;
};

struct way_search {
  const regex_program *prog;
  const unsigned char *s;
  size_t length, from, to, m;
  const long *want_start, *want_end;  // per register
  long *budget;                       // steps left
  const uint8_t *reach;               // per position and node: the end at `to` can be reached
  std::vector<long> text_start, text_end;
  std::vector<long> pass_epoch, pass_count;  // per node
  std::vector<closing> path;
  // Per register: whether the closings so far can report it (its text
  // the last non-empty one, or an empty one after that), and whether one
  // had its text; per group: whether it has closed.
  std::vector<long> good, seen, any;
  std::vector<uint8_t> enclosed;  // per group: some group is around it
  struct undo {
    long *slot;
    long old;
  };
  std::vector<undo> log;
  void assign(long *slot, long value) {
    log.push_back({slot, *slot});
    *slot = value;
  }
  bool reaches(size_t pos, int32_t k) const { return reach[(pos - from) * m + static_cast<size_t>(k)] != 0; }
};

// The nodes from which the end can be reached at `to`, for each position
// from `from` on, a back-reference taking any text.
void fill_reach(way_search *w, std::vector<uint8_t> *out) {
  const regex_program *prog = w->prog;
  size_t m = w->m;
  out->assign((w->to - w->from + 1) * m, 0);
  w->reach = out->data();
  std::vector<uint8_t> later(m);
  for (size_t pos = w->to + 1; pos-- > w->from;) {
    regex_context before = regex_context_at(w->s, w->length, pos, false);
    regex_context after = regex_context_at(w->s, w->length, pos, true);
    uint8_t *row = &(*out)[(pos - w->from) * m];
    if (pos < w->to)  // later[k]: the end is reached from k at some position after pos
      for (size_t k = 0; k < m; k++) later[k] |= (*out)[(pos + 1 - w->from) * m + k];
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t k = m; k-- > 0;) {
        const regex_node &n = prog->nodes[k];
        if (row[k] || (n.op != OP_END && n.next < 0)) continue;  // a node left out of the graph
        bool yes = false;
        switch (n.op) {
          case OP_END:
            yes = pos == w->to;
            break;
          case OP_SET:
            yes = pos < w->to && prog->sets[static_cast<size_t>(n.arg)].has(w->s[pos]) &&
                  w->reaches(pos + 1, n.next);
            break;
          case OP_BACKREF:
            yes = row[n.next] || later[static_cast<size_t>(n.next)];
            break;
          case OP_ASSERT:
            yes = regex_assertion_holds(n.arg, before, after) && row[n.next];
            break;
          default:
            yes = row[n.next] || (n.alt >= 0 && row[n.alt]);
            break;
        }
        if (yes) row[k] = 1, changed = true;
      }
    }
  }
}

// Whether the closings of group g on the way all fall in one empty last
// iteration of a group around it that had closed before, with no
// back-reference after that iteration taking g's text: giving back the
// registers saved before it leaves g unset.
bool undone_inside(const way_search *w, size_t g) {
  const std::vector<closing> &path = w->path;
  *w->budget -= static_cast<long>(path.size());
  size_t first = path.size(), last = 0;
  for (size_t k = 0; k < path.size(); k++) {
    if (path[k].group != g) continue;
    if (path[k].start != path[k].end) return false;
    first = std::min(first, k);
    last = k;
  }
  for (size_t h = 1; h < g; h++) {
    if (w->prog->last_inner[h] < g) continue;  // not around g
    size_t before = 0, after = 0;
    bool empty = false;
    for (size_t k = 0; k < path.size(); k++) {
      if (path[k].group != h) continue;
      if (k < first) before++;
      if (k > last) {
        after++;
        empty = path[k].start == path[k].end;
      }
    }
    size_t end = path.size();
    while (end > 0 && path[end - 1].group != h) end--;
    bool taken = false;
    for (size_t k = end; k < path.size(); k++) taken = taken || path[k].group == (REFERENCE | g);
    if (before && after && empty && !taken) return true;
  }
  return false;
}

// Whether the way, at the end, reports every register as asked.
bool reports(const way_search *w) {
  for (size_t r = 1; r <= w->prog->nsub; r++) {
    size_t g = w->prog->reg_map[r];
    if (w->good[r]) continue;
    if (w->want_start[r] != -1 || w->want_end[r] != -1) return false;
    if (w->any[g] && !undone_inside(w, g)) return false;
  }
  return true;
}

// Records the closing of group g with the text [a, b) on the way; false
// where the way can no longer report the registers: a register asked
// unset is lost with any non-empty text of its group, and one asked a
// text once a non-empty text ending after it has closed.
bool close_group(way_search *w, size_t g, long a, long b) {
  w->path.push_back({g, a, b});
  if (!w->any[g]) w->assign(&w->any[g], 1);
  bool ok = true;
  for (size_t r = 1; r <= w->prog->nsub; r++) {
    if (w->prog->reg_map[r] != g) continue;
    long want_a = w->want_start[r], want_b = w->want_end[r];
    bool same = a == want_a && b == want_b;
    long good = a != b ? same : w->good[r] || same;
    if (good != w->good[r]) w->assign(&w->good[r], good);
    if (same && !w->seen[r]) w->assign(&w->seen[r], 1);
    if (a != b && (want_a < 0 || b > want_b)) ok = false;
    // Asked unset, a group that closes is given back only by a group around it.
    if (want_a == -1 && want_b == -1 && !w->enclosed[g]) ok = false;
  }
  return ok;
}

// Whether a way come so far to pos can no longer report the registers: a
// text closes at its end, so once the way is past that end without it,
// it never will.
bool hopeless(const way_search *w, size_t pos) {
  for (size_t r = 1; r <= w->prog->nsub; r++)
    if (w->want_start[r] >= 0 && !w->seen[r] && static_cast<long>(pos) > w->want_end[r]) return true;
  return false;
}

// What the rest of a way depends on, right after a byte: the node, the
// position, the texts of the groups, per group whether it has closed, and
// per register whether the closings so far can report it and whether one
// had its text. For a group asked unset that has closed (emptily), what
// undone_inside asks of each group h around it: whether h closed before
// the group first did, and whether after it last did, the last time
// emptily and with no back-reference to the group since. Ways that come
// to the same state reach the same ends, so a state whose ways all failed
// is not followed again.
std::vector<long> state_key(const way_search *w, int32_t node, size_t pos) {
  size_t nsub = w->prog->nsub;
  const std::vector<closing> &path = w->path;
  std::vector<long> key{node, static_cast<long>(pos)};
  for (size_t r = 1; r <= nsub; r++) key.push_back(w->good[r] + 2 * w->seen[r]);
  for (size_t g = 1; g <= nsub; g++) {
    key.push_back(w->text_start[g]);
    key.push_back(w->text_end[g]);
    key.push_back(w->any[g]);
  }
  for (size_t r = 1; r <= nsub; r++) {
    size_t g = w->prog->reg_map[r];
    if (w->want_start[r] != -1 || w->want_end[r] != -1 || !w->any[g]) continue;
    *w->budget -= static_cast<long>(path.size());  // the scans of the path count as steps
    size_t first = path.size(), last = 0;
    for (size_t k = 0; k < path.size(); k++)
      if (path[k].group == g) first = std::min(first, k), last = k;
    for (size_t h = 1; h < g; h++) {
      if (w->prog->last_inner[h] < g) continue;
      long before = 0, after = 0, empty = 0, taken = 0;
      for (size_t k = 0; k < path.size(); k++) {
        if (path[k].group == (REFERENCE | g)) taken = 1;
        if (path[k].group != h) continue;
        if (k < first) before = 1;
        if (k > last) after = 1, empty = path[k].start == path[k].end, taken = 0;
      }
      key.push_back(before + 2 * after + (after ? 4 * empty + 8 * taken : 0));
    }
  }
  return key;
}

struct key_hash {
  size_t operator()(const std::vector<long> &key) const {
    uint64_t h = 0x9e3779b97f4a7c15u;
    for (long v : key) h = (h ^ static_cast<uint64_t>(v)) * 0xff51afd7ed558ccdu;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

}  // namespace

int regex_way_reports(const regex_program *prog, const unsigned char *s, size_t length, size_t from,
                      size_t to, const long *start, const long *end, regex_way_check *check) {
  way_search w;
  w.prog = prog;
  w.s = s;
  w.length = length;
  w.from = from;
  w.to = to;
  w.m = prog->nodes.size();
  if (prog->nsub == 0) return 1;
  if (to < from || to > length || (to - from + 1) * w.m > (size_t{1} << 22)) return -1;
  w.want_start = start;
  w.want_end = end;
  for (size_t r = 1; r <= prog->nsub; r++)
    if ((start[r] != -1 || end[r] != -1) &&
        (start[r] < static_cast<long>(from) || end[r] < start[r] || end[r] > static_cast<long>(to)))
      return 0;
  if (check->reach.empty()) fill_reach(&w, &check->reach);
  w.reach = check->reach.data();
  w.budget = &check->budget;
  w.text_start.assign(prog->nsub + 1, -1);
  w.text_end.assign(prog->nsub + 1, -1);
  w.pass_epoch.assign(w.m, 0);
  w.pass_count.assign(w.m, 0);
  w.good.assign(prog->nsub + 1, 0);
  w.seen.assign(prog->nsub + 1, 0);
  w.any.assign(prog->nsub + 1, 0);
  w.enclosed.assign(prog->nsub + 1, 0);
  for (size_t h = 1; h <= prog->nsub; h++)
    for (size_t g = h + 1; g <= prog->last_inner[h]; g++) w.enclosed[g] = 1;
  // A depth-first search: each task restores the state its parent left
  // (the undo log and the path to their heights) before it runs.
  struct task {
    int32_t node;
    size_t pos;
    long epoch;  // one per stretch between two bytes
    size_t undo, path;
  };
  std::vector<task> stack{{prog->start, from, 1, 0, 0}};
  long epochs = 1;
  const int32_t FINISHED = -2;  // a task that marks the end of the ways from a state
  std::vector<std::vector<long>> keys;
  std::unordered_set<std::vector<long>, key_hash> failed;
  while (!stack.empty()) {
    task t = stack.back();
    stack.pop_back();
    while (w.log.size() > t.undo) {
      *w.log.back().slot = w.log.back().old;
      w.log.pop_back();
    }
    w.path.resize(t.path);
    if (t.node == FINISHED) {
      failed.insert(std::move(keys[t.pos]));
      continue;
    }
    if (t.node < 0 || t.pos > to || !w.reaches(t.pos, t.node)) continue;
    if (--*w.budget < 0) return -1;
    const regex_node &n = prog->nodes[static_cast<size_t>(t.node)];
    auto consume = [&](size_t len) {
      size_t to_pos = t.pos + len;
      if (n.next < 0 || to_pos > to || !w.reaches(to_pos, n.next) || hopeless(&w, to_pos)) return;
      // The states kept are capped, for memory: beyond, ways are followed as they come.
      std::vector<long> key =
          keys.size() < (size_t{1} << 16) ? state_key(&w, n.next, to_pos) : std::vector<long>();
      if (!key.empty()) {
        if (failed.count(key)) return;
        // Once every way from there has failed, the state is known.
        stack.push_back({FINISHED, keys.size(), 0, w.log.size(), w.path.size()});
        keys.push_back(std::move(key));
      }
      stack.push_back({n.next, to_pos, ++epochs, w.log.size(), w.path.size()});
    };
    switch (n.op) {
      case OP_END:
        if (t.pos == to && reports(&w)) return 1;
        continue;
      case OP_SET:
        if (t.pos < length && prog->sets[static_cast<size_t>(n.arg)].has(s[t.pos])) consume(1);
        continue;
      case OP_BACKREF: {
        size_t r = prog->reg_map[static_cast<size_t>(n.arg)];
        long a = w.text_start[r], b = w.text_end[r];
        if (a < 0 || b < 0) continue;
        size_t len = static_cast<size_t>(b - a);
        if (length - t.pos < len) continue;
        bool same = true;
        for (size_t k = 0; k < len && same; k++) same = s[static_cast<size_t>(a) + k] == s[t.pos + k];
        if (!same) continue;
        if (len) {
          w.path.push_back({REFERENCE | r, a, b});
          consume(len);
          continue;
        }
        break;
      }
      case OP_ASSERT:
        if (!regex_assertion_holds(n.arg, regex_context_at(s, length, t.pos, false),
                                   regex_context_at(s, length, t.pos, true)))
          continue;
        break;
      default:
        break;
    }
    size_t k = static_cast<size_t>(t.node);
    long passes = w.pass_epoch[k] == t.epoch ? w.pass_count[k] : 0;
    if (passes >= 2) continue;
    w.assign(&w.pass_epoch[k], t.epoch);
    w.assign(&w.pass_count[k], passes + 1);
    size_t r = static_cast<size_t>(n.arg);
    if (n.op == OP_OPEN) {
      w.assign(&w.text_start[r], static_cast<long>(t.pos));
      w.assign(&w.text_end[r], -1);
    } else if (n.op == OP_CLOSE) {
      w.assign(&w.text_end[r], static_cast<long>(t.pos));
      if (!close_group(&w, r, w.text_start[r], static_cast<long>(t.pos)) || hopeless(&w, t.pos)) continue;
    } else if (n.op == OP_BACKREF) {
      w.path.push_back({REFERENCE | prog->reg_map[r], static_cast<long>(t.pos), static_cast<long>(t.pos)});
    }
    if (n.alt >= 0) stack.push_back({n.alt, t.pos, t.epoch, w.log.size(), w.path.size()});
    stack.push_back({n.next, t.pos, t.epoch, w.log.size(), w.path.size()});
  }
  return 0;
}
