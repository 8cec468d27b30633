/*
 * Builds SQL from pieces that hold text and bound values apart until render numbers them. Every
 * operation keeps text_ exactly one longer than slots_, which render relies on when it reads
 * text_[i + 1].
 */
#include "fragment.hpp"

#include <map>

namespace kavix::backend::rest {

Fragment Fragment::param(db::Param value) {
  Fragment f;
  f.text_.emplace_back();
  f.slots_.push_back(std::make_shared<const db::Param>(std::move(value)));
  return f;
}

Fragment& Fragment::operator+=(const Fragment& other) {
  // The texts that meet at the seam merge into one, which keeps the count right.
  text_.back() += other.text_.front();
  text_.insert(text_.end(), other.text_.begin() + 1, other.text_.end());
  slots_.insert(slots_.end(), other.slots_.begin(), other.slots_.end());
  return *this;
}

Statement Fragment::render() const {
  Statement st;
  // Keyed by address, not value: two param calls with equal values get $1 and $2.
  std::map<const db::Param*, std::size_t> numbers;
  st.sql = text_.front();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    auto [it, added] = numbers.emplace(slots_[i].get(), st.params.size() + 1);
    if (added) st.params.push_back(*slots_[i]);
    st.sql += "$" + std::to_string(it->second);
    st.sql += text_[i + 1];
  }
  return st;
}

Fragment join(const std::vector<Fragment>& parts, std::string_view separator) {
  Fragment out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += std::string(separator);
    out += parts[i];
  }
  return out;
}

}  // namespace kavix::backend::rest
