// Arguments passed on by reference (args.cc): the records of the blocks
// that keep arguments alive, of the references that stand for the text
// of `$@', of texts that hold references and of a call's argument list.
// Their fields are this module's: everything else uses the functions and
// the inline helpers below, which the hot paths need in line.
#ifndef QZ_SRC_ARGS_H
#define QZ_SRC_ARGS_H

#include "src/qz.h"

// ---------------------------------------------------------------- records

// A reference at an offset of a text; the text has a NUL there.
struct ref_piece {
  size_t offset;
  arg_ref *ref;
};

// A text with references, holding one on each.
struct composite_text {
  char *text;
  size_t length;  // bytes, placeholders included
  int count;
  int depth;  // deepest nesting of references inside
  ref_piece *pieces;
};

// Arguments copied out of a call once a reference needs them.
struct arg_block {
  int refs;
  int count;
  int depth;
  unsigned balance_key;  // quote pair next_unbalanced was computed for
  int *next_unbalanced;  // the first argument at or after i whose text is not balanced
  token_value *args;     // VALUE_TEXT or VALUE_COMPOSITE
};

// Arguments begin..end-1 of a block.
struct ref_segment {
  arg_block *block;
  int begin, end;
};

// The text of `$@' over some arguments: each enclosed in lq and rq,
// separated by commas.
struct arg_ref {
  int refs;
  int argc;
  int depth;
  int nsegs;
  unsigned char lq, rq;
  size_t length;  // of that text; SIZE_MAX until measured
  ref_segment *segs;
};

// A run of a call's arguments that lies in a block, before own record
// `at'.
struct arg_segment {
  int at;
  ref_segment run;
};

// A call's arguments: its own records, with runs that lie in blocks
// inserted among them.
struct arg_list {
  int argc;
  token_value **own;
  int nown;
  const arg_segment *segs;
  int nsegs;
  bool shared;           // has runs or composite records
  arg_block *own_block;  // the own records, once a reference needed them
};

// References recorded for a text being built, in the order of their
// offsets. One list may serve texts nested in one another: each text's
// pieces lie above the mark taken when it began.
struct piece_list {
  ref_piece *pieces;
  int count, capacity;
};

// Runs of arguments that calls being collected take whole from
// references, the innermost call's on top, above its mark.
struct run_list {
  arg_segment *segs;
  int count, capacity;
};

// ------------------------------------------------------------- references

void set_ref_quotes(bool enabled, unsigned char lq, unsigned char rq);
// A reference to arguments from..argc-1, or null (none, or too deep).
arg_ref *make_arg_ref(arg_list *args, int from);
// Whether the scanner may take the reference whole under the current
// quotes.
bool ref_capturable(const arg_ref *ref);
void ref_release(arg_ref *ref);
inline int ref_argc(const arg_ref *ref) { return ref->argc; }
// The text of a reference opens with its left quote.
inline int ref_first_byte(const arg_ref *ref) { return ref->lq; }
token_value *ref_arg(const arg_ref *ref, int i);
// The block and index of the last argument; the caller gets a hold on
// the block.
arg_block *ref_last_arg(const arg_ref *ref, int *index);

void block_release(arg_block *b);
inline token_value *block_arg(const arg_block *b, int i) { return &b->args[i]; }

// Releases the references of composite records among values.
void release_values(token_value **values, int n);

// ------------------------------------------------------------------- text

// The text a value stands for, references written out: appended to obs;
// or NUL-terminated in memory from xmalloc, its length in *length.
void grow_value(obstack *obs, const token_value *v);
char *value_text(const token_value *v, size_t *length);
// The same for the text of a reference.
void grow_ref(obstack *obs, arg_ref *ref);
char *ref_text(arg_ref *ref, size_t *length);

// ----------------------------------------------------------------- pieces

// The number of pieces, which is the mark a text beginning now takes;
// whether any were recorded since a mark; the offset and reference of
// piece i.
inline int piece_count(const piece_list *l) { return l->count; }
inline bool pieces_since(const piece_list *l, int mark) { return l->count != mark; }
inline size_t piece_offset(const piece_list *l, int i) { return l->pieces[i].offset; }
inline arg_ref *piece_ref(const piece_list *l, int i) { return l->pieces[i].ref; }
// Appends a placeholder for ref to obs and records it, taking over the
// caller's hold.
void grow_ref_piece(obstack *obs, piece_list *l, arg_ref *ref);
// Appends the bytes of v to obs; those of a composite value come with its
// references, recorded with a hold of their own.
void grow_value_pieces(obstack *obs, piece_list *l, const token_value *v);
// The text just finished on arena (length bytes at text) with the pieces
// recorded since mark: a composite text on arena that takes over their
// holds, or null when there are none.
composite_text *take_composite(obstack *arena, char *text, size_t length, piece_list *l, int mark);
// Releases the pieces recorded since mark; drop_pieces tests in line
// whether there are any.
void release_pieces(piece_list *l, int mark);
inline void drop_pieces(piece_list *l, int mark) {
  if (l->count != mark) release_pieces(l, mark);
}
// The pieces recorded since mark leave the list unreleased: their holds
// have passed to the caller.
inline void pass_pieces(piece_list *l, int mark) { l->count = mark; }
// Drops every piece and frees the list's memory.
void free_pieces(piece_list *l);
// The text of length bytes at text with every piece of l written out, as
// value_text gives it, and its length alone.
char *pieces_text(const char *text, size_t length, const piece_list *l, size_t *text_length);
size_t pieces_text_length(const char *text, size_t length, const piece_list *l);
// Releases the references of a composite text.
void release_composite(const composite_text *c);

// ------------------------------------------------------------------- runs

// The number of runs, the mark of a call beginning now; whether any were
// added since a mark.
inline int run_count(const run_list *l) { return l->count; }
inline bool runs_since(const run_list *l, int mark) { return l->count != mark; }
// Arguments begin..end-1 of b follow own record `at' of the call whose
// runs lie above mark, joining the run before them where they continue
// it; the run takes a hold on b.
void add_run(run_list *l, int mark, int at, arg_block *b, int begin, int end);
// The same for arguments from..to-1 of a reference.
void add_ref_runs(run_list *l, int mark, int at, const arg_ref *ref, int from, int to);
// Releases the runs above mark.
void drop_runs(run_list *l, int mark);
void free_runs(run_list *l);

// ------------------------------------------------------------------ lists

// A call's plain arguments as a list without runs.
inline arg_list plain_arg_list(int argc, token_value **argv) {
  return {argc, argv, argc, nullptr, 0, false, nullptr};
}
// A call's own records with the runs above mark.
inline arg_list call_arg_list(token_value **own, int nown, const run_list *runs, int mark) {
  const arg_segment *segs = runs->segs + mark;
  int nsegs = runs->count - mark, n = nown;
  for (int i = 0; i < nsegs; i++) n += segs[i].run.end - segs[i].run.begin;
  return {n, own, nown, segs, nsegs, true, nullptr};
}
// The arguments of a list as plain records on arena, for whatever reads
// them as text: runs copied out, composite texts written out.
token_value **plain_args(const arg_list *list, obstack *arena);
// Releases what a list took for references to it.
inline void end_arg_list(arg_list *l) {
  if (l->own_block) block_release(l->own_block);
}
inline int list_argc(const arg_list *l) { return l->argc; }
// Whether some arguments lie in blocks or hold references.
inline bool list_shared(const arg_list *l) { return l->shared; }
// The call's own records: all of its arguments when the list is not
// shared, entry 0 the name.
inline token_value **list_own(const arg_list *l) { return l->own; }
token_value *list_arg(const arg_list *args, int i);

#endif
