#pragma once
// A strict JSON reader into one flat array of nodes: several times faster than
// building a general JSON value, and kept over nlohmann's SAX parser, which takes
// over four times as long on a 10,000-entry document even when it only counts
// the values (bench/file_bench.cpp); bounded in nesting (no deep recursion on
// hostile input) and in object size, and exception-free. Texts without escapes
// point into the parsed text, which must outlive the tree.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qb {

class JsonTree {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

  struct Node {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint32_t next = 0;   // next sibling; 0 for none (node 0 is the root)
    std::uint32_t first = 0;  // first child; 0 for none
    std::uint32_t count = 0;  // children
    std::string_view key;     // member name inside an object
    std::string_view text;    // a string's value
    union {
      std::int64_t integer;
      std::uint64_t unsignedInteger;
      double number = 0;
    };
  };

  class Ref;

  // False when the text is not one JSON value, or nests deeper than maxDepth, or
  // has an object of more than maxMembers members.
  bool parse(std::string_view text, int maxDepth, std::uint32_t maxMembers);
  Ref root() const;

 private:
  class Reader;
  std::vector<Node> nodes_;
  std::deque<std::string> decoded_;  // texts that had escapes
};

// A value of the tree, with the few operations the document reader needs.
class JsonTree::Ref {
 public:
  Ref(const JsonTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}

  Kind kind() const { return node().kind; }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_boolean() const { return kind() == Kind::Boolean; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_number() const { return kind() == Kind::Integer || kind() == Kind::Unsigned || kind() == Kind::Float; }

  bool boolean() const { return node().boolean; }
  std::string_view text() const { return node().text; }
  std::int64_t integer() const { return node().integer; }
  std::uint64_t unsignedInteger() const { return node().unsignedInteger; }
  double number() const;  // any kind of number as a double
  std::size_t size() const { return node().count; }
  bool empty() const { return size() == 0; }

  class iterator {
   public:
    iterator(const JsonTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
    Ref operator*() const { return Ref(tree_, index_); }
    std::string_view key() const { return tree_->nodes_[index_].key; }
    Ref value() const { return **this; }
    iterator& operator++() {
      index_ = tree_->nodes_[index_].next;
      return *this;
    }
    bool operator==(const iterator& o) const { return index_ == o.index_; }
    bool operator!=(const iterator& o) const { return index_ != o.index_; }

   private:
    const JsonTree* tree_;
    std::uint32_t index_;
  };
  iterator begin() const { return iterator(tree_, node().first); }
  iterator end() const { return iterator(tree_, 0); }
  // The member with this name (the last one when the name repeats), or end().
  iterator find(std::string_view key) const;

  nlohmann::ordered_json toJson() const;

 private:
  const Node& node() const { return tree_->nodes_[index_]; }
  const JsonTree* tree_;
  std::uint32_t index_;
};

inline JsonTree::Ref JsonTree::root() const { return Ref(this, 0); }

// Length of the well-formed UTF-8 sequence starting at s[i] (a byte >= 0x80), or 0.
std::size_t utf8Length(std::string_view s, std::size_t i);

}  // namespace qb
