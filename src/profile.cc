// The macro profile (--macro-profile, --macro-flamegraph): calls, time and
// expansion bytes of every macro call, gathered per chain of calls (a call
// and the calls in whose arguments it was read, as the backtrace lists
// them) and written when the run ends, as a table per name and as folded
// stacks. A call lasts from the reading of its name to the pushing back of
// its expansion.
#include "src/qz.h"

#include <ctime>

bool profiling;

static const char *table_name, *folded_name;

// What the table says about one name.
struct name_stats {
  name_stats *next;   // in its hash chain
  name_stats *later;  // the next name met, for the table
  const char *name;
  uint64_t calls, bytes;
  int64_t total, self;  // nanoseconds
  int depth, on_path;
};

// One distinct chain of calls: this name called inside the parent's chain.
struct call_node {
  call_node *parent, *child, *sibling;
  const char *name;
  name_stats *stats;
  uint64_t calls, bytes;
  int64_t total, self;
  int depth;
};

struct open_call {
  call_node *node;
  int64_t start, children;
};

static obstack arena;  // names, their statistics and the chains, freed at the end
static call_node root;
static open_call *open_calls;
static size_t open_count, open_room;
static int64_t run_start, inside_calls;
static const size_t STATS_BUCKETS = 1024;
static name_stats **stats_table;
static name_stats *first_stats, **last_stats = &first_stats;

static int64_t now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void profile_set_table(const char *name) { table_name = name; }
void profile_set_folded(const char *name) { folded_name = name; }

bool profile_start() {
  if (!table_name && !folded_name) return false;
  obstack_init(&arena);
  stats_table = static_cast<name_stats **>(xcalloc(STATS_BUCKETS, sizeof *stats_table));
  profiling = true;
  run_start = now();
  return true;
}

static name_stats *stats_of(const char *name) {
  name_stats **bucket = &stats_table[hash(name) & (STATS_BUCKETS - 1)];
  for (name_stats *s = *bucket; s; s = s->next)
    if (strcmp(s->name, name) == 0) return s;
  auto *s = static_cast<name_stats *>(obstack_alloc(&arena, sizeof(name_stats)));
  memset(s, 0, sizeof *s);
  s->name = obstack_copy0(&arena, name, strlen(name));
  s->next = *bucket;
  *bucket = s;
  *last_stats = s;
  last_stats = &s->later;
  return s;
}

void profile_enter(const char *name) {
  call_node *parent = open_count ? open_calls[open_count - 1].node : &root;
  call_node **link = &parent->child;
  call_node *n = *link;
  while (n && strcmp(n->name, name) != 0) {
    link = &n->sibling;
    n = *link;
  }
  if (!n) {
    n = static_cast<call_node *>(obstack_alloc(&arena, sizeof(call_node)));
    memset(n, 0, sizeof *n);
    n->parent = parent;
    n->stats = stats_of(name);
    n->name = n->stats->name;
    n->depth = parent->depth + 1;
    n->sibling = parent->child;
    parent->child = n;
  } else if (link != &parent->child) {
    // The chain called last goes first: a loop finds it at once.
    *link = n->sibling;
    n->sibling = parent->child;
    parent->child = n;
  }
  n->calls++;
  if (open_count == open_room) {
    open_room = open_room ? 2 * open_room : 64;
    open_calls = static_cast<open_call *>(xrealloc(open_calls, open_room * sizeof *open_calls));
  }
  open_calls[open_count++] = {n, now(), 0};
}

static void close_call(int64_t end, size_t bytes) {
  open_call c = open_calls[--open_count];
  int64_t elapsed = end - c.start;
  c.node->total += elapsed;
  c.node->self += elapsed - c.children;
  c.node->bytes += bytes;
  if (open_count)
    open_calls[open_count - 1].children += elapsed;
  else
    inside_calls += elapsed;
}

void profile_leave() {
  size_t bytes = pending_expansion_length();
  close_call(now(), bytes);
}

// ------------------------------------------------------------ the files

// Puts the children of n in the order of their names.
static void sort_children(call_node *n, call_node ***buffer, size_t *room) {
  size_t count = 0;
  for (call_node *c = n->child; c; c = c->sibling) count++;
  if (count < 2) return;
  if (count > *room) {
    *room = count;
    *buffer = static_cast<call_node **>(xrealloc(*buffer, count * sizeof **buffer));
  }
  call_node **all = *buffer;
  count = 0;
  for (call_node *c = n->child; c; c = c->sibling) all[count++] = c;
  qsort(all, count, sizeof *all, [](const void *a, const void *b) {
    return strcmp((*static_cast<call_node *const *>(a))->name, (*static_cast<call_node *const *>(b))->name);
  });
  for (size_t i = 0; i + 1 < count; i++) all[i]->sibling = all[i + 1];
  all[count - 1]->sibling = nullptr;
  n->child = all[0];
}

