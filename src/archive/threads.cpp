// SPDX-License-Identifier: MIT
// Threads built from the Message-IDs messages answer: parents found, loops cut, the tree
// laid out depth first.

#include "archive/threads.h"

#include <algorithm>
#include <unordered_map>

namespace brevoly::archive {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Each item's parent: the nearest message it answers among the items.
std::vector<std::size_t> FindParents(const std::vector<ThreadItem>& items) {
  std::unordered_map<std::uint64_t, std::size_t> owner;
  owner.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].Id != 0) owner.try_emplace(items[i].Id, i);  // the first owns the id
  }
  std::vector<std::size_t> parent(items.size(), kNone);
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (const std::uint64_t key : items[i].Parents) {
      const auto found = owner.find(key);
      if (found != owner.end() && found->second != i) {
        parent[i] = found->second;
        break;
      }
    }
  }
  return parent;
}

// Cuts every loop of parents at its earliest item, in one walk over each chain.
void CutLoops(const std::vector<ThreadItem>& items, std::vector<std::size_t>& parent) {
  const auto earlier = [&items](std::size_t a, std::size_t b) {
    return items[a].Date != items[b].Date ? items[a].Date < items[b].Date
                                          : items[a].Position < items[b].Position;
  };
  std::vector<std::size_t> walkOf(items.size(), 0);  // 0: not walked yet
  for (std::size_t start = 0; start < items.size(); ++start) {
    if (walkOf[start] != 0) continue;
    const std::size_t walk = start + 1;
    std::size_t at = start;
    while (at != kNone && walkOf[at] == 0) {
      walkOf[at] = walk;
      at = parent[at];
    }
    if (at == kNone || walkOf[at] != walk) continue;
    // `at` is on a loop met in this walk: its earliest member becomes a thread's start.
    std::size_t first = at;
    for (std::size_t k = parent[at]; k != at; k = parent[k]) {
      if (earlier(k, first)) first = k;
    }
    parent[first] = kNone;
  }
}

}  // namespace

std::vector<ThreadRow> BuildThreads(const std::vector<ThreadItem>& items) {
  std::vector<std::size_t> parent = FindParents(items);
  CutLoops(items, parent);

  // Children grouped under their parent (roots under kNone), each group by date.
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::size_t pa = parent[a] == kNone ? 0 : parent[a] + 1;
    const std::size_t pb = parent[b] == kNone ? 0 : parent[b] + 1;
    if (pa != pb) return pa < pb;
    if (items[a].Date != items[b].Date) return items[a].Date < items[b].Date;
    return items[a].Position < items[b].Position;
  });
  // firstChild[p + 1] .. firstChild[p + 2] in `order` are the children of p (p + 1 = 0: roots).
  std::vector<std::size_t> firstChild(items.size() + 2, 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    ++firstChild[(parent[i] == kNone ? 0 : parent[i] + 1) + 1];
  }
  for (std::size_t k = 1; k < firstChild.size(); ++k) firstChild[k] += firstChild[k - 1];

  std::vector<ThreadRow> rows;
  rows.reserve(items.size());
  struct Frame {
    std::size_t Next, End, Depth;
  };
  std::vector<Frame> stack = {{firstChild[0], firstChild[1], 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.Next == frame.End) {
      stack.pop_back();
      continue;
    }
    const std::size_t item = order[frame.Next++];
    const std::size_t depth = frame.Depth;
    rows.push_back({item, depth});
    stack.push_back({firstChild[item + 1], firstChild[item + 2], depth + 1});
  }
  return rows;
}

}  // namespace brevoly::archive
