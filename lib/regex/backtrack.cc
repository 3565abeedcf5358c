// The matcher of patterns with back-references: a depth-first search over
// the ways through the graph from one start position, in the order the
// walk of program.h prefers them, with the same register rules. A
// back-reference matches the text its group last matched on the way,
// which an empty last iteration leaves empty even where the registers
// keep an earlier one. The first search finds the longest end; the later
// ones take the first way to that end under the register rules, from the
// reference's own (copies of a `+`, the bare resume, one end node) to the
// plain walk and to any way at all. State changes go to an undo log, so
// memory stays in proportion to the length of one way: the subject times
// the pattern.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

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
  int32_t first_assert;
  long step;
  bool closing_assert;
  int32_t closing_node;
  long closing_passes;
  int32_t stale;
  long stale_version;
  int32_t byte_node;            // the first node after the last byte
  int32_t cursor, byte_cursor;  // the copies of node and byte_node (see close_copy_leads)
  bool resumed;
  bool copy_same;       // the two-way node is a copy met again (see run)
  int32_t origin;       // the two-way node it was left open at
  size_t kept_at;       // the height of the kept registers then, or SIZE_MAX
  bool soft;            // and whether a group opened drops them (see run)
  size_t taken_height;  // the back-references taken on the way then (see run)
};

// A set of search states, each a key of size numbers, kept in a hash
// table of their indices, up to limit of them.
struct state_set {
  std::vector<int32_t> keys;
  std::vector<uint32_t> slots;
  size_t size = 0, limit = 0;
  // Full, it keeps the later states in overflow, each in place of another;
  // else it adds none.
  bool overflows = false;
  std::vector<int32_t> overflow;
};

}  // namespace

// Everything in it is set again at the start of each search: it is kept
// only so that its tables need not be allocated again.
struct regex_matcher {
  regex_program *prog;
  const unsigned char *s;
  size_t length;
  size_t nregs;
  std::vector<long> state;  // registers, saved registers, pass marks, loop flags
  long *cur_start, *cur_end, *saved_start, *saved_end, *via, *looped;
  long *text_start, *text_end;  // what each group last matched
  long *passes;                 // passes of each node since the last byte
  long *saved_version;          // the version each saved register belongs to
  long *entered;                // per group under `+`: where its first iteration began
  long *first_open;             // per group under `+`: 1 where its current text began in the first iteration
  // 1: back-references to the group's text fail; 2: those at the
  // position where it opened do (see hidden_iteration); 3 + g: those
  // outside the later iteration of the `+` over group g that holds it do
  // (see hidden_inner and inner_optional); 3 + nregs + g: so too, but
  // one after the loop takes it where a first iteration has the same
  // text (see same_first).
  long *hidden;
  long *loose_loop;  // the `+` whose loose second iteration the way is in, or -1
  long *referred;    // per group: 1 once a back-reference took its current text
  // 1 once a back-reference to a group the kept registers leave unset was
  // passed since they were kept (see run).
  long *kept_unset;
  // Per group: the group whose empty iteration gave back its registers,
  // and where, or -1.
  long *given_back, *given_at;
  // Per group: the epoch of the way at which its closing node was last
  // passed after an assertion, with no byte between them, or -1.
  long *assert_closed;
  // Per group: the assertions passed since the last byte where its
  // closing node was last passed (see assertion_bit).
  long *close_asserts;
  // The assertions passed since the last byte (see assertion_bit).
  long *asserts;
  // Per group: the height of the undo log where its current text opened
  // and where it closed.
  long *open_height, *close_height;
  // The first non-empty text of a group holding an assertion that a
  // back-reference took on the way: the group (-1 for none), the heights
  // its text opened and closed at, the text, and the assertions passed
  // between its last byte and its closing node, 0 for none (see run).
  long *ref_group, *ref_open, *ref_close, *ref_start, *ref_end, *ref_asserted;
  // The run of back-references taking a later iteration's text that
  // hidden_end lets through only in whole copies (see whole_copies): the
  // back-reference node (-1 for none), where the first iteration of the
  // `+` began, the text, and 1 where the group can match empty text there.
  long *run_node, *run_from, *run_start, *run_end, *run_empty;
  // Per group under `+`: 1 where its last iteration came back to a loop
  // node (see loop_revisit); per `+` loop node: 1 once its iteration met
  // a loop node whose copy for the first iteration was passed since the
  // last byte.
  long *revisited, *loop_revisit;
  std::vector<uint8_t> group_asserts;  // per group: it holds an assertion
  // Whether a back-reference there to such a group fails where a way from
  // the last byte leads to it through no assertion (see run).
  bool assert_refs = false;
  // Whether the copies of the walk are there to follow the way over (see
  // close_copy_leads), and the working memory of that.
  bool copy_refs = false;
  std::vector<uint32_t> copy_seen;
  uint32_t copy_stamp = 0;
  std::vector<int32_t> copy_stack;
  std::vector<uint8_t> plain_seen;  // the working memory of plain_reach
  std::vector<int32_t> plain_stack;
  const uint8_t *skippable;        // per node: a back-reference that is the whole item of a `*` or `?`
  const int32_t *group_nodes;      // per group: its opening and closing node
  const uint32_t *assertion_bits;  // per node (see assertion_bit)
  // Per group: where its first iteration, begun at closes_from, can end.
  std::vector<std::vector<uint8_t>> closes;
  std::vector<long> closes_from;
  // Per group under `+`: where the way out of it, from out_from, reaches a
  // back-reference to the group (see out_reaches).
  std::vector<std::vector<uint8_t>> out_reach;
  std::vector<long> out_from;
  // Per group inside a `+` over another: where it can close in the first
  // iteration of that `+`, begun at inner_from.
  std::vector<std::vector<uint8_t>> inner_closes;
  std::vector<long> inner_from;
  // Per such group: where, on some way from the match start at
  // same_from, it opens in a first iteration of that `+`.
  std::vector<std::vector<uint8_t>> same_opens;
  std::vector<long> same_from;
  // Per group: where, from the match start at ends_from, it can close.
  std::vector<std::vector<uint8_t>> ends;
  std::vector<long> ends_from;
  std::vector<uint32_t> ends_ctx;  // and the iterations of the loops around it (see group_ends)
  // Per group under `+`: where, from the match start at later_from, a
  // later iteration of that `+` can close.
  std::vector<std::vector<uint8_t>> later;
  std::vector<long> later_from;
  // Per group inside the operand of a `+` over another: where, from the
  // start of that `+` at nested_from, a later iteration of it can close
  // the group, and the loop node of that `+` (see hidden_nested).
  std::vector<std::vector<uint8_t>> nested;
  std::vector<long> nested_from;
  std::vector<int32_t> nested_loop;
  // Per such group, for hidden_later: where the first iteration of the
  // `+`, begun at later_first_from, can close it in the iterations
  // later_first_bits of the loops inside; and where, on some way from the
  // match start at later_open_from, it opens in a first iteration of that
  // `+` in the iterations later_open_bits of those loops.
  std::vector<std::vector<uint8_t>> later_first, later_open;
  std::vector<long> later_first_from, later_first_bits, later_open_from, later_open_bits;
  // Per group under `+`: where, from the match start at own_open_from,
  // it opens in a first iteration of that `+` (see hidden_end).
  std::vector<std::vector<uint8_t>> own_open;
  std::vector<long> own_open_from;
  bool hide_ends = true;                           // hidden_end applies
  std::vector<std::vector<uint8_t>> first_closes;  // as closes, for hidden_end
  std::vector<long> first_from;
  std::vector<uint8_t> first_empty;  // and whether the group can match empty text at first_from
  long version;
  // Whether the registers found are checked against the ways (see
  // describes_way), and whether each group keeps its last text, no empty
  // iteration giving registers back.
  bool checked = true, plain = false;
  regex_way_check check;
  // 1 once the way met what can put registers together from several ways:
  // a node entered bare, a copy made after an assertion, registers given
  // back. A way without any of them reports its own registers.
  long irregular;
  std::vector<undo> log;
  std::vector<long> iteration_before;  // the working memory of give_back_iteration
  // The nodes right after each byte of the match from after_from (see
  // after_byte_nodes), and that function's working memory.
  size_t after_from;
  std::vector<int32_t> after_nodes;
  std::vector<size_t> after_index;
  std::vector<uint8_t> after_live, after_next, after_refs;
  std::vector<choice> choices;
  std::vector<long> snapshot;  // the registers kept on coming back to a node
  std::vector<long> held;      // those that hold for the ways from earlier choices (see run)
  std::vector<long> carried;   // the group starts of a way given up (see run)
  // The back-references the way took a text at, each as its node, its
  // position and the text's length; those that failed there only on a
  // hidden text; and those where a hidden text is taken all the same
  // (sorted; see regex_backtrack).
  std::vector<std::array<long, 3>> taken_refs, hidden_refs, allowed_refs;
  long snapshot_live;  // 1 while no group changed since they were kept
  // The `+` loops whose operand holds each node, innermost first:
  // within[within_index[k] .. within_index[k + 1]).
  const int32_t *within_index, *within;
  std::unordered_map<uint64_t, long> copy_via;  // pass marks of the later copies
  // The step at which each copy of a node was last passed: a byte or an
  // empty back-reference starts a step.
  std::unordered_map<uint64_t, long> step_via;
  // Per copy made after an assertion that ends a group: the passes of
  // that assertion since the last byte when the copy was last passed.
  std::unordered_map<uint64_t, long> closing_via;
  long steps_taken;
  // Per step begun by an empty back-reference: the step before it on the
  // way, and that back-reference (the entries of other steps are unused).
  std::vector<long> step_from;
  std::vector<int32_t> step_ref;
  // The first search's states right after a byte: the node, the position
  // and the texts of the groups back-references refer to. From the same
  // state the same ends are reached, so each is followed once; without
  // this, the ways of splitting a text among loops multiply.
  std::vector<size_t> referenced;  // the groups back-references refer to
  state_set first_states;
  // The later searches' states right after a byte: the node, the node
  // before it, the position and everything a way on from there depends
  // on. These searches stop at the first way to the end, so a state met
  // again leads to none; without this, a search that finds no way under
  // its rules tries every split of the text among the loops.
  state_set way_states;
  // Steps the search for registers may still take, -1 for no limit (see
  // regex_backtrack); and whether it keeps its states as the first search
  // does, by the texts back-references can take alone.
  long budget;
  bool coarse;
  size_t last_end;  // no match from the start ends later (see regex_backtrack)
  // For first_place: hashes of the subject's prefixes from hash_from (h[i]
  // of the i bytes from there), the powers of their base, and the first
  // place of each text's hash.
  size_t hash_from;
  std::vector<uint64_t> prefix_hash, hash_power;
  std::unordered_map<uint64_t, long> places;
  bool again;  // the first search goes on with the states of the last start's
};

void regex_matcher_free(regex_matcher *mt) { delete mt; }

namespace {

// Releases what a long search grew the working memory to, so that the
// program keeps only small tables between searches.
template <typename T>
void release_if_large(T *v) {
  if (v->capacity() > (size_t{1} << 16)) T().swap(*v);
}
template <typename K, typename V>
void release_if_large(std::unordered_map<K, V> *map) {
  if (map->bucket_count() > (size_t{1} << 16)) std::unordered_map<K, V>().swap(*map);
}

void trim(regex_matcher *mt) {
  // A set of states goes as a whole: its slots index its keys.
  for (state_set *set : {&mt->first_states, &mt->way_states}) {
    size_t big = size_t{1} << 16;
    if (set->keys.capacity() > big || set->slots.capacity() > big || set->overflow.capacity() > big) {
      std::vector<int32_t>().swap(set->keys);
      std::vector<uint32_t>().swap(set->slots);
      std::vector<int32_t>().swap(set->overflow);
      if (set == &mt->first_states) std::unordered_map<uint64_t, long>().swap(mt->places);
    }
  }
  release_if_large(&mt->places);
  release_if_large(&mt->prefix_hash);
  release_if_large(&mt->hash_power);
  release_if_large(&mt->log);
  release_if_large(&mt->choices);
  release_if_large(&mt->step_from);
  release_if_large(&mt->step_ref);
  release_if_large(&mt->copy_via);
  release_if_large(&mt->step_via);
  release_if_large(&mt->closing_via);
  release_if_large(&mt->check.reach);
  for (auto *tables : {&mt->closes, &mt->inner_closes, &mt->ends, &mt->later, &mt->first_closes,
                       &mt->out_reach, &mt->nested, &mt->same_opens})
    for (std::vector<uint8_t> &v : *tables) release_if_large(&v);
}

}  // namespace

