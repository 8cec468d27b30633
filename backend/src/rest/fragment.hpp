// SQL fragments that carry their own bound parameters. Fragments compose by concatenation; the
// placeholders ($1, $2, ...) are numbered only when a whole statement is rendered, so no part of
// the SQL stage shares a numbering context. One parameter used twice (the same fragment copied)
// renders as one placeholder.
#pragma once

#include "../core/db.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::backend::rest {

using Statement = db::Statement;

class Fragment {
 public:
  Fragment() : text_(1) {}
  // SQL text written by the backend itself: keywords and identifiers quoted from the catalogue.
  Fragment(std::string sql) : text_{std::move(sql)} {}  // NOLINT(google-explicit-constructor)
  Fragment(const char* sql) : text_{sql} {}             // NOLINT(google-explicit-constructor)
  // A bound value.
  static Fragment param(db::Param value);

  Fragment& operator+=(const Fragment& other);
  friend Fragment operator+(Fragment a, const Fragment& b) { return a += b; }
  bool empty() const { return slots_.empty() && text_.size() == 1 && text_[0].empty(); }

  Statement render() const;

 private:
  // text_[0] slot_[0] text_[1] slot_[1] ... text_[n]
  std::vector<std::string> text_;
  std::vector<std::shared_ptr<const db::Param>> slots_;
};

// The fragments with `separator` between them.
Fragment join(const std::vector<Fragment>& parts, std::string_view separator);

}  // namespace kavix::backend::rest
