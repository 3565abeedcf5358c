// The compiled form of a regular expression, shared by the compiler
// (compile.cc) and the matchers (search.cc, backtrack.cc).
//
// Dialect. Any byte matches itself, case-sensitively; `.` any byte but
// newline; `*` `+` `?` repeat the preceding item, except at the start of
// the pattern, right after `\(` or `\|`, or right after an assertion
// (`^` `\`` `\'` `\b` `\B` `\<` `\>`), where they are literal; a run of
// them acts as one (all `+`: `+`; all `?`: `?`; any other mix: `*`). `\(`
// `\)` group, `\|` alternates; `\1`..`\9` refer back to a closed group.
// `^` is an assertion at the start of the pattern and right after `\(` or
// `\|` (start of subject or after a newline), `$` at the end of the
// pattern and right before `\)` or `\|` (end of subject or before a
// newline); elsewhere both are literal. `\w` `\W` `\s` `\S` are the word
// (letters, digits, underscore) and white-space bytes of the C locale and
// their complements, `\b` `\B` `\<` `\>` word boundaries, `\`` `\'` the
// ends of the subject. A backslash before any other byte makes it literal.
// Brackets: `^` first negates (a negated set also matches newline), `]`
// first is a member, x-y a range in byte order (a reversed one matches
// nothing), `[.x.]` and `[=x=]` a single byte, `[:` nothing special, and
// a backslash an ordinary member.
//
// Automaton. The pattern becomes a graph of nodes numbered in the order
// the parser completes them: a group's opening node first, then its
// contents, then its closing node; an alternation or repetition node after
// its operands. Nodes that consume a byte (sets, back-references) have one
// successor; the others are epsilon nodes, and those with two successors
// (alternation, repetition) keep them in ascending node number. The lower
// number is the preferred way: the left branch of an alternation (unless
// it is empty), another iteration of a loop.
//
// Search. The match is the leftmost one, and the longest from there. Its
// registers follow one walk through the graph from the match start: at
// every node with two successors the walk takes the lower-numbered one
// from which the match end can still be reached at the current position,
// except that when that successor was already passed since the last byte
// was consumed, it takes the other (so an empty loop iteration is taken
// once, then left). The graph the walk goes over has the operand of each
// `+` twice, once for the first iteration and once for the later ones
// (the expanded graph of the end copies below), and "passed since the
// last byte" is asked of the node there: after an empty first iteration
// the walk takes an empty later one before it leaves the loop (so in
// \(\(\)+\(.\|\)\)* on x the second iteration of the `*` gives the
// registers back on closing the later copy of the second group, and the
// third group then closes empty at (1,1)). Where that goes round a loop
// of empty passes without end (the other way leads back to the node), the
// walk starts again, and
// this time a node whose other way it already took since the last byte
// takes its preferred one when met again. The walk sets a group's start on its opening node and
// its end on the closing node; reaching the closing node after a non-empty
// group text also saves all registers. When a group directly under `*` or
// `?` (or under `+`, from its second iteration on) closes empty, and that
// group had been set before, the registers go back to what was last saved,
// as if the empty iteration had not been taken; but a group outside it
// that was set stays set, and a group still open whose own text started
// after the saved start takes its own start again when it closes (unless
// it closes right where the saved text ended): an empty last iteration of
// a loop does not overwrite a real one. Inside the item of a `+`, from its second iteration on, groups
// count as under no repetition of their own. At the match end, ways that
// pass no assertion after the last byte are preferred to all others; but
// where the first iteration of a `+` there was empty, a second one is
// taken if it passes an assertion that stands right before a `*`, a `?`
// or another assertion (and holds): in that iteration such an assertion
// counts as none (so \(^\'b*\(\)\|\)+ on an empty text sets both
// groups, but \(^\'\(\)\|\)+ only the first). Where
// no way passes no assertion after the last byte, only the ways whose
// first assertion after it is one assertion node count: the first node,
// in the order that a search of the epsilon edges meets them (started at
// each node in number order, stopping at assertions and bytes), from
// which such a way leads from the match start. That search goes through
// the operand of a `+` twice: for the first iteration, and again for the
// later ones on reaching the loop node, before its way out (so after an
// empty first iteration, \(b*\|^\(\)\)+$ on an empty text takes a
// second one through ^ rather than leave the loop for $). Assertions of
// one kind that this search meets first in that second copy, and that
// the epsilon paths from one node after the last byte (or from the start
// of an empty match) meet first, count as one: the ways through any of
// them count together, when the first of them comes (so
// \(b*\|^\(\)\|^\)+$ on an empty text takes the last ^, its second
// iteration leaving the branch the first one took). More exactly, the
// walk there goes over copies, of which those rules are the outline. They
// are made from the graph with the operand of each `+` twice, once for
// the first iteration and once for the later ones, numbered in that order
// before the loop node; in a later iteration only the group that is the
// operand of the outermost such `+` closes optional (the graph the walk
// goes over from the match start, as above). The nodes an assertion
// leads to are copies carrying the conditions (on the bytes around the
// position) of every assertion passed since the last byte, numbered
// after the pattern's nodes as they are made. Each assertion gets its
// copies in the order of the search above, along its successors: the
// preferred way of a two-way node leads to the last copy made of that
// node with the same conditions where there is one (so the copies close a
// loop), else to a new copy whose successors are made first; the other
// way and a one-way node get a new copy; coming back to the assertion
// itself leads to its first copy; a copy of an assertion carries its own
// conditions too. The walk ends at the lowest-numbered copy of the end
// node that the paths from the last byte (or from the start of an empty
// match) reach with all their conditions holding, and takes only the
// copies and nodes from which it is reached; a copy is passed or not on
// its own. So \`\(^\|\(\)\)* on an empty text takes ^, then \(\): the
// ^ met a second time is the copy made first, passed already; with \`
// in place of ^ that second pass is no other copy, and the walk leaves
// the loop after ^. Of
// two groups nested directly, as in \(\(a\)\), the inner one reports the
// registers of the outer (pairs taken from the outside in).
//
// A back-reference matches the text its group last matched on the way;
// one to a group not matched yet fails. For the registers of a match with
// back-references, the same walk is a depth-first search (a
// back-reference counting as any text in the reachability table), with
// the same second iteration of a `+` through an assertion before a `*`,
// a `?` or another assertion at the match end (\(\(^x*\)\|\)+\1 on an empty subject sets both
// groups). There
// a back-reference fails on the text of a later iteration of a `+` over
// its group when the group could match empty text where that iteration
// started, and the first iteration, from where it started, could have
// ended there too (\(a*\)+\1 on aa takes the group once, for a), but
// not, where that iteration starts after the first one did, when an
// empty way through the group passes no `*` whose item begins at or
// before the group's first node that can match the byte before, the
// iteration before it is not the first one with that byte taken inside a
// `*` of the group, and the way out of the `+` from the first
// iteration's start can take the text up to there, with no
// back-reference, and reach a back-reference to the group (\(a\|\)+a*\1
// on a sets the group to (0,1), the \1 taking the empty second
// iteration; with b* for a*, or \(a*\) for \(a\|\), it is hidden); and
// where the way found takes at that back-reference and position a text
// of that length that is not hidden, the search goes again, taking that
// later iteration's text there, unless the iteration came back to a loop
// node whose copy for the first iteration was passed since the last byte
// (\(\|c\)+c*\1 on c takes c, then an empty iteration whose text \1
// takes, while \(c*\)+c*\1 on c, whose empty later iteration goes round
// the c* again, takes the empty first iteration); where
// both iterations start at one position, so too for a back-reference at
// that position where, since the last byte, the way passed an assertion
// and came back to a node with a group open (resuming at a choice), but
// for the loose second iteration at the match end (c\(\(\)*$\)+\1 on c
// takes one iteration, leaving the second group unset, while
// \($\)+\(b\|\1\)* on an empty text takes both); and on
// the text of a group inside a later iteration of a `+` that could match
// empty text where it opened, when in the first iteration it could have
// closed where it did, even with both iterations at one position
// (\(b*\(a*\)\)+\2 on aa likewise; \(\(\)\2\)+ on an empty subject fails
// at the \2 of its second iteration; \(\(\)\2*\)+\(\)? leaves the third
// group unset), but not, where that group is the whole item of a `*` or
// `?`, for a back-reference inside that iteration (\(\(\)?\2*\)+ on an
// empty subject leaves the second group unset: in the later iteration
// \2* takes the empty text and comes back to its `*` with a group open,
// as in the first), nor, where that later iteration began after the
// first one's start, for a back-reference outside it where a first
// iteration of that `+`, on some way from the match start, gives the
// group the same text (\(\(.\(-\|\)\)+\)*\3 on a- takes the `+` twice in
// one iteration of the `*`, for (0,2) (1,2) (2,2)); and on the text
// of the first iteration of a `+` over its group, if not empty, when, on
// some way from the match start, an iteration of the group that began
// earlier ends where that one began, in the same iteration (first or
// later) of each `+` around that `+` (\(\(a\)?\(a\)+\)\3 on aaa
// leaves the second group unset, the third taking its second iteration;
// but .+\(\|\(a\|\)+\2\)+ on ba sets both groups at the end, and
// \(\(a\)+\)+\2 on aaa takes the second a in a second iteration of
// the outer `+`, for (1,2) (1,2)); and on
// a text of the group under a `+` that ends where, in that `+` from the
// start of its first iteration, both the first iteration and a later one
// (after a non-empty iteration) can end, a back-reference to a group
// that matches only empty text counting as empty there; for the first
// iteration's text only where the group cannot match empty text where
// it began, for a later one's only where it began after the first one's
// start and no way from the match start gives the group that text in a
// first iteration of the `+` (\(\(a\|aa\)+\)+.*\2 on aaaa takes a
// second iteration of the outer `+` for (1,3) (2,3)), and for no group
// holding another back-reference
// (\(aa?\)+\1\1? on aaa takes the first a; past about a million nodes
// visited, the search for the registers gives up this rule and the two
// that follow); and on a text of a group inside the operand of a `+` over
// another group (not one nested directly in it, with only other groups'
// ends or a `?` between, which shares its texts), in the first iteration of that `+`, that ends where, in
// that `+` from the start of its first iteration, a later iteration
// (after a non-empty one) can end the inner group too, unless the outer
// group holds another back-reference (\(\(.\)*\)+\2 on abb takes
// the a in a first iteration of the `+` and the b in a second, for
// (1,2) (1,2), not (0,2) (1,2)); and, in a later iteration of such a `+`,
// on a text of the inner group begun after the first iteration's start
// that ends where the first iteration, from its start, can end the inner
// group too, in the same iterations (first or later) of the `+` loops
// inside it around that group, unless on some way from the match start
// a first iteration of the `+` gives the group that text
// (\(x*\(a\|aa\)\)+.*\2 on aaa sets both groups to the first a, but
// \(\(a\|aa\)*\)+.*\2 to the second: there the first iteration's `*`
// can take it too). But a
// back-reference that is the operand of a `+` takes such a later
// iteration's text, if not empty, or one hidden above as a later
// iteration's because the group could match empty text where it opened
// (or as a group's inside a later iteration), in whole copies: where
// its run ends (at the next node taking bytes, or the end) the text
// from where the `+` began to the start of the text, repeated, ends
// there too, and, where the group cannot match empty text where the `+`
// began, that text before is copies of the text and the text from there
// to its end, repeated, ends there as well, while where it can, the
// text up to its end fits there twice (\(a+\)+\1+ on eight a's takes
// (2,4), on ten (1,2); \(a*\)+\1+ on nine takes (3,4)). Coming
// back to a node passed since the last byte with no assertion passed
// since, it keeps the registers as they are, unless a group is open, and
// takes them if that way reaches the end with no group opened since, nor
// closed with registers other than the kept ones (\(\(\(\)?b*\)\)*\2 on
// bb takes b* for bb and then an empty iteration). Where that way passes
// a back-reference to a group they leave unset, another way on from that
// node that does not is taken first (\(a+\|\(b*\)\)+\2* on aa leaves
// the second group unset); only where there is none, that one, with the
// group's last text. An empty back-reference to a text that ended before
// its position (other than one that is the whole operand of a loop)
// counts as a byte there, the first time it is passed at that position: a
// node passed before it is not come back to (\(\(\)a*\2\|\)*.*\1 on a
// keeps the first iteration), unless that node is a loop whose operand
// holds the back-reference (\(\)b\(\1\)*\(\)? on b comes back to the
// `*` and leaves the third group unset). In that search the operand of a
// `+` has two copies, one for the first iteration and one for the later
// ones, and
// "passed since the last byte" is asked of the copy (so an empty first
// iteration is followed by an empty second one before the loop node is
// met again); the nodes after an assertion that ends a group, or after
// any assertion outside every `+`, passed since the last byte, are
// copies of their own too (.\(\(\)*$\)*\1 on a
// goes round the `*` once more after the `$`, where the inner group
// closes again and is kept); coming back to such a copy, outside every
// `+` or in the first iteration of each `+` holding it (not at the loop
// node of a `+`: \(c\($\)*\|\)+\2 on c as with `*` below), is coming back as above, even though an assertion was passed
// since the last byte, where the assertion that made it one (the first
// such assertion since the last byte) is the first assertion
// since the last byte, and the way passed it again since it last left
// the copy: with no group open it keeps the
// registers (\(^\)*.\(\1\)* on a leaves the second group unset), but
// they count only at an end whose first assertion after the last byte
// is of the kind asked for there; with a group open it resumes at the
// last choice left open (\(c\($\)*\|\)*\2 on c: the second `$` closes
// the loop of the second group with the first one open, its closing
// node is entered bare, and an empty second iteration then sets the
// first group to the empty text at 1; so too \(c\($\)*\|\)+\2). Otherwise the way goes on (in
// \(a$\)\(\(\b\)*\(\)\3*$\|\) on a and a newline the `*` comes back
// through \b alone and leaves the loop: all groups set; in
// ^\(\(c+\(\)\3\|^\)\|\)* on x the second ^ comes back to the closing
// node of the second group after the first ^, and goes on to set it, but
// without the first ^ the group is left unset). With no group open it
// is coming back too where the way returns to the copy through the
// preferred way of a two-way node or through the assertion again: the other way of a
// two-way node, and the successor of a one-way node that is a new copy
// itself, are new copies (in \(.$\|\)*\($\|\1\)* on 1 the empty
// iteration after the $ leads to a new copy of the `*`, so the way goes
// on and the second group takes the $). The first such assertion met
// again is the copy first made of it, passed already: a two-way node
// whose preferred way leads to it takes the other (\(\(^\|a\)*.\)*\(\)\2
// on aba takes the a in a second iteration of the inner `*`, for (0,2)
// (0,1) (2,2)). Where that assertion is the first since the last byte,
// the group it ends is the whole item of a `*` or `?`, and the way
// resumed at no choice since, coming back with no group open to a node
// passed before it keeps the registers as with no assertion, where the
// assertion is followed directly by the closing node of that group,
// which leads straight on to that node (\(\)\1\(^\|a\)*a* on a keeps
// the second group at the ^, the a* taking the a; .\(\)\1\($\|\(\)\)*$
// on a leaves the third group unset); elsewhere the node is a copy of its
// own and the way goes on (\(\)\1\(\(^\)\|a\)*a* and \(\)\1\(^x*\|a\)*a*
// on a take the a in a second iteration). A
// back-reference passed after an assertion, with no byte since, fails on the text of a group that
// closed after that assertion, where the epsilon edges from a node right
// after the last byte (the way's own, or the successor of another set
// that takes that byte on some way from the match start, a
// back-reference there taking any text), or from the first node, lead
// through no assertion to that group's closing node, and from there, with
// assertions or not, to the back-reference (\(\b\)?\(\)\2a on a leaves the first group
// unset; \b\(\)\1a on a holds; b*\(\'\|b\)\1$ on bb takes b for the
// group, as the node after the group's b leads to its closing node, but
// with \`b for that b it takes \' and the empty text; past about four
// million such successors in a match, only the way's own counts); where the searches over the copies
// find no way so, they are made again without this. Over the copies
// (those the walk makes at the match end, followed from the node after
// the last byte), a back-reference to a text that ended at its position
// takes it only where the first copy of the group's closing node there
// leads to it: the lowest-numbered copy the epsilon paths from that node
// reach through copies whose conditions on the byte before hold (those
// on the byte after are not asked), and it must lead to the
// back-reference's copy through copies whose conditions all hold
// (\(\|^\($\|\)\2\)a on a takes the empty branch: the copy after ^
// and $ comes first; with \> for $, that copy fails on the byte before
// and is not met). Coming back to
// a node, or reaching the end, with a group open, the search resumes at
// the last choice left open, and the node it resumes at has no register
// effect (an end node there ends the way; after an opening node so
// entered the way goes on, but its registers describe no way, and no end
// it reaches gives them, unless an empty iteration of a group around it
// gives back the registers saved before: \($\|a*\|\(\|\|\)\)*\1 on aab
// takes a* for aa). Resumed so at the position where the way came back,
// at the other branch of an alternation or of a `?`, with a group open,
// at a two-way node or a closing node, a group that the way given up
// opened anew there, after a text ending there, has the empty text there
// for the back-references on (\(\(a*\)\|b?\)*\2x on aax takes a* for aa:
// the a* of the second iteration comes back to its loop with both groups
// open, the way resumes at b? in the first group, and \2 takes the empty
// text at 2; resumed at a byte, as at the x of \(\(a*\)\|x\)*\2 on
// aaxaa, with no group open, as at the b* after the loop of
// .\(b*\)*b*.\1 on aba, or on the way out of a loop, as in
// \(^\(.??\)++\b.?\2*\)?\2 on b(b, it has not).
// After an assertion since the last byte, the end reached with a group
// open is such an end only at the copy of the end node the walk ends at
// there: the lowest-numbered one the epsilon paths from the node after
// the last byte reach over the copies, their
// conditions holding, an empty back-reference leading on to a copy of its
// successor; at another copy the way just fails (b\(\(\(\)+\|\|\)$\)\2*
// on b: the way leaving \2* out after the bare end of the second group
// fails, and the empty branch then closes it, the third group unset).
// The registers kept on coming back to a node are
// taken whatever end the way goes on to; kept with no assertion passed
// since the last byte, they stay kept where the search goes back to a
// choice left open since that byte at that node, or inside the loop it
// is: for the ways from that node on the same terms (\(a*\)+\1\(\)? on
// aa leaves the second group unset: the empty later iteration at 1 keeps
// them at the `+`, its \1 takes the empty text and fails, and the way out
// of the `+` at 1 takes the a); for those from another, until the way
// opens a group or closes one with other registers (in \(a*\|\(\)c\2+\)+
// on c the way through c drops them, and an empty second iteration sets
// the first group to the empty text at 1). Where the way's first back-reference to
// take a non-empty text takes it, the ways that differ from it only
// within that text (from where the group opened to where it closed, the
// group closing there with the same text, the back-reference taking it)
// count in another order: the last of them to pass an assertion between
// the text's last byte and the group's closing node gives the registers,
// and only where none does, the first (\(a\|a\b\(\)\)-\1 on a-a sets
// the second group; \(a\|a\b\(\)\)-\1* on a- does not); a way that
// passes there the same assertion nodes as one before it does not count
// (\(b*\(.a*\)\B\)\1 on baba sets the second group to (1,2): both
// ways pass the one \B, and the first, b* taking the b, gives them). Where no way passes no assertion
// after the last byte, only ways whose first assertion after it is one
// assertion node count: the first of those that a search of the epsilon
// edges meets, started at each node in number order and stopping at
// assertions, bytes and back-references (so a way through an empty
// back-reference loses to one whose assertion that search meets before
// the back-reference's successor). For an empty match where no
// `+` is reached from the start without a byte (a back-reference counting
// as none), unless the first assertion ends a group (then coming back to
// the nodes before it decides, as above: \(\)\1\(^\|\(\)\)*$ on an empty
// text leaves the third group unset), the search goes over the copies of
// the walk instead, where
// an empty back-reference leads on to a copy of its successor, made
// before the copy for the other way of the node before it: so
// ^.*\(b??bc\|\|\(\|^a\|$\)?\)\2? on an empty text ends after the \2
// and sets the second group (so does x+\|\b\(_\|\|\(\)\)*\2* at the end of
// a: the `+` comes after a byte). An empty iteration that gives back
// the registers gives back the back-references passed in it too
// (\(b\|\(\)\2\)* on b leaves the second group unset). A later
// iteration of a `+` that closes its group empty, with no assertion
// passed since the last byte, where nothing was saved since before the
// first iteration, that one having closed empty at the same position,
// gives back the groups of the item too, to what they were when that
// later iteration opened (but not in the loose second iteration at the
// match end, nor where the group holds a back-reference, an empty one
// being a step of its own): \(\(\)\|\(\)\)+\2 on an empty text
// leaves the third group unset (the later iteration's \2 fails on its
// second group, and its third is given back), while
// +\(\(\)\2\|\(\)\|\)+\2* on +a sets it. But where a
// back-reference after it took the text of a group that iteration gave
// back unset (not one given back an earlier text: \(a\|\(\)\)*\1 on a
// leaves the second group unset), and is not one the way could leave out
// (the whole item of a `*` or `?`), the way took the iteration: a group reported unset whose last
// text a back-reference took reports that text, and so does every other
// group that the same iteration gave back unset after it closed there,
// unless an empty way through the iteration opens no group but the
// iteration's own and those whose texts were taken, and closes those
// (\(b\|\(\)\(\)\)*\2 on b reports (1,1) for both inner groups; in
// \(b\|\(\)?\(a\2\)*\)*\1 on b the way around the second group leaves it
// unset). Where that search finds no way, the
// same one over a single copy and with ordinary backtracking gives the
// registers, and where that fails too, the first way to the end. Each of
// these kinds of search follows a state (right after a byte) once and
// takes at most 2^22 steps: past them, the next kind gives the registers.
// Whatever these rules take, the registers reported are those of one way
// through the graph: one that passes each node at most twice between two
// bytes and reports for each group its last text, or an earlier one
// followed only by empty texts, or none where the group never closed or
// all its closings fall in one empty last iteration of a group around it
// that had closed before, with no back-reference after that iteration
// taking its text. Where the registers a search reaches the end with are
// no such way's (the bare resume and the registers given back or kept can
// put them together from several ways), that search goes on to its next
// way; where none is left, the first way with each group's last text
// gives them: \(c\|.\(\)*\|\)*\1 on ca sets the group to the empty
// text at the end, not to c (the bare resume left the a out of the
// group, and the empty iteration after it gave c back), and
// \(\(\)\|\(^\)*$\)*\3 on an empty text leaves the second group
// unset (setting both takes two empty iterations). Where that check does
// not finish within its steps for the search (or the match is too long
// for it), the registers are taken as found.
// The first search, for the longest end, changes no answer and only takes
// less time: it stops at a way that ends where the widened program's
// longest match from the start does (\(a*\)*\1* on a run of a's and a b
// stops at the b; a back-reference to a group with assertions or
// back-references is widened to any text of the bytes the group can
// match, those of its back-references included); it takes only the nodes
// from which some end is reached, a back-reference counting as any text of
// its group's bytes at least as long as the group's shortest; and it
// follows a state once, a closed group counting by its text, not where it
// is. The states a start without a match followed lead to no end from the
// next start either, and are not followed again. It keeps at most 2^22
// states (fewer for a short subject), and past them 2^20 more, each new
// one in the place of another: a state dropped is followed again.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "lib/regex.h"