namespace {

using matcher = regex_matcher;

uint64_t key_hash(const int32_t *key, size_t size) {
  uint64_t h = 0x9e3779b97f4a7c15u;
  for (size_t i = 0; i < size; i++) h = (h ^ static_cast<uint64_t>(key[i])) * 0xff51afd7ed558ccdu;
  return h ^ (h >> 29);
}

// Whether the key just appended to set->keys (set->size numbers) is new;
// a new one is kept, up to set->limit of them, and a known one dropped.
bool keep_if_new(state_set *set) {
  size_t size = set->size, count = set->keys.size() / size - 1;
  const int32_t *key = set->keys.data() + count * size;
  size_t mask = set->slots.size() - 1;
  for (size_t slot = key_hash(key, size) & mask;; slot = (slot + 1) & mask) {
    uint32_t id = set->slots[slot];
    if (id == UINT32_MAX) break;
    if (std::equal(key, key + size, set->keys.data() + id * size)) {
      set->keys.resize(count * size);
      return false;
    }
  }
  if (count >= set->limit && set->overflows) {
    // Full: the states kept stay, and the later ones go to a table of a
    // quarter as many places, one a state, a new state taking the place of
    // the one there. The states dropped are followed again when met: the
    // search takes longer, never another way.
    std::vector<int32_t> key_copy(key, key + size);
    set->keys.resize(count * size);
    size_t places = std::max<size_t>(1, set->limit / 4);
    if (set->overflow.empty()) set->overflow.assign(places * (size + 1), 0);  // a flag and a key each
    int32_t *place = set->overflow.data() + (key_hash(key_copy.data(), size) >> 7) % places * (size + 1);
    if (place[0] && std::equal(key_copy.begin(), key_copy.end(), place + 1)) return false;
    place[0] = 1;
    std::copy(key_copy.begin(), key_copy.end(), place + 1);
    return true;
  }
  if (count >= set->limit) {  // full: follow every state from now on
    set->keys.resize(count * size);
    return true;
  }
  if (2 * (count + 1) > set->slots.size()) {
    set->slots.assign(2 * set->slots.size(), UINT32_MAX);
    mask = set->slots.size() - 1;
    for (uint32_t id = 0; id < count; id++) {
      size_t slot = key_hash(set->keys.data() + id * size, size) & mask;
      while (set->slots[slot] != UINT32_MAX) slot = (slot + 1) & mask;
      set->slots[slot] = id;
    }
  }
  size_t slot = key_hash(key, size) & mask;
  while (set->slots[slot] != UINT32_MAX) slot = (slot + 1) & mask;
  set->slots[slot] = static_cast<uint32_t>(count);
  return true;
}

void clear_states(state_set *set) {
  if (!set->slots.empty() && set->keys.empty() && set->overflow.empty()) return;  // no slot in use
  set->keys.clear();
  set->overflow.clear();
  set->slots.assign(64, UINT32_MAX);  // grows as states come
}

// The first place, of those met so far, of the text s[a, a + len): one
// place stands for all equal texts. Texts are told apart by a hash of their
// bytes, and one found with the same hash is compared byte for byte: where
// that differs, the text stands for itself.
int32_t first_place(matcher *mt, long a, long len) {
  if (len == 0) return 0;
  size_t i = static_cast<size_t>(a) - mt->hash_from, j = i + static_cast<size_t>(len);
  uint64_t h = mt->prefix_hash[j] - mt->prefix_hash[i] * mt->hash_power[static_cast<size_t>(len)];
  h ^= static_cast<uint64_t>(len) * 0x9e3779b97f4a7c15u;
  auto [it, added] = mt->places.try_emplace(h, a);
  if (!added && it->second != a && memcmp(mt->s + it->second, mt->s + a, static_cast<size_t>(len)) != 0)
    return static_cast<int32_t>(a);
  return static_cast<int32_t>(it->second);
}

// Whether the state of node at pos is new to the first search. Where the
// search looks for the longest end (by_text), a closed group counts by its
// text alone, for only the bytes matter to a back-reference to it, and a
// later iteration opens it anew; a group still open counts by its start.
bool first_arrival(matcher *mt, int32_t node, size_t pos, bool by_text) {
  std::vector<int32_t> &key = mt->first_states.keys;
  // Positions fit: a subject is at most INT_MAX bytes long.
  key.push_back(node);
  key.push_back(static_cast<int32_t>(pos));
  for (size_t r : mt->referenced) {
    long a = mt->text_start[r], b = mt->text_end[r];
    if (by_text && a >= 0 && b >= a) {
      key.push_back(first_place(mt, a, b - a));
      key.push_back(static_cast<int32_t>(b - a));
    } else {
      key.push_back(static_cast<int32_t>(a));
      key.push_back(static_cast<int32_t>(b));
    }
  }
  return keep_if_new(&mt->first_states);
}

// Whether the state of a later search right after a byte is new to it:
// the node, the node before it, the position, the registers (a saved one
// only where it belongs to the current version, the only one read), the
// texts and flags of each group (with the assertions passed before it last
// closed, which a back-reference may still read), the iteration flags of the loops, the
// bare-opened group and the registers kept on coming back to a node (and
// whether after an assertion). The pass marks need no place, nor the
// marks of groups closed after an assertion: a byte starts a new epoch
// and step, and the marks of an earlier one are never asked.
bool new_way_state(matcher *mt, int32_t node, int32_t previous, size_t pos, int32_t stale, long stale_version,
                   bool kept_active, bool kept_asserted, bool kept_soft) {
  std::vector<int32_t> &key = mt->way_states.keys;
  auto put = [&](long v) { key.push_back(static_cast<int32_t>(v)); };
  put(node);
  put(previous);
  put(static_cast<long>(pos));
  put(stale);
  put(stale_version == mt->version);
  put(kept_active);
  put(kept_active && kept_asserted);
  put(kept_active && kept_soft);
  put(mt->snapshot_live);
  put(*mt->loose_loop);
  put(*mt->kept_unset);
  put(mt->irregular);
  put(*mt->ref_group);
  put(*mt->ref_asserted);
  put(*mt->run_node);
  put(*mt->run_from);
  put(*mt->run_start);
  put(*mt->run_end);
  put(*mt->run_empty);
  for (size_t r = 0; r < mt->nregs; r++) {
    bool current = mt->saved_version[r] == mt->version;
    put(mt->cur_start[r]);
    put(mt->cur_end[r]);
    put(current ? mt->saved_start[r] : -2);
    put(current ? mt->saved_end[r] : -2);
    put(mt->text_start[r]);
    put(mt->text_end[r]);
    put(mt->entered[r]);
    put(mt->first_open[r]);
    put(mt->hidden[r]);
    put(mt->referred[r]);
    put(mt->given_back[r]);
    put(mt->given_at[r]);
    put(mt->close_asserts[r]);
    put(mt->revisited[r]);
    put(kept_active ? mt->snapshot[r] : -2);
    put(kept_active ? mt->snapshot[mt->nregs + r] : -2);
  }
  for (size_t k = 0; k < mt->prog->nodes.size(); k++)
    if (mt->prog->nodes[k].op == OP_LOOP && mt->prog->nodes[k].plus_first >= 0) {
      put(mt->looped[k]);
      put(mt->loop_revisit[k]);
    }
  return keep_if_new(&mt->way_states);
}

// The reference repeats the operand of a `+` as one copy for the first
// iteration and another for the later ones, and its search tells the two
// apart when it asks whether a node was passed since the last byte. A
// node's copy has one bit per `+` loop holding it (innermost first), set
// where the way is in that loop's second iteration or later; entered from
// `from`, the first node of an operand starts the loop's first iteration
// unless it comes from the loop node itself. The nodes after an assertion
// that ends a group, passed since the last byte, are copies too (the top
// bit): the reference makes them for the context the assertion asks for,
// so coming back to a node there, as round the `*` of \(\(\)*$\)*, meets a
// node not passed yet.
const int32_t ANY_END = -2, NO_ASSERTION = -1;
// The hidden mark of a group text that back-references take only in
// whole copies (see whole_copies).
const long HIDDEN_WHOLE = -3;
// The nodes a search with hidden ends visits before it gives them up.
const size_t HIDE_ENDS_VISITS = size_t{1} << 20;

uint32_t copy_of(const matcher *mt, int32_t k, int32_t from, bool after_assertion) {
  uint32_t copy = after_assertion ? uint32_t{1} << 31 : 0;
  for (int32_t i = mt->within_index[k], bit = 0; i < mt->within_index[k + 1] && bit < 31; i++, bit++) {
    int32_t q = mt->within[i];
    bool later = mt->prog->nodes[static_cast<size_t>(q)].plus_first == k ? from == q : mt->looped[q] == 1;
    if (later) copy |= uint32_t{1} << bit;
  }
  return copy;
}

// The pass mark of a copy of node k.
long *via_of(matcher *mt, int32_t k, uint32_t copy) {
  if (!copy) return &mt->via[k];
  return &mt->copy_via[(static_cast<uint64_t>(k) << 32) | copy];
}

// Whether assertion k is followed directly by the closing node of a group
// that leads straight on to node: only there does coming back to the node
// after k keep the registers as with no assertion (see run).
bool closes_into(const regex_program *prog, int32_t k, int32_t node) {
  if (k < 0) return false;
  const regex_node &close = prog->nodes[static_cast<size_t>(prog->nodes[static_cast<size_t>(k)].next)];
  return close.op == OP_CLOSE && close.next == node;
}

// The bit of an assertion node in a set of the assertions passed since a
// byte: the assertion's place among the pattern's assertions, modulo 30,
// so that a set fits a register slot of 32 bits as of 64 and gives the
// same answers on both (exact up to 30 assertions); bit 30 is left for
// "some assertion".
constexpr uint32_t SOME_ASSERTION = uint32_t{1} << 30;
uint32_t assertion_bit(const matcher *mt, int32_t k) { return mt->assertion_bits[static_cast<size_t>(k)]; }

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

// A later iteration of a `+` over group g closing empty at pos, with no
// assertion passed since the last byte, where no registers were saved
// since before its first iteration (that one was empty too): where the
// group had closed at pos before this iteration opened it, the groups
// inside take back their registers from before it, as if it had not been
// taken. False where it had not, or where the group holds a back-reference.
bool give_back_iteration(matcher *mt, size_t g, size_t pos) {
  size_t last = mt->prog->last_inner[g], nregs = mt->nregs;
  // An operand with a back-reference inside keeps what it set: an empty
  // back-reference there is a step of its own.
  for (int32_t k = mt->group_nodes[2 * g]; k < mt->group_nodes[2 * g + 1]; k++)
    if (mt->prog->nodes[static_cast<size_t>(k)].op == OP_BACKREF) return false;
  size_t height = static_cast<size_t>(mt->open_height[g]);
  std::vector<long> &before = mt->iteration_before;
  before.assign(2 * nregs, -3);
  for (size_t i = height; i < mt->log.size(); i++) {
    const undo &u = mt->log[i];
    if (u.slot < mt->cur_start || u.slot >= mt->cur_start + 2 * nregs) continue;
    size_t k = static_cast<size_t>(u.slot - mt->cur_start);
    if (before[k] == -3) before[k] = u.old;
  }
  for (size_t k = 0; k < 2 * nregs; k++)
    if (before[k] == -3) before[k] = mt->cur_start[k];
  if (before[g] != static_cast<long>(pos) || before[nregs + g] != static_cast<long>(pos)) return false;
  for (size_t r = g; r <= last; r++) {
    long a = before[r], b = before[nregs + r];
    if (a == mt->cur_start[r] && b == mt->cur_end[r]) continue;
    assign(mt, &mt->cur_start[r], a);
    assign(mt, &mt->cur_end[r], b);
    assign(mt, &mt->referred[r], -1);
    assign(mt, &mt->given_back[r], static_cast<long>(g));
    assign(mt, &mt->irregular, 1);
    assign(mt, &mt->given_at[r], static_cast<long>(pos));
  }
  return true;
}

// Whether every group register is unset or a span inside [from, to].
bool well_formed(const long *start, const long *end, size_t nregs, long from, long to) {
  for (size_t r = 1; r < nregs; r++)
    if ((start[r] != -1 || end[r] != -1) && (start[r] < from || end[r] < start[r] || end[r] > to))
      return false;
  return true;
}

// Whether a group has started and not ended in the registers.
bool half_open(const matcher *mt) {
  for (size_t r = 1; r < mt->nregs; r++)
    if (mt->cur_start[r] >= 0 && mt->cur_end[r] < 0) return true;
  return false;
}

// Whether node k is a loop whose operand holds every empty back-reference
// that began a step after step `since`, up to step `step`: coming back
// to the loop from such an iteration is coming back all the same.
bool around_steps(const matcher *mt, int32_t k, long step, long since) {
  const regex_node &n = mt->prog->nodes[static_cast<size_t>(k)];
  if (n.op != OP_LOOP) return false;
  int32_t lo = n.plus_first >= 0 ? n.plus_first : n.next;
  for (long s = step; s > since; s = mt->step_from[static_cast<size_t>(s)]) {
    int32_t r = mt->step_ref[static_cast<size_t>(s)];
    if (r < lo || r >= k) return false;
  }
  return true;
}

// Whether registers kept at node k hold for the ways from a choice left
// open at node `origin` (see run): k itself, or, for a loop, a node of its
// operand.
bool held_over(const regex_program *prog, int32_t k, int32_t origin) {
  if (origin == k) return true;
  const regex_node &n = prog->nodes[static_cast<size_t>(k)];
  if (n.op != OP_LOOP) return false;
  int32_t lo = n.plus_first >= 0 ? n.plus_first : n.next;
  return origin >= lo && origin < k;
}

// Whether node k is reached from node `from` along epsilon edges,
// passing no assertion unless `through_asserts`.
bool epsilon_reach(matcher *mt, int32_t from, int32_t k, bool through_asserts) {
  const std::vector<regex_node> &nodes = mt->prog->nodes;
  mt->plain_seen.assign(nodes.size(), 0);
  mt->plain_stack.assign(1, from);
  while (!mt->plain_stack.empty()) {
    int32_t v = mt->plain_stack.back();
    mt->plain_stack.pop_back();
    if (v < 0 || mt->plain_seen[static_cast<size_t>(v)]) continue;
    if (v == k) return true;
    mt->plain_seen[static_cast<size_t>(v)] = 1;
    const regex_node &n = nodes[static_cast<size_t>(v)];
    if ((n.op == OP_ASSERT && !through_asserts) || n.op == OP_SET || n.op == OP_BACKREF || n.op == OP_END)
      continue;
    mt->plain_stack.push_back(n.alt);
    mt->plain_stack.push_back(n.next);
  }
  return false;
}

bool plain_reach(matcher *mt, int32_t from, int32_t k) { return epsilon_reach(mt, from, k, false); }

// Whether the group that assertion node k ends is the whole item of a
// `*` or `?`.
bool repeated_close(const regex_program *prog, int32_t k) {
  const regex_node &close = prog->nodes[static_cast<size_t>(prog->nodes[static_cast<size_t>(k)].next)];
  return close.opt;
}

// One step of the searches below, which go position by position, from
// node n at pos: a byte it takes leads to consumed(); a back-reference,
// which may take any text, to any() and, taking none, to push(n.next);
// an epsilon node to push() of its successors.
template <typename Consumed, typename Any, typename Push>
void step_node(const matcher *mt, const regex_node &n, size_t pos, regex_context before, regex_context after,
               Consumed consumed, Any any, Push push) {
  switch (n.op) {
    case OP_SET:
      if (pos < mt->length && mt->prog->sets[static_cast<size_t>(n.arg)].has(mt->s[pos])) consumed();
      break;
    case OP_BACKREF:
      any();
      push(n.next);
      break;
    case OP_ASSERT:
      if (regex_assertion_holds(n.arg, before, after)) push(n.next);
      break;
    case OP_END:
      break;
    default:
      push(n.alt);
      push(n.next);
      break;
  }
}

// The most nodes after_byte_nodes keeps for a match; past them it finds
// none, and only the way's own node after the last byte counts.
const size_t AFTER_NODES_LIMIT = size_t{1} << 22;

// The nodes that the bytes from the match start at `from` can lead to
// right after the byte before pos, other than through a back-reference:
// the successors of the sets that take that byte on some way from the
// start, a back-reference taking any text. Built position by position once
// per match, as far as asked: after_index[p - from] is where the list of
// position p starts in after_nodes.
void after_byte_nodes(matcher *mt, size_t from, size_t pos, const int32_t **list, size_t *count) {
  const regex_program *prog = mt->prog;
  const std::vector<regex_node> &nodes = prog->nodes;
  size_t m = nodes.size();
  std::vector<uint8_t> &live = mt->after_live, &next_live = mt->after_next, &refs = mt->after_refs;
  if (mt->after_from != from) {
    mt->after_from = from;
    mt->after_nodes.clear();
    mt->after_index.assign(1, 0);  // none at the start
    live.assign(m, 0);
    refs.assign(m, 0);
    live[static_cast<size_t>(prog->start)] = 1;
  }
  for (size_t p = from + mt->after_index.size() - 1; p < pos; p++) {
    if (mt->after_nodes.size() > AFTER_NODES_LIMIT) {  // too long a match: none
      *list = nullptr;
      *count = 0;
      return;
    }
    // The epsilon closure at p, where the assertions hold there.
    regex_context before = regex_context_at(mt->s, mt->length, p, false);
    regex_context after = regex_context_at(mt->s, mt->length, p, true);
    std::vector<int32_t> &stack = mt->plain_stack;
    stack.clear();
    for (size_t k = 0; k < m; k++)
      if (live[k] || refs[k]) stack.push_back(static_cast<int32_t>(k));
    std::vector<uint8_t> &seen = mt->plain_seen;
    seen.assign(m, 0);
    next_live.assign(m, 0);
    while (!stack.empty()) {
      int32_t v = stack.back();
      stack.pop_back();
      if (v < 0 || seen[static_cast<size_t>(v)]) continue;
      seen[static_cast<size_t>(v)] = 1;
      const regex_node &n = nodes[static_cast<size_t>(v)];
      step_node(
          mt, n, p, before, after,
          [&] {
            if (next_live[static_cast<size_t>(n.next)]) return;
            next_live[static_cast<size_t>(n.next)] = 1;
            mt->after_nodes.push_back(n.next);
          },
          [&] { refs[static_cast<size_t>(n.next)] = 1; },  // any text from here on
          [&](int32_t to) { stack.push_back(to); });
    }
    live.swap(next_live);
    mt->after_index.push_back(mt->after_nodes.size());
  }
  size_t i = pos - from;
  *list = mt->after_nodes.data() + mt->after_index[i - 1];
  *count = mt->after_index[i] - mt->after_index[i - 1];
}

// Whether node k is reached, along epsilon edges that pass no
// assertion, from byte_node or from another node right after the byte
// before pos (see after_byte_nodes).
bool plain_reach_after(matcher *mt, int32_t byte_node, size_t from, size_t pos, int32_t k) {
  if (plain_reach(mt, byte_node, k)) return true;
  if (pos == from) return false;
  const int32_t *after;
  size_t count;
  after_byte_nodes(mt, from, pos, &after, &count);
  for (size_t i = 0; i < count; i++)
    if (after[i] != byte_node && plain_reach(mt, after[i], k)) return true;
  return false;
}

// The copy of the walk that stands for node k right after a byte (or at
// the match start), under the iteration flags of the `+` loops.
int32_t byte_copy(const matcher *mt, int32_t k) {
  const regex_work &w = mt->prog->work;
  uint64_t ctx = 0;
  for (size_t i = 0; i < w.plus_loops.size(); i++)
    if (mt->looped[w.plus_loops[i]] == 1) ctx |= uint64_t{1} << i;
  return regex_copy_image(w, k, ctx);
}

// Whether a back-reference at the copy `to`, at pos, may take the text of
// a group whose closing node is close and whose text ended at pos. The
// reference looks for the group's end among the nodes its search reached
// there only at the first copy of the closing node: the lowest-numbered
// one that the epsilon paths from the copy `from` after the last byte
// reach through copies whose conditions on the byte before hold (those on
// the byte after are asked only on the way on). The back-reference takes
// the text only if that copy leads to it through copies whose conditions
// all hold. So in \(\|^\($\|\)\2\)a on a, the copy of the second
// group's end after ^ and $ comes first and fails: the \2 after the empty
// branch fails too, and the first branch is taken.
bool close_copy_leads(matcher *mt, int32_t close, size_t pos, int32_t from, int32_t to) {
  const regex_work &w = mt->prog->work;
  const std::vector<regex_node> &nodes = mt->prog->nodes;
  regex_context before = regex_context_at(mt->s, mt->length, pos, false);
  regex_context after = regex_context_at(mt->s, mt->length, pos, true);
  const uint8_t before_only = C_BEFORE_WORD | C_BEFORE_OTHER | C_BEFORE_LINE | C_BEFORE_EDGE;
  if (mt->copy_seen.size() < w.copy_base.size()) mt->copy_seen.resize(w.copy_base.size(), 0);
  int32_t first = -1;
  for (int pass = 0; pass < 2; pass++) {
    if (++mt->copy_stamp == 0) {
      std::fill(mt->copy_seen.begin(), mt->copy_seen.end(), 0);
      mt->copy_stamp = 1;
    }
    mt->copy_stack.assign(1, pass ? first : from);
    while (!mt->copy_stack.empty()) {
      int32_t k = mt->copy_stack.back();
      mt->copy_stack.pop_back();
      if (k < 0 || mt->copy_seen[static_cast<size_t>(k)] == mt->copy_stamp) continue;
      mt->copy_seen[static_cast<size_t>(k)] = mt->copy_stamp;
      uint8_t conditions = w.copy_conditions[static_cast<size_t>(k)];
      if (!regex_conditions_hold(pass ? conditions : static_cast<uint8_t>(conditions & before_only), before,
                                 after))
        continue;
      int32_t base = w.copy_base[static_cast<size_t>(k)];
      if (pass && k == to) return true;
      if (!pass && base == close && (first < 0 || k < first)) first = k;
      regex_op op = nodes[static_cast<size_t>(base)].op;
      if (op == OP_SET || op == OP_END) continue;  // an empty back-reference leads on
      mt->copy_stack.push_back(w.copy_alt[static_cast<size_t>(k)]);
      mt->copy_stack.push_back(w.copy_next[static_cast<size_t>(k)]);
    }
    if (first < 0) return true;  // not met: the way there is not followed
  }
  return false;
}

// The copy of the end node the reference's walk ends at, at pos: the
// lowest-numbered one that the epsilon paths from the copy `from` after
// the last byte reach through copies whose conditions all hold, empty
// back-references leading on; -1 for none.
int32_t end_copy_at(matcher *mt, size_t pos, int32_t from) {
  const regex_work &w = mt->prog->work;
  const std::vector<regex_node> &nodes = mt->prog->nodes;
  regex_context before = regex_context_at(mt->s, mt->length, pos, false);
  regex_context after = regex_context_at(mt->s, mt->length, pos, true);
  if (mt->copy_seen.size() < w.copy_base.size()) mt->copy_seen.resize(w.copy_base.size(), 0);
  if (++mt->copy_stamp == 0) {
    std::fill(mt->copy_seen.begin(), mt->copy_seen.end(), 0);
    mt->copy_stamp = 1;
  }
  int32_t found = -1;
  mt->copy_stack.assign(1, from);
  while (!mt->copy_stack.empty()) {
    int32_t k = mt->copy_stack.back();
    mt->copy_stack.pop_back();
    if (k < 0 || mt->copy_seen[static_cast<size_t>(k)] == mt->copy_stamp) continue;
    mt->copy_seen[static_cast<size_t>(k)] = mt->copy_stamp;
    if (!regex_conditions_hold(w.copy_conditions[static_cast<size_t>(k)], before, after)) continue;
    regex_op op = nodes[static_cast<size_t>(w.copy_base[static_cast<size_t>(k)])].op;
    if (op == OP_END && (found < 0 || k < found)) found = k;
    if (op == OP_SET || op == OP_END) continue;
    mt->copy_stack.push_back(w.copy_alt[static_cast<size_t>(k)]);
    mt->copy_stack.push_back(w.copy_next[static_cast<size_t>(k)]);
  }
  return found;
}

// What a search follows: every way, with a node passed at most twice
// between two bytes; the walk of program.h; or the walk over the copies
// the reference makes of the operand of a `+`, where coming back to a node
// with a group open gives up the way and takes the last choice left open
// without the register effect of the node it resumes at.
enum way_rules { EVERY_WAY, WALK, WALK_COPIES };

// The assertion nodes in the order the reference makes its copies of the
// end for them: the order a depth-first search over the epsilon edges
// meets them, started at each node in turn and going no further than an
// assertion, a byte or a back-reference.
std::vector<int32_t> &assertion_order(regex_program *prog) {
  std::vector<int32_t> &order = prog->work.assertion_order;
  size_t m = prog->nodes.size();
  if (!order.empty() || !prog->assertions) return order;
  std::vector<uint8_t> seen(m);
  std::vector<int32_t> stack;
  for (size_t k = 0; k < m; k++) {
    stack.push_back(static_cast<int32_t>(k));
    regex_visit_graph(prog->nodes, &stack, &seen, [&](int32_t v, const regex_node &n) {
      if (n.op == OP_ASSERT) order.push_back(v);
      return n.op != OP_ASSERT && n.op != OP_SET && n.op != OP_BACKREF && n.op != OP_END;
    });
  }
  return order;
}

// Whether back-reference node n refers to a group that only matches
// empty text: one with no byte and no back-reference inside.
bool empty_only(const matcher *mt, const regex_node &n) {
  size_t r = mt->prog->reg_map[static_cast<size_t>(n.arg)];
  for (int32_t k = mt->group_nodes[2 * r]; k >= 0 && k <= mt->group_nodes[2 * r + 1]; k++) {
    regex_op op = mt->prog->nodes[static_cast<size_t>(k)].op;
    if (op == OP_SET || op == OP_BACKREF) return false;
  }
  return mt->group_nodes[2 * r] >= 0;
}

// Marks in out[i - p0] whether node mark (the closing node of group g or
// one inside it) can be reached at i, for i from p0 to last, on the ways
// of g opened at p0: a search of the nodes between its opening and its
// closing node, a back-reference counting as any text.
void operand_closes(matcher *mt, size_t g, int32_t mark, size_t p0, size_t last, std::vector<uint8_t> *out,
                    bool empty_refs = false) {
  const std::vector<regex_node> &nodes = mt->prog->nodes;
  int32_t open = mt->group_nodes[2 * g], close = mt->group_nodes[2 * g + 1];
  size_t span = static_cast<size_t>(close - open) + 1;
  out->assign(last - p0 + 1, 0);
  std::vector<uint8_t> here(span), next(span), any(span), seen(span);  // any: active from now on
  std::vector<int32_t> stack;
  here[0] = 1;
  for (size_t pos = p0;; pos++) {
    regex_context before = regex_context_at(mt->s, mt->length, pos, false);
    regex_context after = regex_context_at(mt->s, mt->length, pos, true);
    std::fill(seen.begin(), seen.end(), 0);
    for (size_t k = 0; k < span; k++)
      if (here[k] || any[k]) stack.push_back(open + static_cast<int32_t>(k));
    std::fill(next.begin(), next.end(), 0);
    while (!stack.empty()) {
      int32_t k = stack.back();
      stack.pop_back();
      if (k < open || k > close || seen[static_cast<size_t>(k - open)]) continue;
      seen[static_cast<size_t>(k - open)] = 1;
      const regex_node &n = nodes[static_cast<size_t>(k)];
      if (k == mark) (*out)[pos - p0] = 1;
      if (k == close) continue;
      switch (n.op) {
        case OP_SET:
          if (pos < mt->length && mt->prog->sets[static_cast<size_t>(n.arg)].has(mt->s[pos]) &&
              n.next >= open && n.next <= close)
            next[static_cast<size_t>(n.next - open)] = 1;
          break;
        case OP_BACKREF:
          if (n.next >= open && n.next <= close && !(empty_refs && empty_only(mt, n)))
            any[static_cast<size_t>(n.next - open)] = 1;
          stack.push_back(n.next);
          break;
        case OP_ASSERT:
          if (regex_assertion_holds(n.arg, before, after)) stack.push_back(n.next);
          break;
        default:
          stack.push_back(n.alt);
          stack.push_back(n.next);
          break;
      }
    }
    if (pos == last) break;
    here.swap(next);
  }
}

// The `+` loops whose operand holds group g, other than one over g
// itself, innermost first, at most four: the iterations of these tell
// apart the copies of g's nodes that group_ends follows.
std::vector<int32_t> outer_loops(const matcher *mt, size_t g) {
  std::vector<int32_t> loops;
  int32_t close = mt->group_nodes[2 * g + 1];
  int32_t own = mt->prog->nodes[static_cast<size_t>(mt->group_nodes[2 * g])].plus;
  for (int32_t i = mt->within_index[close]; i < mt->within_index[close + 1] && loops.size() < 4; i++)
    if (mt->within[i] != own) loops.push_back(mt->within[i]);
  return loops;
}

// The bits of the loops (bit i: loops[i] in a later iteration) on the
// way from node k to its successor to: the first node of a loop's
// operand begins a later iteration only entered from the loop itself.
uint32_t loops_after(const matcher *mt, const std::vector<int32_t> &loops, uint32_t ctx, int32_t k,
                     int32_t to) {
  for (size_t i = 0; i < loops.size(); i++)
    if (mt->prog->nodes[static_cast<size_t>(loops[i])].plus_first == to)
      ctx = k == loops[i] ? ctx | (uint32_t{1} << i) : ctx & ~(uint32_t{1} << i);
  return ctx;
}

// Marks in out[i - from] whether, on some way from the match start at
// from, group g closes at i after opening before i: a search of the whole
// graph where a way inside g remembers whether g opened at this position.
// Only closes in the iterations ctx of the `+` loops around g count
// (see outer_loops): the reference tells those copies apart.
void group_ends(matcher *mt, size_t g, size_t from, size_t last, uint32_t ctx, std::vector<uint8_t> *out) {
  const std::vector<regex_node> &nodes = mt->prog->nodes;
  size_t m = nodes.size();
  int32_t open = mt->group_nodes[2 * g], close = mt->group_nodes[2 * g + 1];
  std::vector<int32_t> loops = outer_loops(mt, g);
  size_t copies = size_t{1} << loops.size(), states = m * copies;
  out->assign(last - from + 1, 0);
  // States: (node * copies + the bits of the loops) * 2, + 1 where g
  // opened at this position.
  std::vector<uint8_t> here(states), next(states), any(states), seen(2 * states);
  std::vector<int32_t> stack;
  here[static_cast<size_t>(mt->prog->start) * copies] = 1;
  for (size_t pos = from;; pos++) {
    regex_context before = regex_context_at(mt->s, mt->length, pos, false);
    regex_context after = regex_context_at(mt->s, mt->length, pos, true);
    std::fill(seen.begin(), seen.end(), 0);
    std::fill(next.begin(), next.end(), 0);
    for (size_t e = 0; e < states; e++)
      if (here[e] || any[e]) stack.push_back(static_cast<int32_t>(2 * e));
    while (!stack.empty()) {
      int32_t e = stack.back();
      stack.pop_back();
      if (e < 0 || seen[static_cast<size_t>(e)]) continue;
      seen[static_cast<size_t>(e)] = 1;
      int32_t fresh = e & 1, k = static_cast<int32_t>(static_cast<size_t>(e >> 1) / copies);
      uint32_t bits = static_cast<uint32_t>(static_cast<size_t>(e >> 1) % copies);
      const regex_node &n = nodes[static_cast<size_t>(k)];
      if (k == close) {
        if (!fresh && bits == ctx) (*out)[pos - from] = 1;
        fresh = 0;
      }
      if (k == open) fresh = 1;
      auto state = [&](int32_t to) {
        return static_cast<size_t>(to) * copies + loops_after(mt, loops, bits, k, to);
      };
      auto push = [&](int32_t to) {
        if (to >= 0) stack.push_back(static_cast<int32_t>(2 * state(to)) + fresh);
      };
      step_node(
          mt, n, pos, before, after, [&] { next[state(n.next)] = 1; }, [&] { any[state(n.next)] = 1; }, push);
    }
    if (pos == last) break;
    here.swap(next);
  }
}

// Marks in out[i - p0] whether, in the `+` over group g whose first
// iteration opens at p0, a later iteration (entered from its loop node
// after a non-empty one) closes at i after opening before i: a search of
// the nodes of that `+` alone, a back-reference counting as any text.
// With mark, whether that iteration reaches node mark (the closing node
// of a group inside g) at i.
void later_ends(matcher *mt, size_t g, size_t p0, size_t last, std::vector<uint8_t> *out, int32_t mark = -1) {
  const std::vector<regex_node> &nodes = mt->prog->nodes;
  size_t m = nodes.size();
  int32_t open = mt->group_nodes[2 * g], close = mt->group_nodes[2 * g + 1];
  int32_t q = nodes[static_cast<size_t>(open)].plus;
  out->assign(last - p0 + 1, 0);
  // States: node * 8, + 1 where g opened at this position, + 2 in a later
  // iteration, + 4 where the last iteration of g was not empty (a later
  // one after an empty first does not count).
  std::vector<uint8_t> here(4 * m), next(4 * m), any(4 * m), seen(8 * m);
  std::vector<int32_t> stack;
  here[4 * static_cast<size_t>(open)] = 1;
  for (size_t pos = p0;; pos++) {
    regex_context before = regex_context_at(mt->s, mt->length, pos, false);
    regex_context after = regex_context_at(mt->s, mt->length, pos, true);
    std::fill(seen.begin(), seen.end(), 0);
    std::fill(next.begin(), next.end(), 0);
    for (size_t e = 0; e < 4 * m; e++)
      if (here[e] || any[e]) stack.push_back(static_cast<int32_t>(2 * e));
    while (!stack.empty()) {
      int32_t e = stack.back();
      stack.pop_back();
      int32_t k = e >> 3, fresh = e & 1, later = (e >> 1) & 1, full = (e >> 2) & 1;
      if (k < open || k > q || seen[static_cast<size_t>(e)]) continue;
      seen[static_cast<size_t>(e)] = 1;
      const regex_node &n = nodes[static_cast<size_t>(k)];
      if (k == mark && later) (*out)[pos - p0] = 1;
      if (k == close) {
        if (mark < 0 && !fresh && later) (*out)[pos - p0] = 1;
        full = !fresh;
        fresh = 0;
      }
      if (k == open) fresh = 1;
      auto push = [&](int32_t to) {
        if (to < 0) return;
        int32_t l = to == open ? k == q && full : later;
        stack.push_back(8 * to + 4 * full + 2 * l + fresh);
      };
      size_t moved =
          4 * static_cast<size_t>(n.next) + 2 * static_cast<size_t>(full) + static_cast<size_t>(later);
      step_node(
          mt, n, pos, before, after, [&] { next[moved] = 1; },
          [&] {
            if (!empty_only(mt, n)) any[moved] = 1;
          },
          push);
    }
    if (pos == last) break;
    here.swap(next);
  }
}

void loop_reach(matcher *mt, const std::vector<int32_t> &loops, int32_t start, int32_t lo, int32_t hi,
                size_t p, size_t last, int32_t mark, uint32_t want, std::vector<uint8_t> *out);

// Whether the text of group g, the operand of a `+`, that closes at pos
// after opening before it is hidden from back-references: where, in the
// `+` begun at the start of its first iteration, both the first iteration
// and a later one can close at pos. The reference looks for the text a
// back-reference takes through the closing node at pos, and its one set
// of states per position there holds the closing nodes of both copies of
// the operand, which it does not tell apart, unless a first iteration on
// some way from the match start has the same text. (Its search for the
// match end hides these texts too, and misses matches so; that end is not
// followed here, only the registers of the real one.)
long hidden_end(matcher *mt, size_t g, size_t from, size_t pos, size_t last, bool later) {
  if (pos > last) return 0;
  // With a back-reference inside, the searches below, where it takes any
  // text, would find ends that no way has: the rule is left out there.
  for (int32_t k = mt->group_nodes[2 * g]; k < mt->group_nodes[2 * g + 1]; k++) {
    const regex_node &n = mt->prog->nodes[static_cast<size_t>(k)];
    if (n.op == OP_BACKREF && !empty_only(mt, n)) return 0;
  }
  if (later) {
    // A later iteration that begins where the first one did (after an
    // empty one) is not hidden so.
    long p0 = mt->entered[g];
    if (p0 < 0 || mt->text_start[g] <= p0 || static_cast<size_t>(p0) >= pos) return 0;
    if (mt->first_from[g] != p0) {
      operand_closes(mt, g, mt->group_nodes[2 * g + 1], static_cast<size_t>(p0), last, &mt->first_closes[g],
                     true);
      mt->first_from[g] = p0;
      mt->first_empty[g] = mt->first_closes[g][0];
    }
    if (!mt->first_closes[g][pos - static_cast<size_t>(p0)]) return 0;
    // Unless a first iteration on some way from the match start has the
    // same text.
    if (mt->own_open_from[g] != static_cast<long>(from)) {
      std::vector<int32_t> own{mt->prog->nodes[static_cast<size_t>(mt->group_nodes[2 * g])].plus};
      loop_reach(mt, own, mt->prog->start, 0, static_cast<int32_t>(mt->prog->nodes.size()) - 1, from, last,
                 mt->group_nodes[2 * g], 0, &mt->own_open[g]);
      mt->own_open_from[g] = static_cast<long>(from);
    }
    if (mt->text_start[g] >= static_cast<long>(from) &&
        mt->own_open[g][static_cast<size_t>(mt->text_start[g]) - from])
      return 0;
    // But the first iteration's own ends there let it through where the
    // back-references after it end right (see whole_copies).
    long len = static_cast<long>(pos) - mt->text_start[g], before = mt->text_start[g] - p0;
    if (!mt->first_empty[g]) {
      if (before % len != 0) return 1;
      for (long i = p0; i < mt->text_start[g]; i += len)
        if (memcmp(mt->s + i, mt->s + mt->text_start[g], static_cast<size_t>(len)) != 0) return 1;
    }
    return HIDDEN_WHOLE;
  }
  long p0 = mt->entered[g];
  if (p0 < 0 || static_cast<size_t>(p0) >= pos) return 0;
  if (mt->later_from[g] != p0) {
    later_ends(mt, g, static_cast<size_t>(p0), last, &mt->later[g]);
    mt->later_from[g] = p0;
    // A first iteration is hidden so only where the group cannot match
    // empty text where it began: then no later end counts.
    std::vector<uint8_t> empty;
    operand_closes(mt, g, mt->group_nodes[2 * g + 1], static_cast<size_t>(p0), static_cast<size_t>(p0),
                   &empty, true);
    if (empty[0]) std::fill(mt->later[g].begin(), mt->later[g].end(), 0);
  }
  return mt->later[g][pos - static_cast<size_t>(p0)] != 0 ? 1 : 0;
}

// Whether group g can match empty text where the first iteration of the
// `+` over it began.
bool empty_at_entry(matcher *mt, size_t g) {
  long p0 = mt->entered[g];
  if (mt->first_from[g] == p0) return mt->first_empty[g] != 0;
  if (mt->closes_from[g] == p0) return mt->closes[g][0] != 0;
  std::vector<uint8_t> empty;
  operand_closes(mt, g, mt->group_nodes[2 * g + 1], static_cast<size_t>(p0), static_cast<size_t>(p0), &empty,
                 true);
  return empty[0] != 0;
}

// Whether a run of back-references that took the later iteration's text
// hidden_end lets through ends right at pos. The reference's one set of
// states per position does not tell a later iteration's end from the
// first iteration's: it finds that end only where a way through the
// first iteration alone ends there too, the text from where the `+`
// began repeated by the back-references. Where the group cannot match
// empty text where the `+` began, the texts before the one taken are
// copies of it, and both the text before it and the text up to its end
// must so repeat to pos (\(a+\)+\1+ on eight a's takes (2,4): the
// first iteration's (0,2) and (0,4) both repeat to 8); where it can, the
// text before it must repeat to pos and the text up to its end fit there
// twice (\(a*\)+\1+ on nine a's takes (3,4)).
bool whole_copies(const matcher *mt, size_t pos) {
  long p0 = *mt->run_from, before = *mt->run_start - p0, upto = *mt->run_end - p0;
  long span = static_cast<long>(pos) - p0;
  if (before <= 0 || span % before != 0) return false;
  for (long i = p0 + before; i < static_cast<long>(pos); i += before)
    if (memcmp(mt->s + p0, mt->s + i, static_cast<size_t>(before)) != 0) return false;
  if (*mt->run_empty) return 2 * upto <= span;
  return span % upto == 0;
}

// Whether group h is nested directly in group g, with nothing but opening
// nodes before it and closing nodes (or the `?` over it) after it: the two
// share their texts where h is set, and what hides g's text there decides
// h's too.
bool directly_nested(const matcher *mt, size_t g, size_t h) {
  const std::vector<regex_node> &nodes = mt->prog->nodes;
  int32_t g_open = mt->group_nodes[2 * g], h_open = mt->group_nodes[2 * h];
  int32_t h_close = mt->group_nodes[2 * h + 1], g_close = mt->group_nodes[2 * g + 1];
  if (h_open <= g_open || h_close >= g_close) return false;
  for (int32_t k = g_open + 1; k < h_open; k++)
    if (nodes[static_cast<size_t>(k)].op != OP_OPEN) return false;
  for (int32_t k = h_close + 1; k < g_close; k++)
    if (nodes[static_cast<size_t>(k)].op != OP_CLOSE && nodes[static_cast<size_t>(k)].op != OP_BRANCH)
      return false;
  return true;
}

// Whether the text of group h, inside the operand of a `+` over another
// group g and in the first iteration of that `+`, closing at pos after
// opening before it, is hidden from back-references: where, in that `+`
// from the start of its first iteration, a later iteration (after a
// non-empty one) can close h at pos too. As for the whole operand (see
// hidden_end), the reference's one set of states per position holds the
// closing node of h in both iterations and does not tell them apart.
bool hidden_nested(matcher *mt, size_t h, size_t pos, size_t last) {
  if (pos > last) return false;
  int32_t close = mt->group_nodes[2 * h + 1];
  for (int32_t i = mt->within_index[close]; i < mt->within_index[close + 1]; i++) {
    int32_t q = mt->within[i];
    if (mt->looped[q] == 1) continue;
    const regex_node &first =
        mt->prog->nodes[static_cast<size_t>(mt->prog->nodes[static_cast<size_t>(q)].plus_first)];
    if (first.op != OP_OPEN || first.plus != q || static_cast<size_t>(first.arg) == h) continue;
    size_t g = static_cast<size_t>(first.arg);
    if (directly_nested(mt, g, h)) continue;
    long p0 = mt->entered[g];
    if (p0 < 0 || static_cast<size_t>(p0) >= pos) continue;
    bool refs = false;
    for (int32_t k = mt->group_nodes[2 * g]; k < mt->group_nodes[2 * g + 1] && !refs; k++) {
      const regex_node &n = mt->prog->nodes[static_cast<size_t>(k)];
      refs = n.op == OP_BACKREF && !empty_only(mt, n);
    }
    if (refs) continue;
    if (mt->nested_from[h] != p0 || mt->nested_loop[h] != q) {
      later_ends(mt, g, static_cast<size_t>(p0), last, &mt->nested[h], close);
      mt->nested_from[h] = p0;
      mt->nested_loop[h] = q;
    }
    if (mt->nested[h][pos - static_cast<size_t>(p0)]) return true;
  }
  return false;
}

// Marks in out[i - p] whether node mark is reached at i with the bits
// want of the `+` loops in loops (bit j: loops[j] in a later iteration),
// on the ways from node start at p through the nodes lo to hi, a
// back-reference counting as any text.
void loop_reach(matcher *mt, const std::vector<int32_t> &loops, int32_t start, int32_t lo, int32_t hi,
                size_t p, size_t last, int32_t mark, uint32_t want, std::vector<uint8_t> *out) {
  const std::vector<regex_node> &nodes = mt->prog->nodes;
  size_t copies = size_t{1} << loops.size(), span = static_cast<size_t>(hi - lo) + 1, states = span * copies;
  out->assign(last - p + 1, 0);
  std::vector<uint8_t> here(states), next(states), any(states), seen(states);
  std::vector<int32_t> stack;
  here[static_cast<size_t>(start - lo) * copies] = 1;
  for (size_t pos = p;; pos++) {
    regex_context before = regex_context_at(mt->s, mt->length, pos, false);
    regex_context after = regex_context_at(mt->s, mt->length, pos, true);
    std::fill(seen.begin(), seen.end(), 0);
    std::fill(next.begin(), next.end(), 0);
    for (size_t e = 0; e < states; e++)
      if (here[e] || any[e]) stack.push_back(static_cast<int32_t>(e));
    while (!stack.empty()) {
      int32_t e = stack.back();
      stack.pop_back();
      if (e < 0 || seen[static_cast<size_t>(e)]) continue;
      seen[static_cast<size_t>(e)] = 1;
      int32_t k = lo + static_cast<int32_t>(static_cast<size_t>(e) / copies);
      uint32_t bits = static_cast<uint32_t>(static_cast<size_t>(e) % copies);
      const regex_node &n = nodes[static_cast<size_t>(k)];
      if (k == mark && bits == want) (*out)[pos - p] = 1;
      auto state = [&](int32_t to) -> int32_t {
        if (to < lo || to > hi) return -1;
        return static_cast<int32_t>(static_cast<size_t>(to - lo) * copies +
                                    loops_after(mt, loops, bits, k, to));
      };
      step_node(
          mt, n, pos, before, after,
          [&] {
            if (state(n.next) >= 0) next[static_cast<size_t>(state(n.next))] = 1;
          },
          [&] {
            if (state(n.next) >= 0) any[static_cast<size_t>(state(n.next))] = 1;
          },
          [&](int32_t to) {
            if (to >= 0) stack.push_back(state(to));
          });
    }
    if (pos == last) break;
    here.swap(next);
  }
}

// Whether the text of group h, closing at pos after opening after the
// start of the first iteration of an enclosing `+` over another group, in
// a later iteration of that `+`, is hidden from back-references: where
// the first iteration, from its start, can close h at pos in the same
// iterations (first or later) of the `+` loops inside it around h, and no
// way from the match start gives h that text in a first iteration of the
// enclosing `+` (in those iterations of the loops inside). The reference
// does not tell the closing nodes of the two iterations apart there,
// unless the first one's text is the same.
bool hidden_later(matcher *mt, size_t h, size_t from, size_t pos, size_t last) {
  long opened = mt->text_start[h];
  if (pos > last || opened < static_cast<long>(from) || static_cast<size_t>(opened) >= pos) return false;
  int32_t open = mt->group_nodes[2 * h], close = mt->group_nodes[2 * h + 1];
  std::vector<int32_t> loops;  // the `+` loops inside the enclosing one, around h
  for (int32_t i = mt->within_index[close]; i < mt->within_index[close + 1] && loops.size() < 4; i++) {
    int32_t q = mt->within[i];
    const regex_node &first =
        mt->prog->nodes[static_cast<size_t>(mt->prog->nodes[static_cast<size_t>(q)].plus_first)];
    if (first.op == OP_OPEN && first.plus == q && static_cast<size_t>(first.arg) != h && mt->looped[q] == 1) {
      size_t g = static_cast<size_t>(first.arg);
      if (directly_nested(mt, g, h)) return false;
      long p0 = mt->entered[g];
      if (p0 < 0 || opened <= p0) return false;
      uint32_t bits = 0;
      for (size_t j = 0; j < loops.size(); j++)
        if (mt->looped[loops[j]] == 1) bits |= uint32_t{1} << j;
      if (mt->later_first_from[h] != p0 || mt->later_first_bits[h] != static_cast<long>(bits)) {
        loop_reach(mt, loops, mt->group_nodes[2 * g], mt->group_nodes[2 * g], mt->group_nodes[2 * g + 1],
                   static_cast<size_t>(p0), last, close, bits, &mt->later_first[h]);
        mt->later_first_from[h] = p0;
        mt->later_first_bits[h] = static_cast<long>(bits);
      }
      if (!mt->later_first[h][pos - static_cast<size_t>(p0)]) return false;
      loops.push_back(q);  // now the loops around h, the enclosing one last
      if (mt->later_open_from[h] != static_cast<long>(from) ||
          mt->later_open_bits[h] != static_cast<long>(bits)) {
        loop_reach(mt, loops, mt->prog->start, 0, static_cast<int32_t>(mt->prog->nodes.size()) - 1, from,
                   last, open, bits, &mt->later_open[h]);
        mt->later_open_from[h] = static_cast<long>(from);
        mt->later_open_bits[h] = static_cast<long>(bits);
      }
      return !mt->later_open[h][static_cast<size_t>(opened) - from];
    }
    loops.push_back(q);
  }
  return false;
}

// Whether the first iteration of the `+` over group g, which began at
// pos, is hidden from back-references: on some way from the match start
// an iteration of g ends at pos, so that a later one could take the same
// text, and the reference's one set of states per position does not tell
// the two apart.
bool hidden_first(matcher *mt, size_t g, size_t from, size_t pos, size_t last) {
  if (pos <= from || pos > last) return false;
  std::vector<int32_t> loops = outer_loops(mt, g);
  uint32_t ctx = 0;
  for (size_t i = 0; i < loops.size(); i++)
    if (mt->looped[loops[i]] == 1) ctx |= uint32_t{1} << i;
  if (mt->ends_from[g] != static_cast<long>(from) || mt->ends_ctx[g] != ctx) {
    group_ends(mt, g, from, last, ctx, &mt->ends[g]);
    mt->ends_from[g] = static_cast<long>(from);
    mt->ends_ctx[g] = ctx;
  }
  return mt->ends[g][pos - from] != 0;
}

// Whether the way out of the `+` over group g at p0 can match the text
// from there to pos (at most last), with no back-reference, and reach one
// to the group at pos (see open_iteration): found for every such pos at
// once, and kept for the next ones from the same p0.
bool out_reaches(matcher *mt, size_t g, size_t p0, size_t pos, size_t last) {
  const regex_program *prog = mt->prog;
  const std::vector<regex_node> &nodes = prog->nodes;
  int32_t q = nodes[static_cast<size_t>(mt->group_nodes[2 * g])].plus;
  if (q < 0 || pos < p0 || pos > last) return false;
  std::vector<uint8_t> &reach = mt->out_reach[g];
  if (mt->out_from[g] != static_cast<long>(p0)) {
    mt->out_from[g] = static_cast<long>(p0);
    reach.assign(last - p0 + 1, 0);
    std::vector<uint8_t> seen(nodes.size()), here(nodes.size(), 0), next(nodes.size());
    std::vector<int32_t> stack;
    // The way out of the `+`: the successor of its loop node that is not
    // the operand.
    const regex_node &loop = nodes[static_cast<size_t>(q)];
    here[static_cast<size_t>(loop.next == loop.plus_first ? loop.alt : loop.next)] = 1;
    for (size_t at = p0; at <= last; at++) {
      regex_context before = regex_context_at(mt->s, mt->length, at, false);
      regex_context after = regex_context_at(mt->s, mt->length, at, true);
      std::fill(seen.begin(), seen.end(), 0);
      std::fill(next.begin(), next.end(), 0);
      for (size_t k = 0; k < nodes.size(); k++)
        if (here[k]) stack.push_back(static_cast<int32_t>(k));
      bool any = false;
      while (!stack.empty()) {
        int32_t k = stack.back();
        stack.pop_back();
        if (k < 0 || seen[static_cast<size_t>(k)]) continue;
        seen[static_cast<size_t>(k)] = 1;
        const regex_node &n = nodes[static_cast<size_t>(k)];
        if (n.op == OP_BACKREF) {  // the way ends at a back-reference
          if (prog->reg_map[static_cast<size_t>(n.arg)] == g) reach[at - p0] = 1;
          continue;
        }
        step_node(
            mt, n, at, before, after,
            [&] {
              next[static_cast<size_t>(n.next)] = 1;
              any = true;
            },
            [] {}, [&](int32_t to) { stack.push_back(to); });
      }
      if (!any) break;
      here.swap(next);
    }
  }
  return reach[pos - p0] != 0;
}

// Whether the empty text of a later iteration of the `+` over group g,
// opened at pos after a first one begun at p0 (before pos), stays open to
// back-references after all: the reference takes it where an empty way
// through the group passes no `*` whose item begins at or before the first
// node of the group that can match the byte before pos (so \(a\|\)+ and
// \(a\|b*\)+ have one, \(a*\)+ and \(b*\|a\)+ none), and where the way
// out of the `+` at p0 can match the text from p0 to pos, with no
// back-reference, and reach one to the group (\(a\|\)+a*\1 on a sets the
// group to (0,1), while \(a\|\)+b*\1 finds only the empty match); but
// not after a first iteration whose last byte a `*` of the group took
// (in \(\|a*\)+a*\1 on aa the first iteration takes one a, the second
// the other).
bool open_iteration(matcher *mt, size_t g, size_t p0, size_t pos, size_t last, int32_t byte_node) {
  const regex_program *prog = mt->prog;
  const std::vector<regex_node> &nodes = prog->nodes;
  int32_t open = mt->group_nodes[2 * g], close = mt->group_nodes[2 * g + 1];
  int32_t q = nodes[static_cast<size_t>(open)].plus;
  if (q < 0 || p0 >= pos) return false;
  // The iteration before it is the first, and its last byte was taken
  // inside a `*` of the group: hidden.
  if (mt->first_open[g] == 1)
    for (int32_t k = open + 1; k < close; k++) {
      const regex_node &n = nodes[static_cast<size_t>(k)];
      if (n.op == OP_LOOP && n.plus_first < 0 && n.next < k && n.next <= byte_node && byte_node <= k)
        return false;
    }
  unsigned char last_byte = mt->s[pos - 1];
  int32_t least = close;  // the first node of the group that matches that byte
  for (int32_t k = open; k < close && least == close; k++)
    if (nodes[static_cast<size_t>(k)].op == OP_SET &&
        prog->sets[static_cast<size_t>(nodes[static_cast<size_t>(k)].arg)].has(last_byte))
      least = k;
  regex_context before = regex_context_at(mt->s, mt->length, pos, false);
  regex_context after = regex_context_at(mt->s, mt->length, pos, true);
  std::vector<uint8_t> seen(nodes.size(), 0);
  std::vector<int32_t> stack{nodes[static_cast<size_t>(open)].next};
  bool empty = false;
  while (!stack.empty() && !empty) {
    int32_t k = stack.back();
    stack.pop_back();
    if (k < 0 || seen[static_cast<size_t>(k)]) continue;
    seen[static_cast<size_t>(k)] = 1;
    const regex_node &n = nodes[static_cast<size_t>(k)];
    if (k == close) {
      empty = true;
      break;
    }
    switch (n.op) {
      case OP_SET:
      case OP_BACKREF:
      case OP_END:
        break;
      case OP_ASSERT:
        if (regex_assertion_holds(n.arg, before, after)) stack.push_back(n.next);
        break;
      case OP_LOOP:
        if (n.plus_first < 0 && n.next < k) {
          if (n.next > least) stack.push_back(n.alt);
        } else {
          stack.push_back(n.plus_first >= 0 && n.next == n.plus_first ? n.alt : n.next);
        }
        break;
      default:
        stack.push_back(n.alt);
        stack.push_back(n.next);
    }
  }
  return empty && out_reaches(mt, g, p0, pos, last);
}

// Whether a later iteration of the `+` over group g, opened at pos, is
// hidden from back-references: the group can match empty text there, and
// its first iteration, from where it began, can end there too. The
// reference's search keeps one set of states per position: it does not
// tell that iteration from the first one ending there, and never lets a
// back-reference take its text. Where the first iteration began at pos
// too, that holds only where the way came back to a node with a group
// open and resumed at a choice, after an assertion passed, since the last
// byte, and only for a back-reference at pos (see run). But see
// open_iteration.
bool hidden_iteration(matcher *mt, size_t g, size_t pos, size_t last, bool asserted, int32_t byte_node) {
  long p0 = mt->entered[g];
  // At one position, not in the loose second iteration at the end (see
  // regex_loose_assertion), which the reference takes as a way of its own.
  if (p0 < 0 || static_cast<size_t>(p0) > pos || pos > last ||
      (static_cast<size_t>(p0) == pos && (!asserted || *mt->loose_loop >= 0)))
    return false;
  std::vector<uint8_t> empty;
  operand_closes(mt, g, mt->group_nodes[2 * g + 1], pos, pos, &empty);
  if (!empty[0]) return false;
  if (mt->closes_from[g] != p0) {
    operand_closes(mt, g, mt->group_nodes[2 * g + 1], static_cast<size_t>(p0), last, &mt->closes[g]);
    mt->closes_from[g] = p0;
  }
  return mt->closes[g][pos - static_cast<size_t>(p0)] != 0 &&
         !(static_cast<size_t>(p0) < pos &&
           open_iteration(mt, g, static_cast<size_t>(p0), pos, last, byte_node));
}

// Whether group h, closing at pos inside a later iteration of the `+`
// over an enclosing group, is hidden from back-references: it could match
// empty text where it opened, and in the first iteration of that `+`,
// begun at pos or before, it could have closed at pos too.
size_t hidden_inner(matcher *mt, size_t h, size_t pos, size_t last) {
  int32_t open = mt->group_nodes[2 * h], close = mt->group_nodes[2 * h + 1];
  size_t g = 0;  // the innermost enclosing group under `+`
  for (size_t r = 1; r < mt->nregs; r++) {
    int32_t q = mt->prog->nodes[static_cast<size_t>(mt->group_nodes[2 * r])].plus;
    if (r != h && q >= 0 && mt->group_nodes[2 * r] < open && close < mt->group_nodes[2 * r + 1] &&
        (g == 0 || mt->group_nodes[2 * r] > mt->group_nodes[2 * g]))
      g = r;
  }
  if (g == 0) return 0;
  int32_t q = mt->prog->nodes[static_cast<size_t>(mt->group_nodes[2 * g])].plus;
  long p0 = mt->entered[g];
  long opened = mt->text_start[h];  // unset where its opening node was entered bare
  if (mt->looped[q] != 1 || p0 < 0 || static_cast<size_t>(p0) > pos || pos > last || opened < 0 ||
      static_cast<size_t>(opened) > pos)
    return 0;
  std::vector<uint8_t> empty;
  operand_closes(mt, h, close, static_cast<size_t>(opened), static_cast<size_t>(opened), &empty);
  if (!empty[0]) return 0;
  if (mt->inner_from[h] != p0) {
    operand_closes(mt, g, close, static_cast<size_t>(p0), last, &mt->inner_closes[h]);
    mt->inner_from[h] = p0;
  }
  return mt->inner_closes[h][pos - static_cast<size_t>(p0)] != 0 ? g : 0;
}

// Marks in out[i - from] whether, on some way from the match start at
// from, group h opens at i in a first iteration of the `+` loop q around
// it: a search of the whole graph where a way remembers whether it is in
// a later iteration of q.
void first_opens(matcher *mt, size_t h, int32_t q, size_t from, size_t last, std::vector<uint8_t> *out) {
  const std::vector<regex_node> &nodes = mt->prog->nodes;
  size_t m = nodes.size();
  int32_t open = mt->group_nodes[2 * h];
  std::vector<int32_t> loops{q};
  out->assign(last - from + 1, 0);
  // States: node * 2, + 1 in a later iteration of q.
  std::vector<uint8_t> here(2 * m), next(2 * m), any(2 * m), seen(2 * m);
  std::vector<int32_t> stack;
  here[2 * static_cast<size_t>(mt->prog->start)] = 1;
  for (size_t pos = from;; pos++) {
    regex_context before = regex_context_at(mt->s, mt->length, pos, false);
    regex_context after = regex_context_at(mt->s, mt->length, pos, true);
    std::fill(seen.begin(), seen.end(), 0);
    std::fill(next.begin(), next.end(), 0);
    for (size_t e = 0; e < 2 * m; e++)
      if (here[e] || any[e]) stack.push_back(static_cast<int32_t>(e));
    while (!stack.empty()) {
      int32_t e = stack.back();
      stack.pop_back();
      if (e < 0 || seen[static_cast<size_t>(e)]) continue;
      seen[static_cast<size_t>(e)] = 1;
      int32_t k = e >> 1;
      uint32_t bits = static_cast<uint32_t>(e & 1);
      const regex_node &n = nodes[static_cast<size_t>(k)];
      if (k == open && !bits) (*out)[pos - from] = 1;
      auto state = [&](int32_t to) {
        return 2 * static_cast<size_t>(to) + loops_after(mt, loops, bits, k, to);
      };
      auto push = [&](int32_t to) {
        if (to >= 0) stack.push_back(static_cast<int32_t>(state(to)));
      };
      step_node(
          mt, n, pos, before, after, [&] { next[state(n.next)] = 1; }, [&] { any[state(n.next)] = 1; }, push);
    }
    if (pos == last) break;
    here.swap(next);
  }
}

// Whether a back-reference after the loop takes the text of group h that
// hidden_inner hides inside a later iteration of the `+` over group g,
// begun after the first one's start: it does where a first iteration of
// that `+`, on some way from the match start at from, gives h the same
// text (in \(\(.\(-\|\)\)+\)*\3 on a- a second round of the * does).
bool same_first(matcher *mt, size_t h, size_t g, size_t from, size_t last) {
  long opened = mt->text_start[h];
  if (opened < static_cast<long>(from) || static_cast<size_t>(opened) > last) return false;
  if (mt->same_from[h] != static_cast<long>(from)) {
    int32_t q = mt->prog->nodes[static_cast<size_t>(mt->group_nodes[2 * g])].plus;
    first_opens(mt, h, q, from, last, &mt->same_opens[h]);
    mt->same_from[h] = static_cast<long>(from);
  }
  // The group, opened there, ends where it did on this way.
  return mt->same_opens[h][static_cast<size_t>(opened) - from] != 0;
}

// Whether node k is between the opening and closing node of group g.
bool inside_group(const matcher *mt, int32_t k, size_t g) {
  return mt->group_nodes[2 * g] < k && k < mt->group_nodes[2 * g + 1];
}

// Whether the back-reference at node k still takes the text of group h
// that hidden_inner hides inside the later iteration of the `+` over
// group g: it does inside that iteration where h is the whole item of a
// `*` or `?` (in \(\(\)?\2*\)+ on an empty subject the later iteration's
// \2* comes back to its loop with the group open, as the first one's
// does, and the second group is left unset).
bool inner_optional(const matcher *mt, int32_t k, size_t g, size_t h) {
  return mt->group_nodes[2 * g] < k && k < mt->group_nodes[2 * g + 1] &&
         mt->prog->nodes[static_cast<size_t>(mt->group_nodes[2 * h + 1])].opt;
}

// Whether an empty iteration of group g at pos can go through the group
// opening no group but the required ones, and closing each of them: a
// search of the epsilon edges between its opening and closing node, an
// empty back-reference passing where its group's last text is empty.
bool empty_way(matcher *mt, size_t g, size_t pos, const std::vector<uint8_t> &required) {
  const std::vector<regex_node> &nodes = mt->prog->nodes;
  int32_t open = mt->group_nodes[2 * g], close = mt->group_nodes[2 * g + 1];
  std::vector<uint32_t> inside;  // the required groups other than g, at most 32 of them
  for (size_t r = 1; r < mt->nregs; r++)
    if (required[r] && r != g) inside.push_back(static_cast<uint32_t>(r));
  if (inside.size() > 32) return false;
  uint64_t all = (uint64_t{1} << inside.size()) - 1;
  regex_context before = regex_context_at(mt->s, mt->length, pos, false);
  regex_context after = regex_context_at(mt->s, mt->length, pos, true);
  std::vector<std::pair<int32_t, uint64_t>> stack{{nodes[static_cast<size_t>(open)].next, 0}};
  std::vector<std::pair<int32_t, uint64_t>> seen;
  while (!stack.empty()) {
    auto [k, mask] = stack.back();
    stack.pop_back();
    if (k < open || k > close || std::find(seen.begin(), seen.end(), std::make_pair(k, mask)) != seen.end())
      continue;
    seen.push_back({k, mask});
    const regex_node &n = nodes[static_cast<size_t>(k)];
    if (k == close) {
      if (mask == all) return true;
      continue;
    }
    switch (n.op) {
      case OP_SET:
      case OP_END:
        continue;
      case OP_BACKREF: {
        size_t r = mt->prog->reg_map[static_cast<size_t>(n.arg)];
        if (mt->text_start[r] < 0 || mt->text_end[r] != mt->text_start[r]) continue;
        break;
      }
      case OP_ASSERT:
        if (!regex_assertion_holds(n.arg, before, after)) continue;
        break;
      case OP_OPEN:
        if (!required[static_cast<size_t>(n.arg)]) continue;
        break;
      case OP_CLOSE:
        for (size_t i = 0; i < inside.size(); i++)
          if (inside[i] == static_cast<uint32_t>(n.arg)) mask |= uint64_t{1} << i;
        break;
      default:
        break;
    }
    if (n.alt >= 0) stack.push_back({n.alt, mask});
    stack.push_back({n.next, mask});
  }
  return false;
}

// An empty iteration gives the groups in it back their registers, as if
// it had not been taken; but a back-reference after it that took a text
// of that iteration shows that the way did take it. Then a group it gave
// back unset after it closed there is reported with its last text, which
// is what the way left it: the groups back-references took, and the
// others too where no empty way through the iteration leaves them out.
// Fills those in the registers given, from the state of the way now.
void report_taken(matcher *mt, long *starts, long *ends) {
  std::vector<uint8_t> report(mt->nregs);
  for (size_t r = 1; r < mt->nregs; r++) {
    // Only a text the iteration left unset shows it: a group it gave back
    // its earlier text (\(a\|\(\)\)*\1 on ab, \1 taking the empty
    // text at 1) says nothing of the groups inside.
    if (mt->referred[r] != 1 || starts[r] != -1) continue;
    if (mt->given_back[r] < 0) {
      report[r] = 1;  // unset by the iteration of a group outside it
      continue;
    }
    size_t g = static_cast<size_t>(mt->given_back[r]);
    if (report[g]) continue;
    std::vector<uint8_t> required(mt->nregs);
    required[g] = 1;
    for (size_t q = 1; q < mt->nregs; q++)
      if (mt->given_back[q] == static_cast<long>(g) && mt->referred[q] == 1) required[q] = 1;
    bool all = !empty_way(mt, g, static_cast<size_t>(mt->given_at[r]), required);
    for (size_t q = 1; q < mt->nregs; q++)
      if (mt->given_back[q] == static_cast<long>(g) && (all || required[q])) report[q] = 1;
  }
  for (size_t r = 1; r < mt->nregs; r++)
    if (report[r] && starts[r] == -1 && ends[r] == -1 && mt->text_start[r] >= 0 &&
        mt->text_end[r] >= mt->text_start[r]) {
      starts[r] = mt->text_start[r];
      ends[r] = mt->text_end[r];
    }
}

// Whether the registers regs (and those back-references show taken, with
// taken) are those of some way to the end at target: registers put
// together from several ways (the bare resume, registers given back or
// kept) may describe none, and then the search takes the next way. Where
// that is not known within the budget, they are taken.
bool describes_way(matcher *mt, size_t from, long target, const long *regs, bool taken) {
  if (!mt->checked) return true;
  size_t nregs = mt->nregs;
  if (mt->irregular != 1 && regs == mt->cur_start) {
    // The way's own registers; only report_taken could change them, and
    // only a group unset whose text a back-reference took.
    bool changes = false;
    for (size_t r = 1; r < nregs && taken && !changes; r++) changes = mt->referred[r] == 1 && regs[r] == -1;
    if (!changes) return true;
  }
  std::vector<long> out(regs, regs + 2 * nregs), reported(2 * nregs);
  if (taken) report_taken(mt, out.data(), out.data() + nregs);
  if (mt->irregular != 1 && regs == mt->cur_start && std::equal(out.begin(), out.end(), regs)) return true;
  for (size_t r = 0; r < nregs; r++) {
    reported[r] = out[mt->prog->reg_map[r]];
    reported[nregs + r] = out[nregs + mt->prog->reg_map[r]];
  }
  reported[0] = static_cast<long>(from);
  reported[nregs] = target;
  int verdict = regex_way_reports(mt->prog, mt->s, mt->length, from, static_cast<size_t>(target),
                                  reported.data(), reported.data() + nregs, &mt->check);
  return verdict != 0;
}

// Runs one search from `from`. With target < 0 it explores every way and
// returns the longest end; otherwise it stops at the first way that ends
// at target and leaves its registers in place; with end_first ANY_END at
// any way, else at a way whose first assertion after its last byte is
// end_first (NO_ASSERTION: a way that passes none).
long run(matcher *mt, size_t from, long target, int32_t end_first, way_rules rules, bool end_copies = false) {
  bool free_end = end_first == NO_ASSERTION;
  bool walk_rules = rules != EVERY_WAY, copies = rules == WALK_COPIES;
  regex_program *prog = mt->prog;
  size_t m = prog->nodes.size(), nregs = mt->nregs;
  // For the registers of a match found, as in the walk: only the nodes
  // from which its end may still be reached are taken.
  regex_reach table;
  if (target >= 0 &&
      !regex_reach_table(prog, mt->s, mt->length, from, static_cast<size_t>(target), free_end, &table))
    return -2;
  // Once it is long, the first search takes only the nodes from which some
  // end can still be reached: a way that can end nowhere adds no end,
  // however many ways of splitting the text among loops lead into it.
  // (Most searches are over before the table would pay for itself.)
  bool pruned = false;
  // In the loose second iteration of a `+` (at the free end target), the
  // nodes from which the end is reached through assertions that hold, all
  // of them loose, count too.
  std::vector<uint64_t> loose_valid;
  auto in_loose = [&](size_t pos, int32_t k) {
    int32_t q = static_cast<int32_t>(*mt->loose_loop);
    return q >= 0 && static_cast<long>(pos) == target &&
           k >= prog->nodes[static_cast<size_t>(q)].plus_first && k < q;
  };
  // With end_copies, the match is empty and the search goes over the end
  // copies (see search.cc): node numbers from m on are copies, and only
  // those from which the end copy is reached are taken.
  const regex_work &w = prog->work;
  size_t snapshot_height = SIZE_MAX;  // the undo log's height when the registers were kept
  // Registers kept with no assertion passed since the last byte hold for
  // the ways from the choices left open since that byte, before they were
  // kept, at that node or inside the loop it is (mt->held, kept at the
  // epoch, node and height below): from the node where they were kept,
  // as they do for the way that kept them; from another, softly: a way
  // from there that opens a group, or closes one with other registers,
  // drops them. The states after a byte
  // need no place for the held ones: the choices the way leaves open from
  // there on are of later epochs.
  bool held = false, soft = false;
  long held_epoch = 0;
  int32_t held_node = -1;
  size_t held_height = 0;
  // Whether they were kept after an assertion passed since the last byte:
  // such registers count only at an end whose first assertion is of the
  // kind the search asks for.
  bool snapshot_asserted = false;
  auto is_valid = [&](size_t pos, int32_t k) {
    if (target < 0) return pos <= mt->last_end && (!pruned || table.has(pos, k));
    if (pos > static_cast<size_t>(target)) return false;
    // Registers kept on coming back to a node are taken at any end.
    if (end_copies)
      return (snapshot_height != SIZE_MAX && mt->snapshot_live ? w.copy_any
                                                               : w.copy_valid)[static_cast<size_t>(k)] != 0;
    if (in_loose(pos, k)) return ((loose_valid[static_cast<size_t>(k) / 64] >> (k % 64)) & 1) != 0;
    return table.has(pos, k);
  };
  auto loosen = [&]() {
    regex_loosen(prog, mt->s, mt->length, table, static_cast<size_t>(target), true, &loose_valid);
  };
  std::fill(mt->state.begin(), mt->state.end(), -1);
  *mt->asserts = 0;
  std::fill(mt->via, mt->via + m, 0);
  std::fill(mt->passes, mt->passes + m, 0);
  std::fill(mt->saved_version, mt->saved_version + nregs, 0);
  std::fill(mt->closes_from.begin(), mt->closes_from.end(), -1);
  std::fill(mt->out_from.begin(), mt->out_from.end(), -1);
  std::fill(mt->inner_from.begin(), mt->inner_from.end(), -1);
  std::fill(mt->same_from.begin(), mt->same_from.end(), -1);
  std::fill(mt->ends_from.begin(), mt->ends_from.end(), -1);
  std::fill(mt->later_from.begin(), mt->later_from.end(), -1);
  std::fill(mt->first_from.begin(), mt->first_from.end(), -1);
  std::fill(mt->nested_from.begin(), mt->nested_from.end(), -1);
  std::fill(mt->later_first_from.begin(), mt->later_first_from.end(), -1);
  std::fill(mt->later_open_bits.begin(), mt->later_open_bits.end(), -1);
  std::fill(mt->own_open_from.begin(), mt->own_open_from.end(), -1);
  mt->copy_via.clear();
  mt->step_via.clear();
  mt->closing_via.clear();
  mt->irregular = 0;
  mt->steps_taken = 1;
  long step = 1;
  mt->version = 1;
  mt->cur_start[0] = mt->saved_start[0] = static_cast<long>(from);
  mt->log.clear();
  mt->choices.clear();
  mt->taken_refs.clear();
  mt->hidden_refs.clear();
  mt->snapshot_live = 0;
  bool coarse = target < 0 || mt->coarse;
  if (!(target < 0 && mt->again)) clear_states(coarse ? &mt->first_states : &mt->way_states);
  bool after_byte = false;  // the node is the first after a byte
  int32_t node = end_copies ? w.image_start : prog->start, previous = -1;
  int32_t byte_node = node;  // the first node after the last byte (or the start)
  // The copies of the walk the way is at (see close_copy_leads): of node,
  // and of the first node after the last byte; -1 where not followed (as
  // over the end copies, which are nodes of their own), -2 where taken at
  // the next node.
  int32_t cursor = copies && !end_copies && mt->copy_refs ? -2 : -1, byte_cursor = -1;
  size_t pos = from, steps = 0;
  long epoch = 1, best = -1;
  int32_t first_assert = NO_ASSERTION;  // the first assertion passed since the last byte
  bool closing_assert = false;          // an assertion ending a group passed since the last byte
  // The first such assertion: met again, it is the copy first made of it,
  // the one passed already, so a two-way node whose preferred way leads
  // to it takes the other (reset by a byte, as the flags below).
  int32_t closing_node = -1;
  long closing_passes = 0;  // and its passes since the last byte
  // After such an assertion the reference's copies close a loop only
  // through the preferred way of a two-way node (to the last copy made of
  // its successor) or through an assertion met again (to the copies first
  // made after it); the other way and the successor of a one-way node are
  // new copies, unless the node left is itself a copy met again. So
  // coming back to a node is coming back to the same copy only where the
  // way got there so: entry_same says the way enters the node by such an
  // edge, prev_same that the node it leaves is a copy met again. Both are
  // reset by a byte, so the states kept after one need neither.
  bool entry_same = false, prev_same = false;
  // A group was opened without its register effect on the way: its
  // registers describe no way, though the way still decides what the
  // search tries after it. The group, or -1 for several; 0 for none; and
  // the version of the saved registers then.
  int32_t stale = 0;
  long stale_version = 0;
  bool bare = false;  // the node is entered without its register effect
  // The way resumed at a choice since the last byte, coming back to a node
  // (or reaching the end) with a group open (as a byte resets it, the
  // states kept after one need it not).
  bool resumed = false;
  // The registers of a way through a back-reference to a group they leave
  // unset, and the height of the log where they were kept.
  size_t kept_height = SIZE_MAX;
  std::vector<long> kept;
  // The registers of the way a back-reference's text waits on (see OP_END),
  // the undo log's height where that text opened (SIZE_MAX for none), and
  // the group and text.
  const bool defers = copies && !end_copies;
  size_t defer_open = SIZE_MAX;
  std::vector<long> deferred;
  long defer_group = -1, defer_start = -1, defer_end = -1;
  std::vector<long> defer_seen;  // the assertions the ways that waited passed
  // The pass marks of the end copies are kept apart from every other copy.
  const uint32_t END_COPY = uint32_t{1} << 30;
  // A short search keeps no states: most take a few steps per byte.
  size_t taken = 0;
  const size_t keep_after = 4096;
  while (true) {
    if (target >= 0 && mt->budget >= 0 && (mt->budget == 0 || --mt->budget == 0)) {
      if (defer_open == SIZE_MAX) return -1;
      std::copy(deferred.begin(), deferred.end(), mt->cur_start);
      std::fill(mt->referred, mt->referred + nregs, -1);
      return target;
    }
    taken++;
    if (target < 0 && !pruned && taken > keep_after) {
      if (!regex_reach_any_end(prog, mt->s, mt->length, from, mt->last_end, &table)) return -2;
      pruned = true;
    }
    // Hidden ends can make the search try every way of splitting a text
    // among the iterations of a `+`: past a bound, it starts again without
    // them, as do the searches after it for this match.
    if (copies && mt->hide_ends && taken > HIDE_ENDS_VISITS) {
      mt->hide_ends = false;
      return run(mt, from, target, end_first, rules, end_copies);
    }
    int32_t at = end_copies ? w.copy_base[static_cast<size_t>(node)] : node;  // the node of a copy
    const regex_node &n = prog->nodes[static_cast<size_t>(at)];
    if (node == *mt->loose_loop) assign(mt, mt->loose_loop, -1);  // the iteration is over
    bool failed = !is_valid(pos, node);
    if (after_byte && !failed &&
        (coarse ? !first_arrival(mt, node, pos, target < 0)
                : kept_height == SIZE_MAX && taken > keep_after &&
                      !new_way_state(mt, node, previous, pos, stale, stale_version,
                                     snapshot_height != SIZE_MAX, snapshot_asserted, soft)))
      failed = true;
    after_byte = false;
    bool bare_here = bare;
    if (bare_here) assign(mt, &mt->irregular, 1);
    bare = false;
    uint32_t copy = end_copies ? END_COPY
                    : copies   ? copy_of(mt, node, previous, closing_assert && node != closing_node)
                               : 0;
    bool copy_same = (copy >> 31) && (entry_same || prev_same) && *via_of(mt, node, copy) == epoch;
    if (copy >> 31) assign(mt, &mt->irregular, 1);
    for (int32_t i = mt->within_index[at]; i < mt->within_index[at + 1]; i++) {
      int32_t q = mt->within[i];
      if (prog->nodes[static_cast<size_t>(q)].plus_first == node) {
        assign(mt, &mt->looped[q], previous == q);
        assign(mt, &mt->loop_revisit[q], 0);
      }
    }
    // A loop node met in a later iteration of a `+` whose copy for the
    // first iteration was passed since the last byte: that iteration
    // comes back to it in the reference's search (see regex_backtrack).
    if (copies && !end_copies && !failed && n.op == OP_LOOP)
      for (int32_t i = mt->within_index[at], bit = 0; i < mt->within_index[at + 1] && bit < 31; i++, bit++)
        if (((copy >> bit) & 1) && *via_of(mt, node, copy & ~(uint32_t{1} << bit)) == epoch)
          assign(mt, &mt->loop_revisit[mt->within[i]], 1);
    if (cursor == -2) byte_cursor = cursor = byte_copy(mt, at);
    if (cursor >= 0 && w.copy_base[static_cast<size_t>(cursor)] != at) cursor = byte_cursor = -1;
    size_t consumed = 0;      // bytes a set or a back-reference took
    bool empty_step = false;  // an empty back-reference: a new step after this node
    int32_t next = end_copies ? w.copy_next[static_cast<size_t>(node)] : n.next;
    int32_t alt = end_copies ? w.copy_alt[static_cast<size_t>(node)] : n.alt;
    bool reopened = false;  // at the end or back at a node with a group still open
    // A group that opens after the registers were kept takes part in the
    // way: they no longer describe it. So does one that closes, unless its
    // registers stay as they were kept (an empty iteration gave them back).
    bool check_kept = !failed && !bare_here && snapshot_height != SIZE_MAX && mt->snapshot_live;
    if (check_kept && n.op == OP_OPEN) {
      if (soft) {
        snapshot_height = SIZE_MAX;
        check_kept = false;
      } else {
        failed = true;
      }
    }
    check_kept = check_kept && n.op == OP_CLOSE;
    // A run of back-references that takes a text only in whole copies
    // ends at the next node that takes bytes otherwise, or at the end.
    if (!failed && *mt->run_node >= 0 &&
        (n.op == OP_SET || n.op == OP_END || (n.op == OP_BACKREF && at != *mt->run_node))) {
      if (!whole_copies(mt, pos)) failed = true;
      assign(mt, mt->run_node, -1);
    }
    if (bare_here && n.op == OP_END) failed = true;
    if (bare_here && n.op == OP_OPEN) {
      stale = stale == 0 || (stale == n.arg && stale_version == mt->version) ? n.arg : -1;
      stale_version = mt->version;
    }
    long hidden_open = 0;  // a closing node's hidden flag as it opened
    if (!failed && !(bare_here && (n.op == OP_OPEN || n.op == OP_CLOSE))) switch (n.op) {
        case OP_OPEN:
          assign(mt, &mt->open_height[n.arg], static_cast<long>(mt->log.size()));
          if (n.plus >= 0 && mt->looped[n.plus] != 1) assign(mt, &mt->entered[n.arg], static_cast<long>(pos));
          // 2: hidden from back-references at this position only. Where
          // the group can match empty text where the `+` began too, a
          // back-reference that is the operand of a `+` still takes the
          // text in whole copies (see whole_copies).
          if (copies && n.plus >= 0 && mt->looped[n.plus] == 1 &&
              hidden_iteration(mt, static_cast<size_t>(n.arg), pos, static_cast<size_t>(target),
                               first_assert != NO_ASSERTION && resumed, byte_node) &&
              is_valid(pos, mt->group_nodes[2 * n.arg + 1]))
            assign(mt, &mt->hidden[n.arg],
                   mt->entered[n.arg] == static_cast<long>(pos) ? 2
                   : mt->closes[n.arg][0]                       ? HIDDEN_WHOLE
                                                                : 1);
          else
            assign(mt, &mt->hidden[n.arg], 0);
          if (n.plus >= 0) assign(mt, &mt->first_open[n.arg], mt->looped[n.plus] != 1);
          set_register(mt, static_cast<size_t>(n.arg), static_cast<long>(pos), -1);
          assign(mt, &mt->referred[n.arg], -1);
          assign(mt, &mt->given_back[n.arg], -1);
          assign(mt, &mt->text_start[n.arg], static_cast<long>(pos));
          assign(mt, &mt->text_end[n.arg], -1);
          break;
        case OP_CLOSE:
          assign(mt, &mt->close_height[n.arg], static_cast<long>(mt->log.size()));
          if (copies && n.plus >= 0) assign(mt, &mt->revisited[n.arg], mt->loop_revisit[n.plus] == 1);
          hidden_open = mt->hidden[n.arg];
          assign(mt, &mt->text_end[n.arg], static_cast<long>(pos));
          assign(mt, &mt->assert_closed[n.arg], first_assert != NO_ASSERTION ? epoch : -1);
          assign(mt, &mt->close_asserts[n.arg],
                 first_assert != NO_ASSERTION
                     ? static_cast<long>(static_cast<uint32_t>(*mt->asserts) | SOME_ASSERTION)
                     : 0);
          if (copies && mt->hidden[n.arg] != 1) {
            size_t g = hidden_inner(mt, static_cast<size_t>(n.arg), pos, static_cast<size_t>(target));
            if (g) {
              // Where the later iteration began after the first one's
              // start, a back-reference after the loop may still take the
              // text (see same_first).
              bool later =
                  mt->text_start[g] > mt->entered[g] && mt->text_start[n.arg] >= static_cast<long>(from);
              assign(mt, &mt->hidden[n.arg], 3 + static_cast<long>(later ? nregs : 0) + static_cast<long>(g));
            }
          }
          if (copies && n.plus >= 0 && mt->looped[n.plus] != 1 &&
              mt->text_start[n.arg] < static_cast<long>(pos) &&
              hidden_first(mt, static_cast<size_t>(n.arg), from, static_cast<size_t>(mt->text_start[n.arg]),
                           static_cast<size_t>(target)))
            assign(mt, &mt->hidden[n.arg], 1);
          if (copies && n.plus >= 0 && mt->hidden[n.arg] != 1 && mt->text_start[n.arg] >= 0 &&
              mt->text_start[n.arg] < static_cast<long>(pos) && mt->hide_ends) {
            long mark = hidden_end(mt, static_cast<size_t>(n.arg), from, pos, static_cast<size_t>(target),
                                   mt->looped[n.plus] == 1);
            if (mark) assign(mt, &mt->hidden[n.arg], mark);
          }
          if (copies && mt->hidden[n.arg] == 0 && mt->text_start[n.arg] >= 0 &&
              mt->text_start[n.arg] < static_cast<long>(pos) && mt->hide_ends &&
              hidden_nested(mt, static_cast<size_t>(n.arg), pos, static_cast<size_t>(target)))
            assign(mt, &mt->hidden[n.arg], 1);
          if (copies && mt->hidden[n.arg] == 0 && mt->hide_ends &&
              hidden_later(mt, static_cast<size_t>(n.arg), from, pos, static_cast<size_t>(target)))
            assign(mt, &mt->hidden[n.arg], 1);
          // The allowance of regex_backtrack is for a later iteration hidden
          // where it opened only.
          if (mt->hidden[n.arg] != hidden_open) assign(mt, &mt->revisited[n.arg], 1);
          // A group whose start an empty group gave back takes its own start
          // again, unless it closes just where the text given back ended.
          if (mt->cur_start[n.arg] != mt->text_start[n.arg] &&
              (mt->text_start[n.arg] < static_cast<long>(pos) ||
               mt->cur_end[n.arg] != static_cast<long>(pos)))
            set_register(mt, static_cast<size_t>(n.arg), mt->text_start[n.arg], -1);
          if (mt->cur_start[n.arg] < static_cast<long>(pos)) {
            set_register(mt, static_cast<size_t>(n.arg), mt->cur_start[n.arg], static_cast<long>(pos));
            assign(mt, &mt->version, mt->version + 1);  // everything saved as it is now
          } else if (!mt->plain && regex_close_optional(prog->nodes, n, mt->looped) &&
                     saved_start_of(mt, static_cast<size_t>(n.arg)) != -1) {
            // As in the walk: every register goes back, but one outside the
            // group not from set to unset.
            size_t g = static_cast<size_t>(n.arg), last = prog->last_inner[g];
            // A back-reference inside the iteration given back is given
            // back with it; one after it takes a text of that iteration.
            for (size_t r = 1; r < nregs; r++)
              if (mt->saved_version[r] == mt->version &&
                  (mt->saved_start[r] != -1 || mt->cur_start[r] == -1 || (r >= g && r <= last)) &&
                  (mt->cur_start[r] != mt->saved_start[r] || mt->cur_end[r] != mt->saved_end[r])) {
                assign(mt, &mt->cur_start[r], mt->saved_start[r]);
                assign(mt, &mt->cur_end[r], mt->saved_end[r]);
                assign(mt, &mt->referred[r], -1);
                assign(mt, &mt->given_back[r], static_cast<long>(g));
                assign(mt, &mt->irregular, 1);
                assign(mt, &mt->given_at[r], static_cast<long>(pos));
              }
            // A group inside that was opened bare has its registers back as
            // saved before that, if none were saved since: they describe
            // the way again.
            if (stale > 0 && static_cast<size_t>(stale) >= g && static_cast<size_t>(stale) <= last &&
                stale_version == mt->version)
              stale = 0;
          } else if (!mt->plain && first_assert == NO_ASSERTION && n.plus >= 0 && mt->looped[n.plus] == 1 &&
                     *mt->loose_loop != n.plus && regex_close_optional(prog->nodes, n, mt->looped) &&
                     give_back_iteration(mt, static_cast<size_t>(n.arg), pos)) {
            // With no assertion since the last byte (nor in the loose
            // second iteration at the end), an empty later iteration after
            // an empty first one gives back what it set.
          } else {
            set_register(mt, static_cast<size_t>(n.arg), mt->cur_start[n.arg], static_cast<long>(pos));
          }
          break;
        case OP_END:
          if (target < 0) {
            if (static_cast<long>(pos) > best) best = static_cast<long>(pos);
            if (pos >= mt->last_end) return best;  // nothing can end later
          } else if (static_cast<long>(pos) == target &&
                     (end_first == ANY_END || first_assert == end_first ||
                      (copies && snapshot_height != SIZE_MAX && mt->snapshot_live &&
                       (!snapshot_asserted || (end_first >= 0 && first_assert >= 0 &&
                                               prog->nodes[static_cast<size_t>(first_assert)].arg ==
                                                   prog->nodes[static_cast<size_t>(end_first)].arg)))) &&
                     ((snapshot_height != SIZE_MAX && mt->snapshot_live) || !half_open(mt))) {
            // The reference takes the registers kept on coming back to a
            // node whatever end the way goes on to.
            const long *regs =
                snapshot_height != SIZE_MAX && mt->snapshot_live ? mt->snapshot.data() : mt->cur_start;
            // A node entered without its register effect can leave a group
            // set at its end only: such registers describe no way.
            if (!copies ||
                (stale == 0 && well_formed(regs, regs + nregs, nregs, static_cast<long>(from), target))) {
              if (defer_open != SIZE_MAX && regs != mt->cur_start && *mt->kept_unset == 1) {
                // Kept registers are not taken while a text waits.
              } else if (copies && regs != mt->cur_start && *mt->kept_unset == 1) {
                // The way kept registers that leave a group unset, and a
                // back-reference to it came after: they describe no way
                // unless another way from where they were kept reaches
                // the end without that. Until the search goes back before
                // that point, it looks for one; failing that, this way
                // gives them, with the text the back-reference took.
                if (kept_height == SIZE_MAX) {
                  kept.assign(regs, regs + 2 * nregs);
                  report_taken(mt, kept.data(), kept.data() + nregs);
                  if (describes_way(mt, from, target, kept.data(), false)) kept_height = snapshot_height;
                }
              } else if (describes_way(mt, from, target, regs, true)) {
                if (!defers || kept_height != SIZE_MAX || (defer_open == SIZE_MAX && *mt->ref_group < 0)) {
                  if (regs != mt->cur_start) std::copy(regs, regs + 2 * nregs, mt->cur_start);
                  mt->cur_end[0] = target;
                  return target;
                }
                // The first way whose back-reference took a non-empty text
                // waits for the later ways through the group to that text's
                // end: of those that pass assertions after its last byte
                // (none after it), the last one whose assertions no way
                // before it passed gives the registers.
                bool waited = defer_open != SIZE_MAX && *mt->ref_group == defer_group &&
                              *mt->ref_start == defer_start && *mt->ref_end == defer_end &&
                              static_cast<size_t>(*mt->ref_open) == defer_open;
                bool fresh =
                    waited && *mt->ref_asserted != 0 &&
                    std::find(defer_seen.begin(), defer_seen.end(), *mt->ref_asserted) == defer_seen.end();
                if (waited) defer_seen.push_back(*mt->ref_asserted);
                if (defer_open == SIZE_MAX || fresh) {
                  if (defer_open == SIZE_MAX) {
                    defer_open = static_cast<size_t>(*mt->ref_open);
                    defer_group = *mt->ref_group;
                    defer_start = *mt->ref_start;
                    defer_end = *mt->ref_end;
                    defer_seen.assign(1, *mt->ref_asserted);
                  }
                  deferred.assign(regs, regs + 2 * nregs);
                  report_taken(mt, deferred.data(), deferred.data() + nregs);
                  deferred[nregs] = target;
                  // Ways that differ from this one only after the group
                  // closed come after it.
                  size_t closed = static_cast<size_t>(*mt->ref_close);
                  while (!mt->choices.empty() && mt->choices.back().undo_height > closed)
                    mt->choices.pop_back();
                }
              }
            }
          }
          // The reference treats the end with a group still open as it
          // treats coming back to a node.
          // Only at the copy of the end its walk ends at: elsewhere the
          // way just ends there.
          reopened = copies && static_cast<long>(pos) == target &&
                     (end_first == ANY_END || first_assert == end_first) &&
                     !(snapshot_height != SIZE_MAX && mt->snapshot_live) && half_open(mt) &&
                     !(cursor >= 0 && byte_cursor >= 0 && first_assert != NO_ASSERTION &&
                       end_copy_at(mt, pos, byte_cursor) != cursor);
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
          // A non-empty text the operand of a `+` may take in whole copies
          // (see whole_copies), though hidden as a later iteration's text
          // of the `+` over the group or over one around it.
          bool plus_operand = n.next >= 0 && prog->nodes[static_cast<size_t>(n.next)].op == OP_LOOP &&
                              prog->nodes[static_cast<size_t>(n.next)].plus_first == at;
          bool whole = copies && a >= 0 && b > a && (*mt->run_node == at || plus_operand) &&
                       (mt->hidden[r] == HIDDEN_WHOLE || mt->hidden[r] >= 3);
          // The reference does not take, through an assertion passed since
          // the last byte, the text of a group that closed after it, where
          // a way from that byte closes the group and reaches the
          // back-reference through none.
          // A text hidden from back-references is taken where the
          // reference's search reaches this back-reference's successor
          // after it by a way with a text not hidden (see regex_backtrack).
          bool hidden_text =
              a >= 0 && b >= 0 && copies &&
              (mt->hidden[r] == 1 ||
               (mt->hidden[r] == 2 && a == static_cast<long>(pos)) ||  // see hidden_iteration
               (mt->hidden[r] >= 3 && mt->hidden[r] < 3 + static_cast<long>(nregs) && !whole &&
                !inner_optional(mt, at, static_cast<size_t>(mt->hidden[r] - 3), r)) ||
               (mt->hidden[r] >= 3 + static_cast<long>(nregs) && !whole &&
                (inside_group(mt, at, static_cast<size_t>(mt->hidden[r] - 3) - nregs)
                     ? !inner_optional(mt, at, static_cast<size_t>(mt->hidden[r] - 3) - nregs, r)
                     : !same_first(mt, r, static_cast<size_t>(mt->hidden[r] - 3) - nregs, from,
                                   static_cast<size_t>(target)))) ||
               (mt->hidden[r] == HIDDEN_WHOLE && !whole));
          std::array<long, 3> ref_key{at, static_cast<long>(pos), b - a};
          if (hidden_text && mt->hidden[r] == 1 && mt->revisited[r] != 1) {
            if (std::binary_search(mt->allowed_refs.begin(), mt->allowed_refs.end(), ref_key))
              hidden_text = false;
            else if (mt->hidden_refs.size() < 4096)
              mt->hidden_refs.push_back(ref_key);
          }
          if (a < 0 || b < 0 || hidden_text ||
              (copies && !end_copies && mt->assert_refs && first_assert != NO_ASSERTION &&
               mt->assert_closed[r] == epoch &&
               plain_reach_after(mt, byte_node, from, pos, mt->group_nodes[2 * r + 1]) &&
               epsilon_reach(mt, mt->group_nodes[2 * r + 1], at, true)) ||
              (cursor >= 0 && byte_cursor >= 0 && b == static_cast<long>(pos) &&
               !close_copy_leads(mt, mt->group_nodes[2 * r + 1], pos, byte_cursor, cursor))) {
            failed = true;
          } else if (b > a) {
            size_t len = static_cast<size_t>(b - a);
            if (mt->length - pos < len || memcmp(mt->s + a, mt->s + pos, len) != 0)
              failed = true;
            else
              consumed = len;
            if (consumed && whole && *mt->run_node < 0) {
              // The group of the `+` the run counts from: r's own, or the
              // one around it that hid r's text (3 + g, or 3 + nregs + g).
              size_t g = mt->hidden[r] >= 3 ? static_cast<size_t>(mt->hidden[r] - 3) % nregs : r;
              assign(mt, mt->run_node, static_cast<long>(at));
              assign(mt, mt->run_from, mt->entered[g]);
              assign(mt, mt->run_start, a);
              assign(mt, mt->run_end, b);
              assign(mt, mt->run_empty, empty_at_entry(mt, g) ? 1 : 0);
            }
          }
          if (!failed && copies && mt->taken_refs.size() < 4096) mt->taken_refs.push_back(ref_key);
          if (consumed && *mt->ref_group < 0 && mt->group_asserts[r]) {
            assign(mt, mt->ref_group, static_cast<long>(r));
            assign(mt, mt->ref_open, mt->open_height[r]);
            assign(mt, mt->ref_close, mt->close_height[r]);
            assign(mt, mt->ref_start, a);
            assign(mt, mt->ref_end, b);
            assign(mt, mt->ref_asserted, mt->assert_closed[r] >= 0 ? mt->close_asserts[r] : 0);
          }
          // A back-reference the way could leave out (the whole item of a
          // `*` or `?`) does not show which text it needed.
          if (!failed && !mt->skippable[static_cast<size_t>(at)]) assign(mt, &mt->referred[r], 1);
          if (!failed && snapshot_height != SIZE_MAX && mt->snapshot_live && mt->snapshot[r] == -1)
            assign(mt, mt->kept_unset, 1);
          // The reference's search takes an empty back-reference to a text
          // that ended before this position (but not one that is the whole
          // item of a loop) as a step of its own, once per position: coming
          // back to a node passed before it is no return. (The walk has no
          // use for the pass counts.)
          if (!failed && !consumed && walk_rules && b < static_cast<long>(pos) &&
              mt->passes[node] != static_cast<long>(pos) + 1 &&
              !(prog->nodes[static_cast<size_t>(n.next)].op == OP_LOOP &&
                prog->nodes[static_cast<size_t>(n.next)].next == node)) {
            assign(mt, &mt->passes[node], static_cast<long>(pos) + 1);
            empty_step = true;
          }
          break;  // an empty text: on at the same position
        }
        case OP_ASSERT:
          if (!regex_assertion_holds(n.arg, regex_context_at(mt->s, mt->length, pos, false),
                                     regex_context_at(mt->s, mt->length, pos, true)))
            failed = true;
          if (first_assert == NO_ASSERTION && !(in_loose(pos, node) && regex_loose_assertion(prog, node)))
            first_assert = node;
          if (!failed)
            assign(mt, mt->asserts,
                   static_cast<long>(static_cast<uint32_t>(*mt->asserts) | assertion_bit(mt, at)));
          // Outside every `+`, any assertion makes the nodes after it
          // copies; inside one, only one that ends a group.
          if (!failed && !closing_assert &&
              (mt->within_index[at] == mt->within_index[at + 1] ||
               prog->nodes[static_cast<size_t>(n.next)].op == OP_CLOSE)) {
            closing_assert = true;
            closing_node = node;
          }
          if (!failed && node == closing_node) closing_passes++;
          break;
        default:
          break;
      }
    if (check_kept && !failed &&
        (mt->cur_start[n.arg] != mt->snapshot[static_cast<size_t>(n.arg)] ||
         mt->cur_end[n.arg] != mt->snapshot[nregs + static_cast<size_t>(n.arg)])) {
      if (soft)
        snapshot_height = SIZE_MAX;
      else
        failed = true;
    }
    if (consumed) {
      pos += consumed;
      epoch++;
      steps = 0;
      first_assert = NO_ASSERTION;
      assign(mt, mt->asserts, 0);
      step = ++mt->steps_taken;
      closing_assert = false;
      closing_node = -1;
      closing_passes = 0;
      entry_same = prev_same = false;
      previous = node;
      node = next;
      byte_node = next;
      if (byte_cursor >= 0) cursor = -2;
      resumed = false;
      after_byte = true;
      continue;
    }
    if (!failed && ++steps > 4 * m + 4) failed = true;  // a loop that makes no progress
    // Back at a node passed since the last byte: the registers are
    // complete unless a group is still open. They are kept, and taken if
    // this way does reach the end. After an assertion the way goes on
    // instead, to the other successor, as the reference does; but back at
    // a copy made after an assertion that ends a group (not a `+` loop
    // node, in no later iteration of a `+`), it is back where it passed
    // that assertion, the first since the last byte, again since it left
    // the node: the registers are kept, or
    // with a group open the last choice is taken; and so it is back at a
    // node passed before such an assertion, where the way resumed at no
    // choice since and no group is open: coming back round the loop
    // through it is coming back as without the assertion. Otherwise the
    // way goes on. An empty back-reference since then is a step of its
    // own, except where the node is a loop around it.
    long passed_step = 0;
    uint32_t seen = copy;  // the copy whose pass counts
    bool come_back = first_assert == NO_ASSERTION;
    if (!come_back && (copy >> 31) && n.plus_first < 0 && (copy & ~(uint32_t{1} << 31)) == 0) {
      uint32_t before = copy & ~(uint32_t{1} << 31);
      if (!resumed && closing_node == first_assert && closes_into(prog, closing_node, node) &&
          *via_of(mt, node, before) == epoch && !half_open(mt) && repeated_close(prog, closing_node)) {
        come_back = true;
        seen = before;
      } else {
        come_back = (copy_same && !half_open(mt)) ||
                    (first_assert == closing_node &&
                     mt->closing_via[(static_cast<uint64_t>(node) << 32) | copy] != closing_passes);
      }
    }
    if (!failed && !bare_here && walk_rules && come_back && *via_of(mt, node, seen) == epoch &&
        ((passed_step = mt->step_via[(static_cast<uint64_t>(node) << 32) | seen]) == step ||
         around_steps(mt, at, step, passed_step)) &&
        snapshot_height == SIZE_MAX) {
      if (half_open(mt)) {
        failed = true;
        reopened = copies;
      } else {
        snapshot_height = mt->log.size();
        snapshot_asserted = first_assert != NO_ASSERTION;
        soft = false;
        mt->snapshot.assign(mt->cur_start, mt->cur_start + 2 * nregs);
        assign(mt, &mt->snapshot_live, 1);
        if (!held && !snapshot_asserted && !end_copies) {
          held = true;
          held_epoch = epoch;
          held_node = node;
          held_height = snapshot_height;
          mt->held = mt->snapshot;
        }
      }
    }
    if (!failed && !walk_rules) {
      // Every way, but a node at most twice between two bytes: enough for
      // one empty loop iteration.
      long passes = mt->via[node] == epoch ? mt->passes[node] + 1 : 1;
      if (passes > 2)
        failed = true;
      else
        assign(mt, &mt->passes[node], passes);
    }
    if (!failed) {
      assign(mt, via_of(mt, node, copy), epoch);
      assign(mt, &mt->step_via[(static_cast<uint64_t>(node) << 32) | copy], step);
      if (copy >> 31)
        assign(mt, &mt->closing_via[(static_cast<uint64_t>(node) << 32) | copy], closing_passes);
      if (empty_step) {
        size_t began = static_cast<size_t>(++mt->steps_taken);
        if (mt->step_from.size() <= began) {
          mt->step_from.resize(2 * began);
          mt->step_ref.resize(2 * began);
        }
        mt->step_from[began] = step;
        mt->step_ref[began] = at;
        step = static_cast<long>(began);
      }
      // At the free end, a second iteration of a `+` after an empty first
      // one takes the loose assertions in it as none.
      if (copies && free_end && n.op == OP_LOOP && n.plus_first >= 0 && static_cast<long>(pos) == target &&
          *mt->loose_loop < 0 && mt->looped[node] != 1 &&
          (*via_of(mt, n.plus_first, copy_of(mt, n.plus_first, -1, false)) == epoch ||
           *via_of(mt, n.plus_first, copy_of(mt, n.plus_first, -1, true)) == epoch)) {
        bool any = false;
        for (int32_t k = n.plus_first; k < node && !any; k++) any = regex_loose_assertion(prog, k);
        if (any) {
          if (loose_valid.empty()) loosen();
          assign(mt, mt->loose_loop, node);
        }
      }
      bool to_alt = false;
      size_t refs_height = mt->taken_refs.size();
      int32_t cursor_alt = cursor >= 0 ? w.copy_alt[static_cast<size_t>(cursor)] : -1;
      if (alt >= 0) {
        bool first = is_valid(pos, next), second = is_valid(pos, alt);
        if (first && second) {
          if (walk_rules && *via_of(mt, next,
                                    end_copies ? END_COPY
                                    : copies ? copy_of(mt, next, node, closing_assert && next != closing_node)
                                             : 0) == epoch)
            to_alt = true;
          else
            mt->choices.push_back(
                {alt,          pos,           mt->log.size(), epoch,           steps,
                 first_assert, step,          closing_assert, closing_node,    closing_passes,
                 stale,        stale_version, byte_node,      cursor_alt,      byte_cursor,
                 resumed,      copy_same,     node,           snapshot_height, soft,
                 refs_height});
        } else if (second) {
          to_alt = true;
        }
      }
      if (cursor >= 0) cursor = to_alt ? cursor_alt : w.copy_next[static_cast<size_t>(cursor)];
      entry_same = (alt >= 0 && !to_alt) || n.op == OP_ASSERT;
      prev_same = copy_same;
      if (to_alt) next = alt;
      previous = node;
      node = next;
      continue;
    }
    if (defer_open != SIZE_MAX && (mt->choices.empty() || mt->choices.back().undo_height <= defer_open)) {
      std::copy(deferred.begin(), deferred.end(), mt->cur_start);
      std::fill(mt->referred, mt->referred + nregs, -1);  // the texts are in place
      return target;
    }
    if (kept_height != SIZE_MAX && (mt->choices.empty() || mt->choices.back().undo_height <= kept_height)) {
      std::copy(kept.begin(), kept.end(), mt->cur_start);
      std::fill(mt->referred, mt->referred + nregs, -1);  // the texts are in place
      mt->cur_end[0] = target;
      return target;
    }
    if (mt->choices.empty()) return target < 0 ? best : -1;
    choice c = mt->choices.back();
    mt->choices.pop_back();
    snapshot_height = c.kept_at;
    soft = c.soft;
    if (snapshot_height != SIZE_MAX && soft) {  // a newer one may have taken its place
      mt->snapshot.assign(mt->held.begin(), mt->held.end());
      snapshot_asserted = false;
    }
    if (held && c.undo_height < held_height && c.epoch != held_epoch) held = false;
    bool keep = held && snapshot_height == SIZE_MAX && c.undo_height < held_height &&
                held_over(prog, held_node, c.origin);
    // Resumed at the position where the way came back with a group open,
    // at the other branch of an alternation or a `?` (not the way out of a
    // loop), at a two-way node or a closing node and with a group still
    // open, the way keeps for the back-references on the start of each
    // group it gave up after opening there anew: one whose text before
    // ended there has the empty text there (\(\(a*\)\|b?\)*\2x on aax:
    // the a* of the second iteration comes back to its loop with both
    // groups open, the way resumes at b? in the first group, and \2 takes
    // the empty text at 2).
    int32_t resumed_at = end_copies ? w.copy_base[static_cast<size_t>(c.node)] : c.node;
    regex_op resumed_op = reopened && c.pos == pos ? prog->nodes[static_cast<size_t>(resumed_at)].op : OP_END;
    int32_t origin_at = end_copies ? w.copy_base[static_cast<size_t>(c.origin)] : c.origin;
    bool carry = (resumed_op == OP_BRANCH || resumed_op == OP_LOOP || resumed_op == OP_CLOSE) &&
                 prog->nodes[static_cast<size_t>(origin_at)].op == OP_BRANCH;
    if (carry) std::copy(mt->text_start, mt->text_start + nregs, mt->carried.begin());
    while (mt->log.size() > c.undo_height) {
      *mt->log.back().slot = mt->log.back().old;
      mt->log.pop_back();
    }
    carry = carry && half_open(mt);
    for (size_t r = 1; carry && r < nregs; r++)
      if (mt->carried[r] == static_cast<long>(c.pos) && mt->text_start[r] != mt->carried[r] &&
          mt->text_end[r] == static_cast<long>(c.pos))
        assign(mt, &mt->text_start[r], mt->carried[r]);
    if (keep) {
      snapshot_height = held_height = mt->log.size();
      snapshot_asserted = false;
      soft = c.origin != held_node;
      mt->snapshot.assign(mt->held.begin(), mt->held.end());
      assign(mt, &mt->snapshot_live, 1);
    }
    mt->taken_refs.resize(std::min(mt->taken_refs.size(), c.taken_height));
    previous = -1;  // a choice is taken from a two-way node, never a loop's own
    node = c.node;
    pos = c.pos;
    epoch = c.epoch;
    steps = c.steps;
    first_assert = c.first_assert;
    step = c.step;
    closing_assert = c.closing_assert;
    closing_node = c.closing_node;
    closing_passes = c.closing_passes;
    stale = c.stale;
    stale_version = c.stale_version;
    byte_node = c.byte_node;
    cursor = c.cursor;
    byte_cursor = c.byte_cursor;
    entry_same = false;
    prev_same = c.copy_same;
    bare = reopened;
    resumed = c.resumed || reopened;
  }
}

}  // namespace

