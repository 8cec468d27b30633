/*
 * Turns the filter text of a subscription into conditions and tests rows against them.
 * parse_filter does the work that depends on the text alone: it splits it, checks operators and
 * compiles patterns, and gives up on the whole filter at the first piece it cannot read. matches
 * then runs eval on each condition until one fails, and eval leans on compare and like for the
 * values. Between them a result has three states: true, false, or nullopt for SQL's unknown, which
 * fails the row before negation is looked at.
 */
#include "filter.hpp"

#include "../core/text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace kavix::backend::realtime {

namespace {

using Json = nlohmann::json;

std::optional<FilterOp> op_from(std::string_view s) {
  static const std::pair<std::string_view, FilterOp> ops[] = {{"eq", FilterOp::eq},
                                                              {"neq", FilterOp::neq},
                                                              {"lt", FilterOp::lt},
                                                              {"lte", FilterOp::lte},
                                                              {"gt", FilterOp::gt},
                                                              {"gte", FilterOp::gte},
                                                              {"in", FilterOp::in},
                                                              {"like", FilterOp::like},
                                                              {"ilike", FilterOp::ilike},
                                                              {"is", FilterOp::is},
                                                              {"match", FilterOp::match},
                                                              {"imatch", FilterOp::imatch},
                                                              {"isdistinct", FilterOp::isdistinct}};
  for (auto& [name, op] : ops)
    if (name == s) return op;
  return std::nullopt;
}

// Splits on `sep` outside double quotes and parentheses.
std::optional<std::vector<std::string>> split_top(std::string_view s, char sep) {
  // The pieces keep their quotes, escapes and parentheses, which later steps still need:
  // `a=in.(1,2),b=eq.3` gives `a=in.(1,2)` and `b=eq.3`, and parse_filter then splits the inner
  // list with a second call.
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      cur += c;
      // An escaped character is copied together with its backslash, so that `\"` does not end the
      // quoted part.
      if (c == '\\' && i + 1 < s.size())
        cur += s[++i];
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"')
      quoted = true;
    else if (c == '(')
      ++depth;
    else if (c == ')') {
      // A closing parenthesis with none open is refused at once; otherwise `)(` would end at depth
      // 0 and look balanced.
      if (--depth < 0) return std::nullopt;
    } else if (c == sep && depth == 0) {
      out.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (quoted || depth != 0) return std::nullopt;
  // The last piece is added even when it is empty, so empty input gives one empty piece and
  // `in.()` becomes a list holding one empty string.
  out.push_back(std::move(cur));
  return out;
}

// A value as PostgREST writes it: bare, or in double quotes with \" and \\ escapes.
std::optional<std::string> unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      // The bound keeps the closing quote from being taken as the escaped character.
      if (v[i] == '\\' && i + 2 < v.size())
        out += v[++i];
      else if (v[i] == '"')
        return std::nullopt;
      else
        out += v[i];
    }
    return out;
  }
  if (v.starts_with('"')) return std::nullopt;
  return std::string(v);
}

using text::lower;

// SQL LIKE: % any run, _ one character; PostgREST also lets * stand for %.
bool like(std::string_view text, std::string_view pat) {
  // Greedy matching with one point of return: `star` is the last wildcard seen and `mark` the text
  // position where the pattern after it was last tried. For `abcbd` against `a%bd`, `bd` is tried
  // at position 1, then 2, then fits at 3.
  std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pat.size() && (pat[p] == '_' || (pat[p] != '%' && pat[p] != '*' && pat[p] == text[t]))) {
      ++t;
      ++p;
    } else if (p < pat.size() && (pat[p] == '%' || pat[p] == '*')) {
      // The wildcard first stands for an empty run and grows only when what follows fails to
      // match.
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // Let the last wildcard take one more character and try the rest of the pattern again.
      // Earlier wildcards need no second look, as the last one can absorb the difference.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && (pat[p] == '%' || pat[p] == '*')) ++p;
  return p == pat.size();
}

std::optional<double> as_number(std::string_view s) {
  double d;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  // The number must use up the whole text, so `12abc` is not read as 12.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return d;
}

std::optional<bool> as_bool(std::string_view s) {
  std::string l = lower(std::string(s));
  if (l == "true" || l == "t" || l == "yes" || l == "on" || l == "1") return true;
  if (l == "false" || l == "f" || l == "no" || l == "off" || l == "0") return false;
  return std::nullopt;
}

// Three-way comparison of a non-null column value with a filter value; nullopt when the two
// cannot be compared (the condition then does not hold).
std::optional<int> compare(const Json& v, const std::string& text) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // Strings compare byte by byte, without a collation: `10` sorts before `9`.
    return s < text ? -1 : (s == text ? 0 : 1);
  }
  if (v.is_number_integer()) {
    // Integers are compared exactly first, because a double cannot tell 9007199254740993 from
    // 9007199254740992. A filter value such as `2.5` does not parse fully here and goes on to the
    // double comparison below.
    std::int64_t i;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
    if (ec == std::errc() && end == text.data() + text.size()) {
      auto x = v.get<std::int64_t>();
      return x < i ? -1 : (x == i ? 0 : 1);
    }
  }
  if (v.is_number()) {
    auto d = as_number(text);
    if (!d) return std::nullopt;
    double x = v.get<double>();
    return x < *d ? -1 : (x == *d ? 0 : 1);
  }
  if (v.is_boolean()) {
    auto b = as_bool(text);
    if (!b) return std::nullopt;
    // Gives -1, 0 or 1 with false below true, as in SQL.
    return static_cast<int>(v.get<bool>()) - static_cast<int>(*b);
  }
  // Arrays and objects (json/jsonb columns) compare for equality as JSON.
  Json other = Json::parse(text, nullptr, false);
  // Parsing was asked not to throw, so text that is not JSON arrives here as a discarded value.
  if (other.is_discarded()) return std::nullopt;
  return v == other ? 0 : 1;
}