enum regex_op : uint8_t {
  OP_SET,      // consumes one byte of sets[arg]
  OP_BACKREF,  // consumes the text of register arg
  OP_OPEN,     // group arg starts here
  OP_CLOSE,    // group arg ends here
  OP_BRANCH,   // alternation or optional item: next, then alt
  OP_LOOP,     // repetition: next and alt in node order
  OP_ASSERT,   // continues when assertion arg holds at the position
  OP_END,      // the match ends here
};

// Assertions, each about the bytes before and after a position.
enum regex_assertion : uint8_t {
  AS_LINE_START,    // ^
  AS_LINE_END,      // $
  AS_BUF_START,     // \`
  AS_BUF_END,       // \'
  AS_WORD_START,    // \< (and one half of \b)
  AS_WORD_END,      // \> (and the other half)
  AS_INSIDE_WORD,   // one half of \B
  AS_OUTSIDE_WORD,  // the other half
};

struct regex_set {
  uint64_t bits[4];
  bool has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
  void add(unsigned char c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
};

struct regex_node {
  regex_op op;
  uint8_t opt;   // OP_CLOSE: the group is the direct operand of a repetition
  int32_t arg;   // set index, assertion, or register number (1-based)
  int32_t next;  // successor; for two-successor nodes the lower-numbered one
  int32_t alt;   // the other successor of a two-successor node, else -1
  int32_t plus;  // OP_OPEN, OP_CLOSE: the loop node of a `+` over this group, or -1
  // OP_CLOSE and the loop node of a `+`: the innermost other `+` whose
  // operand holds it, or -1. From the second iteration of that `+` on, the
  // group counts as under no repetition of its own.
  int32_t outer_plus;
  int32_t plus_first;  // the loop node of a `+`: the first node of its operand
};

// Whether a group closing empty at node k gives back the saved registers,
// given the iteration flags of the `+` loops (looped[plus] is 1 from the
// second iteration on).
template <typename Flags>
bool regex_close_optional(const std::vector<regex_node> &nodes, const regex_node &n, const Flags &looped) {
  for (int32_t p = n.outer_plus; p >= 0; p = nodes[static_cast<size_t>(p)].outer_plus)
    if (looped[p] == 1) return false;
  return n.opt || (n.plus >= 0 && looped[n.plus] == 1);
}

// Visits each node reached from those on the stack along next and alt
// once (seen marks them), the lower-numbered successor first; visit(k, n)
// says whether to go on past node k.
template <typename Visit>
void regex_visit_graph(const std::vector<regex_node> &nodes, std::vector<int32_t> *stack,
                       std::vector<uint8_t> *seen, Visit visit) {
  while (!stack->empty()) {
    int32_t k = stack->back();
    stack->pop_back();
    if (k < 0 || (*seen)[static_cast<size_t>(k)]) continue;
    (*seen)[static_cast<size_t>(k)] = 1;
    const regex_node &n = nodes[static_cast<size_t>(k)];
    if (!visit(k, n)) continue;
    stack->push_back(n.alt);
    stack->push_back(n.next);
  }
}

// The working memory of the matcher of patterns with back-references
// (backtrack.cc), kept with the program between searches.
struct regex_matcher;
void regex_matcher_free(regex_matcher *mt);
struct regex_matcher_deleter {
  void operator()(regex_matcher *mt) const { regex_matcher_free(mt); }
};

// Working memory of the matchers, kept with the program between searches.
struct regex_work {
  std::unique_ptr<regex_matcher, regex_matcher_deleter> matcher;
  std::vector<uint32_t> mark;       // per node: the visit stamp of the current position
  std::vector<uint32_t> alt_taken;  // per node: the stamp at which the walk took its other way
  uint32_t stamp = 0;
  std::vector<uint32_t> seen;  // per node: the stamp of the closure being built
  uint32_t seen_stamp = 0;
  std::vector<int32_t> nodes[2];  // thread lists: node and start of each thread
  std::vector<size_t> starts[2];
  std::vector<int32_t> stack;
  std::vector<long> regs;               // start and end of every register, twice
  std::vector<uint64_t> saved_version;  // the walk's saved registers, by version
  std::vector<size_t> changed;          // registers changed since the last save
  std::vector<long> opened;             // where each group's current text starts
  std::vector<uint64_t> valid;          // the walk's table
  std::vector<uint64_t> row_pool;       // its distinct rows, for a long match
  std::vector<uint32_t> row_index;      // the row of each position
  std::vector<uint32_t> row_slots;      // a hash table of the rows
  std::vector<uint8_t> looped;
  std::vector<int32_t> plus_within_index, plus_within;  // the `+` loops holding each node
  std::vector<int32_t> assertion_order;                 // see backtrack.cc
  std::vector<int32_t> group_nodes;                     // per group: its opening and closing node
  std::vector<uint8_t> skippable;                       // see backtrack.cc
  std::vector<uint32_t> assertion_bits;                 // see backtrack.cc
  // Per back-reference node: the bytes its group's texts consist of, and
  // their least length (see search.cc).
  std::vector<regex_set> text_bytes;
  std::vector<int32_t> text_least;
  std::vector<uint32_t> text_runs;  // the reach table's, per position and back-reference
  std::vector<uint8_t> text_further;
  std::vector<int32_t> more_firsts;  // the walk's other assertions of the first one's kind
  int8_t loose = -1;  // whether a `+` and a loose assertion are in the pattern; -1: not known yet
  // The end copies (see search.cc): per node, the originals first, then
  // the copies: the node it stands for, the node it was copied from, its
  // successors and the conditions it carries. end_copies: -1 not built
  // yet, 0 not used for this pattern, 1 built.
  std::vector<int32_t> copy_base, copy_from, copy_next, copy_alt;
  std::vector<uint8_t> copy_conditions;
  std::vector<uint8_t> copy_valid;  // per node and copy: the end is reached from it at the match end
  std::vector<uint8_t> copy_any;    // the same for any copy of the end that holds there
  // The graph the copies are made from, where the operand of each `+` is
  // there twice (its first iteration, then the later ones): its nodes
  // first, numbered in that order, with their successors and whether a
  // group closing there is optional; images maps a node and the flags of
  // the `+` loops holding it (bit i: loop i in a later iteration) to its
  // node there.
  std::vector<int32_t> image_next, image_alt;
  std::vector<uint8_t> copy_optional;
  std::vector<int32_t> plus_loops;       // the loop nodes of the `+` loops, in number order
  std::vector<uint64_t> plus_enclosing;  // per node: the bits of the `+` loops holding it
  std::unordered_map<uint64_t, int32_t> images;
  std::vector<uint64_t> image_ctx;  // per node there: the flags of the `+` loops it is under
  int32_t image_start = -1;         // the node there where every match starts
  size_t image_count = 0;
  int8_t end_copies = -1;
  // Whether the loop node of a `+` is reached from the start along epsilon
  // edges (a back-reference counting as one); -1: not known yet.
  int8_t empty_plus = -1;
  // Whether the walk goes over that graph everywhere (a `+` over a group
  // is in the pattern and the graph is built); -1: not known yet.
  int8_t plus_walk = -1;
};

struct regex_program {
  std::vector<regex_node> nodes;
  std::vector<regex_set> sets;
  int32_t start = 0;                 // the node where every match starts
  size_t nsub = 0;                   // groups
  std::vector<uint32_t> reg_map;     // register r takes its values from reg_map[r]
  std::vector<uint32_t> last_inner;  // groups r to last_inner[r] are r and those inside it
  bool backrefs = false;             // some node is OP_BACKREF
  bool assertions = false;           // some node is OP_ASSERT
  bool nullable = true;              // the end may be reachable without a byte
  regex_set first;                   // bytes that can start a match when not nullable
  int required = -1;                 // a byte every match contains, or -1
  // For a pattern with back-references: the same pattern with each
  // back-reference widened to a pattern without one. It matches wherever
  // the pattern does, in one pass.
  regex_program *widened = nullptr;
  // Epsilon predecessors of each node: eps_from[eps_index[k] .. eps_index[k + 1]).
  std::vector<int32_t> eps_index, eps_from;
  std::vector<int32_t> consumers;  // the OP_SET and OP_BACKREF nodes
  int32_t end = 0;                 // the OP_END node
  // The threads that the epsilon paths from a node reach in a context
  // (before * 4 + after, or 0 without assertions), built on first use:
  // closure_list[closure_index[node * 16 + context] ..] up to a -1.
  std::vector<int32_t> closure_index, closure_list;
  // The epsilon predecessors of a node in a context, built on first use.
  std::vector<uint64_t> reach_masks;  // the masks built, one after another
  std::vector<uint32_t> reach_index;  // node * 17 + context -> its mask's offset
  regex_work work;
};

// Context of a position: the byte before and after it.
enum regex_context : uint8_t { CX_EDGE, CX_NEWLINE, CX_WORD, CX_OTHER };
extern const regex_context regex_byte_context[256];
inline bool regex_word_byte(unsigned char c) { return regex_byte_context[c] == CX_WORD; }
bool regex_assertion_holds(int assertion, regex_context before, regex_context after);
// The conditions on the bytes before and after a position that an
// assertion asks for, one bit each; a set of them holds where all do.
enum : uint8_t {
  C_BEFORE_WORD = 1,
  C_BEFORE_OTHER = 2,
  C_AFTER_WORD = 4,
  C_AFTER_OTHER = 8,
  C_BEFORE_LINE = 16,
  C_AFTER_LINE = 32,
  C_BEFORE_EDGE = 64,
  C_AFTER_EDGE = 128,
};
uint8_t regex_assertion_conditions(int assertion);
bool regex_conditions_hold(uint8_t conditions, regex_context before, regex_context after);
inline regex_context regex_context_at(const unsigned char *s, size_t length, size_t pos, bool after) {
  if (after ? pos >= length : pos == 0) return CX_EDGE;
  return regex_byte_context[after ? s[pos] : s[pos - 1]];
}

// Per register: the bytes its group's texts consist of (those of the sets
// between its opening and closing node, and of the groups its
// back-references refer to).
std::vector<regex_set> regex_group_bytes(const regex_program *prog);
// Leftmost-longest extent of a match starting in [start, last_start], for
// a program without back-references: the start, or -1, and *end.
long regex_extent(regex_program *prog, const unsigned char *s, size_t length, size_t start, size_t last_start,
                  size_t *end);
// The registers of the match [from, to) of a program without
// back-references, by the walk described above; regs has nsub + 1 entries.
// False when memory runs out.
bool regex_walk(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to,
                long *start, long *end);
// The nodes from which the end can be reached at to, for each position
// from `from` to `to`: a row of one bit per node, in the program's working
// memory (a long match keeps each distinct row once); false when memory
// runs out. With free_end, at
// `to` only ways that pass no assertion count. For a pattern with
// back-references it is a superset: a back-reference may take any text.
struct regex_reach {
  const uint64_t *rows;
  const uint32_t *index;  // row number of each position, or null: one row each
  size_t words, from;
  bool has(size_t pos, int32_t k) const {
    size_t r = pos - from;
    const uint64_t *bits = rows + (index ? index[r] : r) * words;
    return (bits[static_cast<size_t>(k) / 64] >> (k % 64)) & 1;
  }
};
bool regex_reach_table(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to,
                       bool free_end, regex_reach *out);
// The same table for a match that ends anywhere from `from` to `to`: the
// nodes from which some end at or after the position can be reached.
bool regex_reach_any_end(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to,
                         regex_reach *out);
// An assertion right before a `*` or `?`: at a free end, in the second
// iteration of a `+` after an empty first one, it counts as none.
bool regex_loose_assertion(const regex_program *prog, int32_t k);
// One bit per node in bits: the nodes of the table at pos, and those from
// which epsilon paths lead to them through assertions that hold there
// (and, where loose_only, are loose).
void regex_loosen(regex_program *prog, const unsigned char *s, size_t length, const regex_reach &table,
                  size_t pos, bool loose_only, std::vector<uint64_t> *bits);
// Builds the end copies (see search.cc) where they apply, for the match
// [from, to): in the working memory's copy_valid, the nodes and copies
// from which the walk reaches the copy of the end it ends at. 1 done, 0
// out of memory, -1 where they do not apply (a pattern with `+`, or with
// back-references and a match that is not empty).
int regex_end_copy_valid(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t to);
// Builds the end copies (see search.cc) on first use, whatever the match;
// false where there are none for this pattern.
bool regex_copies(regex_program *prog);
// The node of the graph the copies are made from that stands for node k,
// where bit i of ctx says whether the way is in a later iteration of the
// `+` loop plus_loops[i]; -1 for none.
int32_t regex_copy_image(const regex_work &w, int32_t k, uint64_t ctx);
// A program with back-references: the match starting at from, longest
// first, its registers filled; the end, or -1 for none, -2 out of memory.
// No match from `from` ends after last_end (the longest end of the widened
// program there, or the subject's length): the first search stops at a
// way that ends there. With again, the last call was on the same subject
// from an earlier start and found no match: the states its first search
// followed lead to no end, and are not followed again.
long regex_backtrack(regex_program *prog, const unsigned char *s, size_t length, size_t from, size_t last_end,
                     bool again, long *start, long *end);
// Releases what the searches of regex_backtrack grew its working memory
// to, keeping small tables: called once the last start of a search is
// done, since a start goes on with the states of the one before.
void regex_backtrack_done(regex_program *prog);
// The state of the checks of one match (see ways.cc): the nodes from
// which its end is reached, built on the first check, and the steps the
// checks may still take.
struct regex_way_check {
  std::vector<uint8_t> reach;
  long budget = 1 << 20;
};
// Whether some way from the match start at from to its end at to reports
// the registers start and end (see ways.cc): 1 yes, 0 no, -1 not known
// within the steps left in check (or a match too long to look into). The
// same check serves one match only.
int regex_way_reports(const regex_program *prog, const unsigned char *s, size_t length, size_t from,
                      size_t to, const long *start, const long *end, regex_way_check *check);
