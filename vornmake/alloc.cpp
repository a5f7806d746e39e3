#include "vornmake/alloc.h"

#include <stdint.h>

namespace {

struct Entry {
  double key;
  uint32_t seq;   // queue order: the earlier entry wins a tie
  uint32_t list;
};

inline bool Before(const Entry& a, const Entry& b) {
  return a.key > b.key || (a.key == b.key && a.seq < b.seq);
}

struct Heap {
  Entry* e;
  uint32_t n;
  // Places x at i, or below it, where the entries under i are heaps.
  void Down(uint32_t i, const Entry x) {
    for (;;) {
      uint32_t c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n && Before(e[c + 1], e[c])) c++;
      if (!Before(e[c], x)) break;
      e[i] = e[c];
      i = c;
    }
    e[i] = x;
  }
  // Orders n entries placed in e in any order.
  void Build() {
    for (uint32_t i = n / 2; i-- > 0;) Down(i, e[i]);
  }
  void Pop() {
    const Entry last = e[--n];
    if (n) Down(0, last);
  }
  // Replaces the first entry by x.
  void ReplaceTop(const Entry& x) { Down(0, x); }
};

double Slope(const VmkBlock* b) {
  const uint32_t i = b->chosen;
  const double saved = (double)b->error[i] - (double)b->error[i + 1];
  const double spent = (double)b->cost[i + 1] - (double)b->cost[i];
  return saved / spent;
}

}  // namespace

uint32_t VmkAllocateScratch(uint32_t count) { return (count + 1) * (uint32_t)sizeof(Entry); }

int32_t VmkAllocate(VmkBlock* const* lists, uint32_t count, uint32_t budget, void* scratch, double* slope) {
  int64_t left = (int64_t)budget * 2048;
  if (left > INT32_MAX) left = INT32_MAX;
  Heap heap = {(Entry*)scratch, 0};
  uint32_t seq = 0;
  for (uint32_t i = 0; i < count; i++) {
    VmkBlock* b = lists[i];
    b->chosen = 0;
    if (!b->count) continue;
    left -= b->cost[0];
    if (b->count > 1) heap.e[heap.n++] = {Slope(b), seq++, i};
  }
  // Entries are totally ordered (seq breaks ties), so the order they come
  // out in does not depend on how the heap was built.
  heap.Build();
  int32_t step = 0;
  if (slope) *slope = 0;
  while (left > 0 && heap.n) {
    const Entry top = heap.e[0];
    // The next step is this list's again or one of the root's children's:
    // their records and option lists are fetched while this one is worked.
    // The records of the children's children are asked for too, as they
    // move up.
    for (uint32_t c = 1; c < 3 && c < heap.n; c++) {
      const VmkBlock* next = lists[heap.e[c].list];
      __builtin_prefetch(next->cost + next->chosen);
      __builtin_prefetch(next->error + next->chosen);
    }
    for (uint32_t c = 3; c < 7 && c < heap.n; c++) __builtin_prefetch(lists[heap.e[c].list]);
    if (slope) *slope = top.key;
    VmkBlock* b = lists[top.list];
    step = b->cost[b->chosen + 1] - b->cost[b->chosen];
    left -= step;
    b->chosen++;
    if (b->chosen + 1 < b->count)
      heap.ReplaceTop({Slope(b), seq++, top.list});
    else
      heap.Pop();
  }
  return step;
}