long regex_backtrack(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t last_end,
                     bool again, long *start, long *end) {
  if (!prog->work.matcher) prog->work.matcher.reset(new regex_matcher);
  matcher &mt = *prog->work.matcher;
  mt.again = again;
  if (!again) mt.places.clear();
  mt.prog = prog;
  mt.assert_refs = false;
  mt.hide_ends = true;
  mt.checked = true;
  mt.copy_refs = false;
  mt.plain = false;
  mt.after_from = SIZE_MAX;
  mt.check.reach.clear();
  mt.check.budget = regex_way_check().budget;
  mt.referenced.clear();
  mt.s = s;
  mt.length = length;
  mt.last_end = std::min(last_end, length);
  mt.nregs = prog->nsub + 1;
  size_t m = prog->nodes.size();
  mt.state.resize(18 * mt.nregs + 4 * m + 14);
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
  mt.entered = mt.saved_version + mt.nregs;
  mt.hidden = mt.entered + mt.nregs;
  mt.loose_loop = mt.hidden + mt.nregs;
  mt.referred = mt.loose_loop + 1;
  mt.kept_unset = mt.referred + mt.nregs;
  mt.given_back = mt.kept_unset + 1;
  mt.given_at = mt.given_back + mt.nregs;
  mt.assert_closed = mt.given_at + mt.nregs;
  mt.close_asserts = mt.assert_closed + mt.nregs;
  mt.open_height = mt.close_asserts + mt.nregs;
  mt.close_height = mt.open_height + mt.nregs;
  mt.ref_group = mt.close_height + mt.nregs;
  mt.ref_open = mt.ref_group + 1;
  mt.ref_close = mt.ref_open + 1;
  mt.ref_start = mt.ref_close + 1;
  mt.ref_end = mt.ref_start + 1;
  mt.ref_asserted = mt.ref_end + 1;
  mt.run_node = mt.ref_asserted + 1;
  mt.run_from = mt.run_node + 1;
  mt.run_start = mt.run_from + 1;
  mt.run_end = mt.run_start + 1;
  mt.run_empty = mt.run_end + 1;
  mt.asserts = mt.run_empty + 1;
  mt.first_open = mt.asserts + 1;
  mt.revisited = mt.first_open + mt.nregs;
  mt.loop_revisit = mt.revisited + mt.nregs;
  std::vector<uint8_t> &skippable = prog->work.skippable;
  if (skippable.size() != m) {
    skippable.assign(m, 0);
    for (size_t k = 0; k < m; k++) {
      const regex_node &n = prog->nodes[k];
      if (n.next < 0 || prog->nodes[static_cast<size_t>(n.next)].op != OP_BACKREF) continue;
      int32_t after = prog->nodes[static_cast<size_t>(n.next)].next;
      if ((n.op == OP_BRANCH && after == n.alt) ||
          (n.op == OP_LOOP && n.plus_first < 0 && after == static_cast<int32_t>(k)))
        skippable[static_cast<size_t>(n.next)] = 1;
    }
  }
  mt.skippable = skippable.data();
  std::vector<int32_t> &group_nodes = prog->work.group_nodes;
  if (group_nodes.size() != 2 * mt.nregs) {
    group_nodes.assign(2 * mt.nregs, -1);
    for (size_t k = 0; k < m; k++)
      if (prog->nodes[k].op == OP_OPEN || prog->nodes[k].op == OP_CLOSE)
        group_nodes[2 * static_cast<size_t>(prog->nodes[k].arg) + (prog->nodes[k].op == OP_CLOSE)] =
            static_cast<int32_t>(k);
  }
  mt.group_nodes = group_nodes.data();
  std::vector<uint32_t> &assertion_bits = prog->work.assertion_bits;
  if (assertion_bits.size() != m) {
    assertion_bits.assign(m, 0);
    for (size_t k = 0, order = 0; k < m; k++)
      if (prog->nodes[k].op == OP_ASSERT) assertion_bits[k] = uint32_t{1} << (order++ % 30);
  }
  mt.assertion_bits = assertion_bits.data();
  mt.group_asserts.assign(mt.nregs, 0);
  for (size_t r = 1; r < mt.nregs; r++)
    for (int32_t k = group_nodes[2 * r]; k >= 0 && k < group_nodes[2 * r + 1] && !mt.group_asserts[r]; k++)
      mt.group_asserts[r] = prog->nodes[static_cast<size_t>(k)].op == OP_ASSERT;
  mt.carried.resize(mt.nregs);
  mt.closes.resize(mt.nregs);
  mt.closes_from.assign(mt.nregs, -1);
  mt.out_reach.resize(mt.nregs);
  mt.out_from.assign(mt.nregs, -1);
  mt.inner_closes.resize(mt.nregs);
  mt.inner_from.assign(mt.nregs, -1);
  mt.same_opens.resize(mt.nregs);
  mt.same_from.assign(mt.nregs, -1);
  mt.ends.resize(mt.nregs);
  mt.ends_from.assign(mt.nregs, -1);
  mt.ends_ctx.assign(mt.nregs, 0);
  mt.later.resize(mt.nregs);
  mt.later_from.assign(mt.nregs, -1);
  mt.first_closes.resize(mt.nregs);
  mt.first_from.assign(mt.nregs, -1);
  mt.first_empty.assign(mt.nregs, 0);
  mt.nested.resize(mt.nregs);
  mt.nested_from.assign(mt.nregs, -1);
  mt.nested_loop.assign(mt.nregs, -1);
  mt.later_first.resize(mt.nregs);
  mt.later_open.resize(mt.nregs);
  mt.later_first_from.assign(mt.nregs, -1);
  mt.later_first_bits.assign(mt.nregs, -1);
  mt.later_open_bits.assign(mt.nregs, -1);
  mt.later_open_from.assign(mt.nregs, -1);
  mt.own_open.resize(mt.nregs);
  mt.own_open_from.assign(mt.nregs, -1);
  std::vector<int32_t> &index = prog->work.plus_within_index, &within = prog->work.plus_within;
  if (index.size() != m + 1) {
    index.assign(m + 1, 0);
    for (size_t q = 0; q < m; q++)
      if (prog->nodes[q].op == OP_LOOP && prog->nodes[q].plus_first >= 0)
        for (size_t k = static_cast<size_t>(prog->nodes[q].plus_first); k < q; k++) index[k + 1]++;
    for (size_t k = 0; k < m; k++) index[k + 1] += index[k];
    within.assign(static_cast<size_t>(index[m]), 0);
    std::vector<int32_t> fill(index.begin(), index.end() - 1);
    for (size_t q = 0; q < m; q++)  // inner loops end first: innermost first
      if (prog->nodes[q].op == OP_LOOP && prog->nodes[q].plus_first >= 0)
        for (size_t k = static_cast<size_t>(prog->nodes[q].plus_first); k < q; k++)
          within[static_cast<size_t>(fill[k]++)] = static_cast<int32_t>(q);
  }
  mt.within_index = index.data();
  mt.within = within.data();
  std::vector<uint8_t> referenced(mt.nregs);
  for (int32_t k : prog->consumers)
    if (prog->nodes[static_cast<size_t>(k)].op == OP_BACKREF)
      referenced[prog->reg_map[static_cast<size_t>(prog->nodes[static_cast<size_t>(k)].arg)]] = 1;
  for (size_t r = 0; r < mt.nregs; r++)
    if (referenced[r]) mt.referenced.push_back(r);
  mt.first_states.size = 2 + 2 * mt.referenced.size();
  mt.first_states.overflows = true;
  mt.way_states.size = 19 + 16 * mt.nregs;
  for (const regex_node &n : prog->nodes)
    if (n.op == OP_LOOP && n.plus_first >= 0) mt.way_states.size += 2;
  // A million states at least (about 24 MB), more for a long subject (a
  // group's texts there are as many as the square of its length), at most
  // four million; past them a million more, each in place of another.
  size_t span = mt.last_end - from + 1;
  mt.first_states.limit =
      std::min<size_t>(size_t{1} << 22, std::max({size_t{1} << 20, 16 * m * span, 8 * span * span}));
  // The later searches' keys are longer: as many as fit in 32 MB.
  mt.way_states.limit = std::max<size_t>(1024, (size_t{8} << 20) / mt.way_states.size);
  mt.budget = -1;
  mt.coarse = false;
  mt.hash_from = from;
  mt.prefix_hash.resize(span);
  mt.hash_power.resize(span);
  mt.prefix_hash[0] = 0;
  mt.hash_power[0] = 1;
  for (size_t i = 0; i + 1 < span; i++) {
    mt.prefix_hash[i + 1] = mt.prefix_hash[i] * 0x100000001b3u + s[from + i] + 1;
    mt.hash_power[i + 1] = mt.hash_power[i] * 0x100000001b3u;
  }
  long best = run(&mt, from, -1, ANY_END, EVERY_WAY);
  if (best < 0) return best;
  // Each kind of search for the registers below may take a few million
  // steps, whatever the number of runs it makes. Where a kind finds no way
  // within them, the next one gives the registers; the last one follows
  // each state of the first search once, so it takes no longer than that
  // search did.
  const long budget = long{1} << 22;
  mt.budget = budget;
  // As in the walk, a way that passes no assertion after its last byte is
  // preferred. Back at a node passed since the last byte, the registers
  // are taken as they are; where that leaves no way at all, the walk
  // without copies, and then the first way to the end, gives them.
  long found = -1;
  // A search over the copies where a back-reference failed on a hidden
  // text only, and the way found takes a text not hidden at the same
  // back-reference, position and length, goes again taking the hidden
  // text there: the reference's search reaches the back-reference's
  // successor there, and its walk goes on from it whatever the text
  // (\(\|c\)+c*\1 on c takes the group for c, then an empty iteration,
  // whose text \1 takes; with x* for c*, no match ends at 1).
  auto over_copies = [&](int32_t end_first, bool end_copies) {
    mt.allowed_refs.clear();
    long got = run(&mt, from, best, end_first, WALK_COPIES, end_copies);
    if (got < 0 || mt.hidden_refs.empty()) return got;
    std::vector<std::array<long, 3>> taken = mt.taken_refs, hidden = mt.hidden_refs;
    std::sort(taken.begin(), taken.end());
    std::sort(hidden.begin(), hidden.end());
    bool meets = false;
    for (const std::array<long, 3> &t : hidden)
      meets = meets || std::binary_search(taken.begin(), taken.end(), t);
    if (!meets) return got;
    mt.allowed_refs = taken;
    long retry = run(&mt, from, best, end_first, WALK_COPIES, end_copies);
    mt.allowed_refs.clear();
    if (retry >= 0 || retry == -2) return retry;
    return run(&mt, from, best, end_first, WALK_COPIES, end_copies);
  };
  // The searches over the copies go first with the back-references that
  // fail on a text closed after an assertion (see run), then without.
  mt.copy_refs = prog->assertions && regex_copies(prog);
  for (int strict = prog->assertions ? 1 : 0; strict >= 0 && found == -1; strict--) {
    mt.assert_refs = strict == 1;
    if (prog->assertions) {
      found = over_copies(NO_ASSERTION, false);
      // The reference ends its walk at one end node only: where none is
      // reached without an assertion after the last byte, the copy of the
      // end made for the assertion it meets first in its closures.
      // For an empty match that passes no `+`, that end copy is found
      // as in the walk, and the search goes over the copies.
      regex_reach table;
      const std::vector<int32_t> &order = assertion_order(prog);
      std::vector<int32_t> candidates;
      if (found == -1 && !regex_reach_table(prog, s, length, from, static_cast<size_t>(best), false, &table))
        return -2;
      if (found == -1)
        for (int32_t a : order)
          if (table.has(static_cast<size_t>(best), a)) candidates.push_back(a);
      // But where that assertion ends a group, coming back to the nodes
      // passed before it counts as in the search here (see run): the
      // search over the pattern's nodes decides.
      bool closing_first =
          !candidates.empty() &&
          prog->nodes[static_cast<size_t>(prog->nodes[static_cast<size_t>(candidates[0])].next)].op ==
              OP_CLOSE;
      if (found == -1 && best == static_cast<long>(from) && !closing_first) {
        int done = regex_end_copy_valid(prog, s, length, from, from);
        if (done == 0) return -2;
        if (done == 1) found = over_copies(ANY_END, true);
      }
      for (size_t i = 0; i < candidates.size() && found == -1; i++) found = over_copies(candidates[i], false);
    }
    if (found == -1) found = over_copies(ANY_END, false);
  }
  mt.assert_refs = false;
  mt.copy_refs = false;
  mt.budget = budget;
  if (found == -1 && prog->assertions) found = run(&mt, from, best, NO_ASSERTION, WALK);
  if (found == -1) found = run(&mt, from, best, ANY_END, WALK);
  mt.budget = budget;
  if (found == -1) found = run(&mt, from, best, ANY_END, EVERY_WAY);
  mt.budget = -1;
  mt.coarse = true;
  if (found == -1) found = run(&mt, from, best, ANY_END, EVERY_WAY);
  // Where the registers of every way the rules take describe no single
  // way, the first way's own texts are reported.
  if (found == -1) {
    mt.checked = false;
    mt.plain = true;
    found = run(&mt, from, best, ANY_END, EVERY_WAY);
  }
  if (found == -2) return -2;
  report_taken(&mt, mt.cur_start, mt.cur_end);
  for (size_t r = 0; r < mt.nregs; r++) {
    start[r] = mt.cur_start[prog->reg_map[r]];
    end[r] = mt.cur_end[prog->reg_map[r]];
  }
  start[0] = static_cast<long>(from);
  end[0] = best;
  return best;
}

void regex_backtrack_done(regex_program *prog) {
  if (prog->work.matcher) trim(prog->work.matcher.get());
}