static void write_time(FILE *fp, int64_t ns) {
  xfprintf(fp, "%lld.%03lld", static_cast<long long>(ns / 1000), static_cast<long long>(ns % 1000));
}

// One walk over the chains, parents before children and each node's
// children by name: it adds each chain to the statistics of its name (the
// total only for a call not nested in another of the same name, so that
// recursion is not counted twice) and writes each chain as a line of
// folded stacks to folded, if there is one.
static void walk_chains(FILE *folded) {
  call_node **buffer = nullptr;
  size_t room = 0;
  obstack path;
  obstack_init(&path);
  sort_children(&root, &buffer, &room);
  call_node *n = root.child;
  while (n) {
    name_stats *s = n->stats;
    s->calls += n->calls;
    s->bytes += n->bytes;
    s->self += n->self;
    if (!s->on_path++) s->total += n->total;
    if (n->depth > s->depth) s->depth = n->depth;
    if (folded) {
      if (n->depth > 1) obstack_1grow(&path, ';');
      obstack_grow(&path, n->name, strlen(n->name));
      fwrite(obstack_base(&path), 1, obstack_object_size(&path), folded);
      xfprintf(folded, " %lld\n", static_cast<long long>((n->self + 500) / 1000));
    }
    sort_children(n, &buffer, &room);
    if (n->child) {
      n = n->child;
      continue;
    }
    for (;;) {
      n->stats->on_path--;
      if (folded) obstack_blank(&path, -static_cast<ptrdiff_t>(strlen(n->name) + (n->depth > 1)));
      if (n->sibling) {
        n = n->sibling;
        break;
      }
      n = n->parent;
      if (n == &root) {
        n = nullptr;
        break;
      }
    }
  }
  obstack_free(&path, nullptr);
  free(buffer);
}

static int by_self_time(const void *a, const void *b) {
  const name_stats *x = *static_cast<name_stats *const *>(a), *y = *static_cast<name_stats *const *>(b);
  if (x->self != y->self) return x->self > y->self ? -1 : 1;
  return strcmp(x->name, y->name);
}

static void write_table(FILE *fp, void *data) {
  int64_t outside = *static_cast<int64_t *>(data);
  size_t count = 0;
  for (name_stats *s = first_stats; s; s = s->later) count++;
  auto **all = static_cast<name_stats **>(xmalloc((count ? count : 1) * sizeof(name_stats *)));
  count = 0;
  for (name_stats *s = first_stats; s; s = s->later) all[count++] = s;
  qsort(all, count, sizeof *all, by_self_time);
  fputs("macro\tcalls\ttotal_us\tself_us\tbytes\tmax_depth\n", fp);
  for (size_t i = 0; i < count; i++) {
    const name_stats *s = all[i];
    xfprintf(fp, "%s\t%llu\t", s->name, static_cast<unsigned long long>(s->calls));
    write_time(fp, s->total);
    putc('\t', fp);
    write_time(fp, s->self);
    xfprintf(fp, "\t%llu\t%d\n", static_cast<unsigned long long>(s->bytes), s->depth);
  }
  // The time outside every call, so that the self times add up to the run.
  fputs("(outside)\t0\t", fp);
  write_time(fp, outside);
  putc('\t', fp);
  write_time(fp, outside);
  fputs("\t0\t0\n", fp);
  free(all);
}

bool profile_write() {
  if (!profiling) return true;
  profiling = false;
  // Calls still open when the run ends (qzexit, a fatal error) end here.
  int64_t end = now();
  while (open_count) close_call(end, 0);
  int64_t outside = end - run_start - inside_calls;

  bool ok = true;
  if (folded_name)
    ok = write_report(
        folded_name, [](FILE *fp, void *) { walk_chains(fp); }, nullptr);
  else
    walk_chains(nullptr);
  if (table_name && !write_report(table_name, write_table, &outside)) ok = false;
  free(open_calls);
  open_calls = nullptr;
  free(stats_table);
  stats_table = nullptr;
  obstack_free(&arena, nullptr);
  return ok;
}
