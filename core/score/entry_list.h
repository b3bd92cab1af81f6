/*
 * Stores a sequence as a table of shared chunks, each a small vector, so copying the list copies
 * only pointers. Two derived members, the start index of each chunk and the total size, turn a
 * position into a chunk and an offset. Writers find the chunk, make it unshared, change it, and
 * then rebuild those two members whenever an element count has changed. Iteration walks the chunks
 * directly and doesn't use the index.
 */
#pragma once
// A persistent list of entries: copies share unchanged chunks, so an undo
// snapshot of a long track costs a few hundred pointer copies, not a deep copy.
// Reads go through const access; writes copy only the chunk they touch.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace qb {

template <typename T>
class ChunkedList {
 public:
  static constexpr std::size_t kMaxChunk = 128;

  ChunkedList() = default;
  ChunkedList(std::initializer_list<T> items) {
    for (const T& item : items) push_back(item);
  }
  explicit ChunkedList(const std::vector<T>& items) { assign(items.begin(), items.end()); }

  template <typename It>
  void assign(It first, It last) {
    chunks_.clear();
    Chunk current;
    for (; first != last; ++first) {
      current.push_back(*first);
      // Chunks are filled only to half the limit, so later inserts have room before a split: 200
      // items give chunks of 64, 64, 64 and 8.
      if (current.size() == kMaxChunk / 2) {
        chunks_.push_back(std::make_shared<Chunk>(std::move(current)));
        current = Chunk();
      }
    }
    if (!current.empty()) chunks_.push_back(std::make_shared<Chunk>(std::move(current)));
    reindex();
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // There is no bounds check: `i` must be below size(), and an empty list has no valid index, not
  // even for front() or back().
  const T& operator[](std::size_t i) const {
    auto [c, off] = locate(i);
    return (*chunks_[c])[off];
  }
  const T& at(std::size_t i) const { return (*this)[i]; }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }

  // Mutable access to one element; copies its chunk first when shared.
  T& mut(std::size_t i) {
    auto [c, off] = locate(i);
    // The reference is meant for immediate use. If the list is copied while it is held, the chunk
    // becomes shared and a write through it shows in both lists.
    return (*own(c))[off];
  }
  void set(std::size_t i, T value) { mut(i) = std::move(value); }

  void push_back(T value) { insert(size_, std::move(value)); }

  void insert(std::size_t i, T value) {
    if (chunks_.empty()) {
      chunks_.push_back(std::make_shared<Chunk>());
      reindex();
    }
    std::size_t c, off;
    // Any index at or past the end appends to the last chunk, which is why an empty list gets a
    // chunk first.
    if (i >= size_) {
      c = chunks_.size() - 1;
      off = chunks_[c]->size();
    } else {
      std::tie(c, off) = locate(i);
    }
    Chunk* chunk = own(c);
    chunk->insert(chunk->begin() + static_cast<std::ptrdiff_t>(off), std::move(value));
    // The 129th element splits the chunk: 64 stay and 65 move to a new one right after it. The
    // tail must be copied out before the resize drops those elements.
    if (chunk->size() > kMaxChunk) {
      auto tail = std::make_shared<Chunk>(chunk->begin() + kMaxChunk / 2, chunk->end());
      chunk->resize(kMaxChunk / 2);
      chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(tail));
    }
    reindex();
  }

  void erase(std::size_t i) {
    auto [c, off] = locate(i);
    Chunk* chunk = own(c);
    chunk->erase(chunk->begin() + static_cast<std::ptrdiff_t>(off));
    // No chunk may stay empty, because begin() and the iterator's step into the next chunk assume
    // there is an element at offset 0.
    if (chunk->empty()) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
    reindex();
  }

  // Removes [first, last).
  void erase(std::size_t first, std::size_t last) {
    if (first >= last) return;
    // Short ranges go one by one at the same index, since the rest slides down after each removal.
    // From 64 elements on, the list is rebuilt and shares no chunk with earlier copies.
    if (last - first < 64) {
      for (std::size_t n = last - first; n > 0; --n) erase(first);
      return;
    }
    // The survivors are gathered separately because assign() clears the chunks before it reads its
    // input.
    std::vector<T> kept;
    kept.reserve(size_ - (last - first));
    for (std::size_t i = 0; i < size_; ++i)
      if (i < first || i >= last) kept.push_back((*this)[i]);
    assign(kept.begin(), kept.end());
  }

  void clear() {
    chunks_.clear();
    reindex();
  }

  std::vector<T> toVector() const {
    std::vector<T> out;
    out.reserve(size_);
    for (const auto& c : chunks_) out.insert(out.end(), c->begin(), c->end());
    return out;
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    const_iterator(const ChunkedList* list, std::size_t chunk, std::size_t off)
        : list_(list), chunk_(chunk), off_(off) {}
    reference operator*() const { return (*list_->chunks_[chunk_])[off_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      // Stepping off a chunk's last element moves to offset 0 of the next, so the last step lands
      // exactly on end().
      if (++off_ == list_->chunks_[chunk_]->size()) {
        ++chunk_;
        off_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      auto copy = *this;
      ++*this;
      return copy;
    }
    // The list itself isn't compared, so only iterators of the same list may be tested against
    // each other.
    bool operator==(const const_iterator& o) const { return chunk_ == o.chunk_ && off_ == o.off_; }
    bool operator!=(const const_iterator& o) const { return !(*this == o); }

   private:
    const ChunkedList* list_ = nullptr;
    std::size_t chunk_ = 0, off_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, chunks_.size(), 0); }

  // The chunks, shared and read-only. While anyone holds one, a write to its elements
  // copies it first, so its address names the same elements for as long as it is held.
  using ChunkRef = std::shared_ptr<const std::vector<T>>;
  std::vector<ChunkRef> chunkRefs() const { return {chunks_.begin(), chunks_.end()}; }

  // Compares element by element, since equal lists can have different chunk boundaries after
  // different edits.
  bool operator==(const ChunkedList& o) const {
    if (size_ != o.size_) return false;
    return std::equal(begin(), end(), o.begin());
  }
  bool operator!=(const ChunkedList& o) const { return !(*this == o); }

 private:
  using Chunk = std::vector<T>;

  std::pair<std::size_t, std::size_t> locate(std::size_t i) const {
    // starts_[c] is the index of the first element of chunk c.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
    // The search finds the first chunk starting after `i`, and the one before it holds `i`. With
    // starts 0, 64, 128, index 70 finds entry 2, so chunk 1, offset 6.
    std::size_t c = static_cast<std::size_t>(it - starts_.begin()) - 1;
    return {c, i - starts_[c]};
  }
  Chunk* own(std::size_t c) {
    // A second holder means a copied list or a chunkRefs() result still needs the old contents.
    // The clone has the same size, so the index stays valid.
    if (chunks_[c].use_count() > 1) chunks_[c] = std::make_shared<Chunk>(*chunks_[c]);
    return chunks_[c].get();
  }
  void reindex() {
    starts_.resize(chunks_.size());
    std::size_t n = 0;
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      starts_[c] = n;
      n += chunks_[c]->size();
    }
    size_ = n;
  }

  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::vector<std::size_t> starts_;
  std::size_t size_ = 0;
};

}  // namespace qb