std::optional<bool> eval(const Condition& c, const Json& row) {
  const Json* v = nullptr;
  if (row.is_object()) {
    auto it = row.find(c.column);
    if (it != row.end()) v = &*it;
  }
  // A column absent from the row counts as NULL, as does a row that is not an object.
  bool null = v == nullptr || v->is_null();
  const std::string& value = c.values.empty() ? std::string() : c.values.front();
  switch (c.op) {
    // `is` and `isdistinct` are settled before the NULL check below because they give a definite
    // answer for NULL, which also lets `not.is.null` work.
    case FilterOp::is: {
      std::string l = lower(value);
      if (l == "null" || l == "unknown") return null;
      if (l == "not_null") return !null;
      if (null) return false;  // NULL IS TRUE / IS FALSE are both false
      // parse_filter admits five words for `is`, so only true and false can be left here. A column
      // that is not boolean matches neither.
      return v->is_boolean() && v->get<bool>() == (l == "true");
    }
    case FilterOp::isdistinct:
      if (null) return true;
      // A value that cannot be compared with the filter's text counts as distinct from it.
      return compare(*v, value).value_or(1) != 0;
    default:
      break;
  }
  if (null) return std::nullopt;
  switch (c.op) {
    case FilterOp::eq:
    case FilterOp::neq:
    case FilterOp::lt:
    case FilterOp::lte:
    case FilterOp::gt:
    case FilterOp::gte: {
      auto r = compare(*v, value);
      if (!r) return std::nullopt;
      switch (c.op) {
        case FilterOp::eq:
          return *r == 0;
        case FilterOp::neq:
          return *r != 0;
        case FilterOp::lt:
          return *r < 0;
        case FilterOp::lte:
          return *r <= 0;
        case FilterOp::gt:
          return *r > 0;
        default:
          return *r >= 0;
      }
    }
    case FilterOp::in:
      // An item that cannot be compared gives nullopt, which is not equal to 0, so it is passed
      // over.
      for (const auto& item : c.values)
        if (compare(*v, item) == 0) return true;
      return false;
    case FilterOp::like:
    case FilterOp::ilike:
    case FilterOp::match:
    case FilterOp::imatch: {
      // Values that are not strings are matched by their JSON text, so the number 42 is tested as
      // `42`.
      std::string text = v->is_string() ? v->get<std::string>() : v->dump();
      if (c.op == FilterOp::like) return like(text, value);
      if (c.op == FilterOp::ilike) return like(lower(text), lower(value));
      // The pattern may match anywhere in the text, unlike `like`, which must cover all of it. The
      // pointer is set by parse_filter for these two operators.
      return std::regex_search(text, *c.regex);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Filter> parse_filter(std::string_view text) {
  Filter f;
  if (text.empty()) return f;
  auto parts = split_top(text, ',');
  if (!parts) return std::nullopt;
  for (const auto& part : *parts) {
    // The first `=` ends the column name, so the value may contain more of them.
    auto eq = part.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    Condition c;
    c.column = part.substr(0, eq);
    std::string_view rest = std::string_view(part).substr(eq + 1);
    if (rest.starts_with("not.")) {
      c.negated = true;
      rest.remove_prefix(4);
    }
    // The first dot ends the operator: `price=not.gte.1.5` gives column `price`, negated, `gte`
    // and the value `1.5`.
    auto dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    auto op = op_from(rest.substr(0, dot));
    if (!op) return std::nullopt;
    c.op = *op;
    std::string_view value = rest.substr(dot + 1);
    if (c.op == FilterOp::in) {
      if (value.size() < 2 || value.front() != '(' || value.back() != ')') return std::nullopt;
      auto items = split_top(value.substr(1, value.size() - 2), ',');
      if (!items) return std::nullopt;
      for (const auto& item : *items) {
        auto u = unquote(item);
        if (!u) return std::nullopt;
        c.values.push_back(std::move(*u));
      }
    } else {
      auto u = unquote(value);
      if (!u) return std::nullopt;
      if (c.op == FilterOp::is) {
        std::string l = lower(*u);
        if (l != "null" && l != "not_null" && l != "true" && l != "false" && l != "unknown") return std::nullopt;
      }
      c.values.push_back(std::move(*u));
    }
    // Compiling here means a bad pattern refuses the filter once, when it is parsed, rather than
    // failing on each row.
    if (c.op == FilterOp::match || c.op == FilterOp::imatch) {
      auto flags = std::regex::ECMAScript;
      if (c.op == FilterOp::imatch) flags |= std::regex::icase;
      try {
        c.regex = std::make_shared<std::regex>(c.values.front(), flags);
      } catch (const std::regex_error&) {
        return std::nullopt;
      }
    }
    f.conditions.push_back(std::move(c));
  }
  return f;
}

bool matches(const Filter& filter, const nlohmann::json& row) {
  for (const auto& c : filter.conditions) {
    auto r = eval(c, row);
    if (!r) return false;
    // A row fails when the condition holds but is negated, or does not hold and is not negated.
    if (*r == c.negated) return false;
  }
  return true;
}

}  // namespace kavix::backend::realtime
