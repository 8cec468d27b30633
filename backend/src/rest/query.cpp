/*
 * Turns the text of a query string, and of the Prefer, Accept and Range headers, into the structs
 * of query.hpp without consulting a schema. parse_query drives the query part: it splits the
 * string into pairs, hands reserved keys to the matching parser and sends the rest to add_filter
 * or to `plain`. Comma lists are cut with split_top; names, JSON paths and select items are read
 * by helpers that advance one Cursor, each leaving it on the first character it did not use. Views
 * and cursors point into the caller's text, which must outlive the parse, while the results own
 * their strings.
 */
#include "query.hpp"

#include "operators.hpp"

#include "../core/text.hpp"
#include "../core/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace kavix::backend::rest {

namespace {

// The empty string needs its own test because all_of accepts it. parse_range relies on this check,
// since from_chars alone would read `5x` as 5 and also take a minus sign.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

using text::lower;

using text::trim;

long long parse_count(std::string_view v, std::string_view what) {
  long long n = 0;
  auto t = trim(v);
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // Each test catches something different: `ec` covers empty, non-numeric and overflowing text,
  // the pointer covers a tail such as `10abc`, where from_chars reads 10 and stops at `a`, and the
  // last one covers `-1`.
  if (ec != std::errc{} || p != t.data() + t.size() || n < 0)
    throw syntax_error("failed to parse " + std::string(what) + " parameter (" + std::string(v) + ")",
                       "a non-negative integer is expected");
  return n;
}

// Splits at top-level commas, keeping parentheses, braces and double-quoted parts together.
std::vector<std::string_view> split_top(std::string_view s) {
  std::vector<std::string_view> out;
  int depth = 0;
  int braces = 0;  // an array or JSON literal (`{a,b}`, `{"k":[1,2]}`) holds its own commas
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Inside quotes, commas and brackets are plain text, and a backslash skips the next character
    // so that `\"` does not end the part. `"a,b",c` gives `"a,b"` and `c`; the quotes stay on for
    // unquote to remove.
    if (quoted) {
      if (c == '\\' && i + 1 < s.size())
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '{') {
      ++braces;
    } else if (c == '}') {
      --braces;
    } else if (c == ',' && depth == 0 && braces == 0) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last piece is added even when empty, so the result has at least one element: `a,` gives
  // `a` and an empty piece. parse_order and parse_columns count on this to reject empty terms.
  out.push_back(s.substr(start));
  return out;
}

// Removes surrounding double quotes and the backslash escapes inside them.
std::string unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      // The bound leaves the closing quote alone: in `"a\"` the backslash is the last inner
      // character, so it is kept as text and the result is `a\`.
      if (s[i] == '\\' && i + 2 < s.size()) ++i;
      out += s[i];
    }
    return out;
  }
  return std::string(s);
}

// A cursor over the `select` text.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  // Used for error messages, which quote the complete text beside the position.
  std::string_view whole;
  // Embedding depth of the list being read. parse_items sets it and read_embed_tail adds one to it
  // for the nested list.
  int depth = 0;

  bool done() const { return i >= s.size(); }
  // Past the end this yields NUL, which matches none of the delimiters tested for, so callers can
  // peek without checking done() first.
  char peek(std::size_t ahead = 0) const { return i + ahead < s.size() ? s[i + ahead] : '\0'; }
  // substr throws if `i` is beyond the end, so code that moves the cursor must keep `i` at or
  // below s.size(); at exactly the end it compares an empty view.
  bool starts(std::string_view p) const { return s.substr(i, p.size()) == p; }
  [[noreturn]] void fail(const std::string& what) const {
    throw syntax_error("failed to parse select parameter (" + std::string(whole) + ")",
                       what + " at position " + std::to_string(i));
  }
  void skip_space() {
    while (!done() && std::isspace(static_cast<unsigned char>(peek()))) ++i;
  }
  // A name: double-quoted (with "" or \" inside) or bare up to a delimiter.
  std::string name(bool stop_at_dot) {
    skip_space();
    std::string out;
    if (peek() == '"') {
      ++i;
      for (;;) {
        if (done()) fail("unterminated quoted name");
        char c = s[i++];
        // An escaped character is taken literally, so `\"` adds a quote instead of ending the
        // name.
        if (c == '\\' && !done()) {
          out += s[i++];
        } else if (c == '"') {
          // A doubled quote stands for one quote: `"a""b"` reads as `a"b`. A single one closes the
          // name.
          if (peek() == '"') {
            out += '"';
            ++i;
          } else {
            break;
          }
        } else {
          out += c;
        }
      }
      // A quoted name is neither trimmed nor cut at dots, whatever `stop_at_dot` says, so `"a.b"`
      // is one name. It may be empty, as a bare one may, which is why callers test for that.
      return out;
    }
    while (!done()) {
      char c = peek();
      if (c == ',' || c == '(' || c == ')' || c == '!' || c == ':' || c == '"') break;
      // A dash ends the name only as part of an arrow: `a-b` is one name, while `a->b` stops after
      // `a` and leaves the arrow for read_path.
      if (c == '-' && peek(1) == '>') break;
      if (c == '.' && stop_at_dot) break;
      out += c;
      ++i;
    }
    auto t = trim(out);
    return std::string(t);
  }
};

// The complete set of names a `::cast` may use, in lower case because check_cast lowers its input
// before the lookup. A new entry also needs the array size raised.
const std::array<std::string_view, 27> kCasts = {
    "text",        "integer", "int",     "int2",   "int4",     "int8",  "bigint",
    "smallint",    "numeric", "float4",  "float8", "real",     "float", "double precision",
    "boolean",     "bool",    "json",    "jsonb",  "date",     "time",  "timestamp",
    "timestamptz", "uuid",    "varchar", "char",   "interval", "text[]"};

// Returns the trimmed, lower-case form, so what reaches SelectItem::cast is one of the kCasts
// entries. The cursor serves only to report the position on failure.
std::string check_cast(Cursor& c, std::string t) {
  t = lower(trim(t));
  if (std::find(kCasts.begin(), kCasts.end(), t) == kCasts.end()) c.fail("unsupported cast \"" + t + "\"");
  return t;
}

std::string read_cast(Cursor& c) {
  std::string t;
  while (!c.done()) {
    char ch = c.peek();
    // Stopping at a dot lets an aggregate follow the cast. Stopping at `(` means `varchar(10)`
    // yields the cast `varchar`, after which parse_items refuses the leftover `(`. Spaces are
    // kept, as `double precision` needs one.
    if (ch == ',' || ch == ')' || ch == '(' || ch == '.' || ch == ':') break;
    t += ch;
    ++c.i;
  }
  return check_cast(c, t);
}

// A bare JSON path key as the dialect writes one: letters (any script), digits, '_', '$', spaces
// and inner dashes ("a-b", "-1" for an index from the end); a filter's key may also hold dots. Any
// other character (a quote, ';', '=') needs the key double-quoted.
bool plain_json_key(std::string_view key, bool dots) {
  return std::all_of(key.begin(), key.end(), [dots](char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return u >= 0x80 || std::isalnum(u) || ch == '_' || ch == '$' || ch == ' ' || ch == '-' || (dots && ch == '.');
  });
}

std::vector<PathStep> read_path(Cursor& c, bool stop_at_dot = true) {
  std::vector<PathStep> path;
  // Each round takes one arrow and its key: `->a->>b` gives `a` as JSON, then `b` as text. With no
  // arrow the path is empty and the cursor does not move.
  while (c.starts("->")) {
    PathStep step;
    c.i += 2;
    if (c.peek() == '>') {
      step.as_text = true;
      ++c.i;
    }
    c.skip_space();
    // This has to be noted before name() consumes the quotes, because a quoted key skips the
    // character check below. The spaces are skipped first so that peek() sees the quote.
    const bool quoted = c.peek() == '"';
    step.key = c.name(stop_at_dot);
    if (step.key.empty()) c.fail("empty JSON path key");
    if (!quoted && !plain_json_key(step.key, !stop_at_dot)) c.fail("unexpected character in JSON path key");
    path.push_back(std::move(step));
  }
  return path;
}

std::vector<SelectItem> parse_items(Cursor& c, int depth);

// Reads what follows a relation name, from the `!` hints through the closing parenthesis.
// parse_items stops on that parenthesis without consuming it, so it is checked and stepped over
// here.
void read_embed_tail(Cursor& c, SelectItem& item) {
  while (c.peek() == '!') {
    ++c.i;
    // `inner` and `left` set the join kind and may appear beside one other hint, in either order:
    // `rel!fk!inner(id)` gives hint `fk` and inner true. A second free-form hint is an error.
    std::string h = c.name(true);
    if (h == "inner")
      item.inner = true;
    else if (h == "left")
      item.inner = false;
    else if (item.hint.empty() && !h.empty())
      item.hint = h;
    else
      c.fail("unexpected embedding hint \"" + h + "\"");
  }
  if (c.peek() != '(') c.fail("\"(\" expected");
  ++c.i;
  item.children = parse_items(c, c.depth + 1);
  if (c.peek() != ')') c.fail("\")\" expected");
  ++c.i;
}

// Recognises the forms in a fixed order: spread, star, optional alias, `count()`, embedding, then
// plain column. The later tests look at the character after the name, so that name is read first.
SelectItem parse_item(Cursor& c) {
  SelectItem item;
  c.skip_space();
  if (c.starts("...")) {
    c.i += 3;
    item.kind = SelectItem::Kind::spread;
    item.relation = c.name(true);
    if (item.relation.empty()) c.fail("relation expected after \"...\"");
    read_embed_tail(c, item);
    return item;
  }
  if (c.peek() == '*') {
    ++c.i;
    item.kind = SelectItem::Kind::star;
    return item;
  }
  std::string first = c.name(true);
  // One colon marks an alias and two mark a cast, so `n:total` has the alias `n` while
  // `total::text` has none.
  if (c.peek() == ':' && c.peek(1) != ':') {
    ++c.i;
    if (first.empty()) c.fail("empty alias");
    item.alias = first;
    c.skip_space();
    if (c.starts("...")) c.fail("a spread cannot have an alias");
    first = c.name(true);
  }
  if (first.empty()) c.fail("name expected");
  // Without the empty parentheses `count` is an ordinary column name, and `count(id)` is an
  // embedding of a relation called `count`. This test must therefore come before the one for `(`.
  if (first == "count" && c.starts("()")) {
    c.i += 2;
    item.kind = SelectItem::Kind::count;
    if (c.starts("::")) {
      c.i += 2;
      item.cast = read_cast(c);
    }
    return item;
  }
  if (c.peek() == '!' || c.peek() == '(') {
    item.kind = SelectItem::Kind::embed;
    item.relation = first;
    read_embed_tail(c, item);
    return item;
  }
  item.kind = SelectItem::Kind::column;
  item.field.name = first;
  item.field.path = read_path(c);
  if (c.starts("::")) {
    c.i += 2;
    item.cast = read_cast(c);
  }
  // The path and cast readers stop at a dot, so `amount.sum()` arrives here with `.sum()` left.
  // The parentheses are required; `amount.sum` is refused.
  if (c.peek() == '.') {
    ++c.i;
    std::string agg = c.name(true);
    if (!c.starts("()") || (agg != "count" && agg != "sum" && agg != "avg" && agg != "min" && agg != "max"))
      c.fail("unknown aggregate \"" + agg + "\"");
    c.i += 2;
    item.aggregate = agg;
    if (c.starts("::")) {
      c.i += 2;
      item.cast = read_cast(c);
    }
  }
  return item;
}

// Nesting deeper than any schema needs is refused before it can exhaust the stack.
constexpr int kMaxDepth = 32;

std::vector<SelectItem> parse_items(Cursor& c, int depth) {
  // Depth 0 is the top list, so 32 nested embeddings are accepted and the 33rd is refused.
  // parse_logic_at applies the same limit to nested conditions.
  if (depth > kMaxDepth) c.fail("embedding nested too deeply");
  const int outer = c.depth;
  c.depth = depth;
  // Puts the caller's depth back on every way out. Without it, in `a(x),b(y)` the list of `b`
  // would be counted at depth 2 instead of 1, and a long row of siblings would hit the limit.
  struct Restore {
    Cursor& c;
    int d;
    ~Restore() { c.depth = d; }
  } restore{c, outer};
  std::vector<SelectItem> items;
  c.skip_space();
  if (depth > 0 && c.peek() == ')') return items;  // `rel()` selects nothing of the embedded rows
  for (;;) {
    items.push_back(parse_item(c));
    c.skip_space();
    if (c.done()) {
      if (depth > 0) c.fail("\")\" expected");
      return items;
    }
    if (c.peek() == ',') {
      // A comma promises another item, so a trailing one, as in `a,`, fails in parse_item with
      // "name expected".
      ++c.i;
      continue;
    }
    if (c.peek() == ')') {
      if (depth == 0) c.fail("unexpected \")\"");
      return items;
    }
    c.fail("unexpected \"" + std::string(1, c.peek()) + "\"");
  }
}

bool known_operator(std::string_view op) { return find_operator(op) != nullptr; }

std::vector<std::string> parse_in_list(std::string_view v, std::string_view whole) {
  v = trim(v);
  if (v.size() < 2 || v.front() != '(' || v.back() != ')')
    throw syntax_error("failed to parse filter (" + std::string(whole) + ")", "\"in\" expects a list in parentheses");
  v = v.substr(1, v.size() - 2);
  std::vector<std::string> out;
  // split_top would return one empty piece here, turning `in.()` into a list holding an empty
  // string instead of an empty list.
  if (trim(v).empty()) return out;
  for (auto part : split_top(v)) out.push_back(unquote(trim(part)));
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> split_query(std::string_view q) {
  auto out = url::parse_pairs(q);
  // PostgreSQL text holds no NUL byte; a bound value would be cut short at it.
  for (const auto& [k, v] : out)
    if (k.find('\0') != std::string::npos || v.find('\0') != std::string::npos)
      throw syntax_error("failed to parse the query string", "a parameter contains a NUL byte");
  return out;
}

std::vector<SelectItem> parse_select(std::string_view s) {
  Cursor c{s, 0, s};
  // Empty text is a valid select and gives an empty list; parse_items would reject it for lacking
  // a name.
  if (trim(s).empty()) return {};
  return parse_items(c, 0);
}

Field parse_field(std::string_view s) {
  Cursor c{s, 0, s};
  Field f;
  f.name = c.name(true);
  // The key has already been separated from its value, so dots belong to the JSON key: `data->a.b`
  // gives the single step `a.b`. In logic trees and order terms a dot ends the key instead.
  f.path = read_path(c, false);
  if (f.name.empty() || !c.done())
    throw syntax_error("failed to parse column (" + std::string(s) + ")", "unexpected text");
  return f;
}

Operation parse_operation(std::string_view s) {
  const std::string whole(s);
  auto fail = [&](const std::string& why) -> ApiError {
    return syntax_error("failed to parse filter (" + whole + ")", why);
  };
  Operation o;
  if (s.rfind("not.", 0) == 0) {
    o.negate = true;
    s.remove_prefix(4);
  }
  // Only the first dot separates operator from value: `not.eq.a.b` gives negate, `eq` and the
  // value `a.b`.
  auto dot = s.find('.');
  if (dot == std::string_view::npos) throw fail("operator and value expected, e.g. eq.1");
  std::string_view op = s.substr(0, dot);
  o.value = std::string(s.substr(dot + 1));
  if (auto p = op.find('('); p != std::string_view::npos) {
    if (op.back() != ')') throw fail("unterminated operator modifier");
    std::string mod(op.substr(p + 1, op.size() - p - 2));
    op = op.substr(0, p);
    const OperatorInfo* info = find_operator(op);
    // Text search operators are tested first and take whatever is in the parentheses as the
    // configuration, so `fts(any)` means a configuration named `any`, while `eq(any)` sets the
    // quantifier.
    if (info && info->kind == OperatorInfo::Kind::fts) {
      if (mod.empty()) throw fail("empty text search configuration");
      o.language = mod;
    } else if (mod == "any" || mod == "all") {
      o.quantifier = mod;
    } else {
      throw fail("unknown operator modifier \"" + mod + "\"");
    }
  }
  if (!known_operator(op)) throw fail("unknown operator \"" + std::string(op) + "\"");
  o.op = std::string(op);
  if (o.op == "in") {
    o.list = parse_in_list(o.value, whole);
  } else if (o.op == "is") {
    auto v = lower(o.value);
    if (v != "null" && v != "true" && v != "false" && v != "unknown")
      throw fail("\"is\" accepts null, true, false or unknown");
    o.value = v;
  } else if (!o.quantifier.empty()) {
    auto v = trim(o.value);
    // With a quantifier the value must be a braced list: `eq(any).{1,2}` fills `list` with `1` and
    // `2`. `{}` gives an empty list, and `value` keeps the raw text.
    if (v.size() < 2 || v.front() != '{' || v.back() != '}')
      throw fail("a list in braces is expected after (" + o.quantifier + ")");
    o.list.clear();
    auto inside = v.substr(1, v.size() - 2);
    if (!trim(inside).empty())
      for (auto part : split_top(inside)) o.list.push_back(unquote(trim(part)));
  }
  return o;
}

namespace {
Logic parse_logic_at(std::string_view s, bool is_or, bool negate, int depth);
}

Logic parse_logic(std::string_view s, bool is_or, bool negate) { return parse_logic_at(s, is_or, negate, 0); }

namespace {

Logic parse_logic_at(std::string_view s, bool is_or, bool negate, int depth) {
  const std::string whole(s);
  auto fail = [&](const std::string& why) -> ApiError {
    return syntax_error("failed to parse logic tree (" + whole + ")", why);
  };
  // Trace of `(a.eq.1,not.and(b.gt.2,c.lt.3))`: split_top keeps the inner parentheses whole and
  // yields two parts. The first becomes a Filter; the second recurses with `(b.gt.2,c.lt.3)`,
  // is_or false and negate true.
  s = trim(s);
  if (s.size() < 2 || s.front() != '(' || s.back() != ')') throw fail("a list in parentheses is expected");
  if (depth > kMaxDepth) throw fail("logic tree nested too deeply");
  Logic tree;
  tree.is_or = is_or;
  tree.negate = negate;
  auto inside = s.substr(1, s.size() - 2);
  if (trim(inside).empty()) throw fail("empty list");
  for (auto part : split_top(inside)) {
    part = trim(part);
    bool neg = false;
    std::string_view rest = part;
    if (rest.rfind("not.", 0) == 0) {
      neg = true;
      rest.remove_prefix(4);
    }
    if (rest.rfind("or(", 0) == 0 || rest.rfind("and(", 0) == 0) {
      bool sub_or = rest[0] == 'o';
      tree.children.emplace_back(parse_logic_at(rest.substr(sub_or ? 2 : 3), sub_or, neg, depth + 1));
      continue;
    }
    // column.[not.]op.value — the column ends at the first dot outside a JSON path key.
    Cursor c{part, 0, part};
    Filter f;
    f.field.name = c.name(true);
    f.field.path = read_path(c);
    if (f.field.name.empty() || c.peek() != '.')
      throw fail("\"column.operator.value\" expected in \"" + std::string(part) + "\"");
    auto op_text = part.substr(c.i + 1);
    f.operation = parse_operation(op_text);
    // Values in a logic tree may be quoted to protect commas, so `a.eq."x,y"` compares with `x,y`.
    // List elements were already unquoted one by one. A filter added through add_filter keeps its
    // quotes as part of the value.
    if (f.operation.op != "in" && f.operation.quantifier.empty()) f.operation.value = unquote(f.operation.value);
    tree.children.emplace_back(std::move(f));
  }
  return tree;
}

}  // namespace

std::vector<OrderTerm> parse_order(std::string_view s) {
  std::vector<OrderTerm> out;
  const std::string whole(s);
  for (auto part : split_top(s)) {
    part = trim(part);
    if (part.empty()) throw syntax_error("failed to parse order (" + whole + ")", "empty order term");
    OrderTerm t;
    Cursor c{part, 0, part};
    std::string first = c.name(true);
    // A parenthesis shows that the first name was a relation: `author(name).desc` orders by `name`
    // of `author`.
    if (c.peek() == '(') {
      ++c.i;
      t.relation = first;
      t.field.name = c.name(true);
      t.field.path = read_path(c);
      if (c.peek() != ')') throw syntax_error("failed to parse order (" + whole + ")", "\")\" expected");
      ++c.i;
    } else {
      t.field.name = first;
      t.field.path = read_path(c);
    }
    if (t.field.name.empty()) throw syntax_error("failed to parse order (" + whole + ")", "column expected");
    // Modifiers may come in any order, and of two that conflict the last wins. If neither nulls
    // modifier is given, `nulls_first` stays unset, which differs from false.
    while (c.peek() == '.') {
      ++c.i;
      std::string mod = c.name(true);
      if (mod == "asc")
        t.descending = false;
      else if (mod == "desc")
        t.descending = true;
      else if (mod == "nullsfirst")
        t.nulls_first = true;
      else if (mod == "nullslast")
        t.nulls_first = false;
      else
        throw syntax_error("failed to parse order (" + whole + ")", "unknown modifier \"" + mod + "\"");
    }
    if (!c.done()) throw syntax_error("failed to parse order (" + whole + ")", "unexpected text");
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> parse_columns(std::string_view s) {
  std::vector<std::string> out;
  for (auto part : split_top(s)) {
    auto name = unquote(trim(part));
    if (name.empty())
      throw syntax_error("failed to parse columns parameter (" + std::string(s) + ")", "empty column name");
    out.push_back(name);
  }
  return out;
}

// Unlike the query parsers, this one ignores items it does not recognise instead of throwing; they
// are merely left out of `applied`.
Preferences parse_prefer(std::string_view header) {
  Preferences p;
  for (auto part : split_top(header)) {
    // A named copy is needed because `key` and `val` are views into it until the end of the round.
    auto item = std::string(trim(part));
    auto eq = item.find('=');
    if (eq == std::string::npos) continue;
    auto key = trim(std::string_view(item).substr(0, eq));
    auto val = trim(std::string_view(item).substr(eq + 1));
    bool known = true;
    if (key == "return") {
      if (val == "minimal")
        p.ret = Return::minimal;
      else if (val == "representation")
        p.ret = Return::representation;
      else if (val == "headers-only")
        p.ret = Return::headers_only;
      else
        known = false;
    } else if (key == "count") {
      if (val == "exact")
        p.count = Count::exact;
      else if (val == "planned")
        p.count = Count::planned;
      else if (val == "estimated")
        p.count = Count::estimated;
      else
        known = false;
    } else if (key == "resolution") {
      if (val == "merge-duplicates")
        p.resolution = Resolution::merge_duplicates;
      else if (val == "ignore-duplicates")
        p.resolution = Resolution::ignore_duplicates;
      else
        known = false;
    } else if (key == "missing") {
      if (val == "default")
        p.missing_default = true;
      else if (val != "null")
        known = false;
    } else if (key == "tx") {
      if (val == "rollback")
        p.tx_rollback = true;
      else if (val == "commit")
        p.tx_rollback = false;
      else
        known = false;
    } else if (key == "handling") {
      if (val == "strict")
        p.strict = true;
      else if (val != "lenient")
        known = false;
    } else if (key == "max-affected") {
      // Negative, overflowing or partly numeric text leaves the limit unset and the item out of
      // `applied`.
      long long n = 0;
      auto [ptr, ec] = std::from_chars(val.data(), val.data() + val.size(), n);
      if (ec == std::errc{} && ptr == val.data() + val.size() && n >= 0)
        p.max_affected = n;
      else
        known = false;
    } else {
      known = false;
    }
    // Rebuilt from the trimmed parts, so `return = minimal` is recorded as `return=minimal`.
    // Values that merely name a default, such as `handling=lenient`, are recorded too.
    if (known) p.applied.push_back(std::string(key) + "=" + std::string(val));
  }
  return p;
}

Accept parse_accept(std::string_view header) {
  if (trim(header).empty()) return Accept::json;
  for (auto part : split_top(header)) {
    // Parameters after `;` are dropped, so weights play no part and the first supported type in
    // header order wins: `text/html, text/csv;q=0.5` gives csv.
    auto media = lower(trim(part.substr(0, part.find(';'))));
    if (media == "application/vnd.pgrst.object+json" || media == "application/vnd.pgrst.object") return Accept::object;
    if (media == "text/csv") return Accept::csv;
    if (media == "application/json" || media == "*/*" || media == "application/*" ||
        media == "application/vnd.pgrst.array+json")
      return Accept::json;
  }
  throw ApiError(Error::media_type_unavailable, "None of these media types are available: " + std::string(header));
}

std::optional<std::pair<long long, std::optional<long long>>> parse_range(std::string_view header) {
  auto h = trim(header);
  if (h.empty()) return std::nullopt;
  if (h.rfind("items=", 0) == 0) h.remove_prefix(6);
  auto dash = h.find('-');
  auto bad = [&]() -> ApiError {
    return ApiError(Error::invalid_range, "Requested range not satisfiable",
                    "the range \"" + std::string(header) + "\" is malformed");
  };
  if (dash == std::string_view::npos) throw bad();
  auto a = h.substr(0, dash), b = h.substr(dash + 1);
  // The start is mandatory and the end optional: `5-` is valid, `-5` is not. As both sides are
  // digits only, from_chars below can fail only on overflow.
  if (!is_digits(a) || (!b.empty() && !is_digits(b))) throw bad();
  long long from = 0, to = 0;
  if (std::from_chars(a.data(), a.data() + a.size(), from).ec != std::errc{}) throw bad();
  if (b.empty()) return std::pair{from, std::optional<long long>{}};
  if (std::from_chars(b.data(), b.data() + b.size(), to).ec != std::errc{} || to < from) throw bad();
  // Both ends are inclusive, hence the added one: `10-19` gives offset 10 and limit 10. An open
  // range returned earlier with no limit.
  return std::pair{from, std::optional<long long>{to - from + 1}};
}

namespace {

// Joins the first `n` parts, and `n` must not exceed their number. Zero gives the empty string,
// which is the key of the top level in Query::levels.
std::string join(const std::vector<std::string>& parts, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

// Splits a parameter name at the dots that lie before any JSON path.
std::vector<std::string> split_key(std::string_view key) {
  std::vector<std::string> parts;
  // Dots after the first arrow belong to the JSON path, so `a.b->c.d` becomes `a` and `b->c.d`.
  // Searching for `->` finds `->>` as well.
  auto arrow = key.find("->");
  auto head = key.substr(0, arrow);
  std::size_t start = 0;
  // Running one step past the end adds the last piece, so `parts` is never empty and callers may
  // use back() freely.
  for (std::size_t i = 0; i <= head.size(); ++i) {
    if (i == head.size() || head[i] == '.') {
      parts.emplace_back(key.substr(start, i - start));
      start = i + 1;
    }
  }
  if (arrow != std::string_view::npos) parts.back() += std::string(key.substr(arrow));
  return parts;
}

}  // namespace

// The last part of the key is the column and those before it the embedding path: `author.name`
// with `eq.x` filters `name` in level `author`. Both parses come before the map access, so a
// syntax error leaves `q` unchanged.
void add_filter(Query& q, std::string_view key, std::string_view value) {
  auto parts = split_key(key);
  Filter f;
  f.field = parse_field(parts.back());
  f.operation = parse_operation(value);
  q.levels[join(parts, parts.size() - 1)].filters.push_back(std::move(f));
}

Query parse_query(std::string_view query_string, bool keep_unknown_as_plain) {
  Query q;
  // Creates the top level up front, so it exists even when the query string is empty.
  q.levels[""];
  for (auto& [key, value] : split_query(query_string)) {
    if (key == "select") {
      q.select = parse_select(value);
      q.select_given = true;
      continue;
    }
    if (key == "columns") {
      q.columns = parse_columns(value);
      continue;
    }
    if (key == "on_conflict") {
      q.on_conflict = parse_columns(value);
      continue;
    }
    auto parts = split_key(key);
    const std::string& last = parts.back();
    // Accepts `not.or` and `not.and`, optionally behind a path. `users.not.or` has three parts;
    // dropping two leaves `users` as the level, whereas `users.or` drops one.
    bool negated_logic = parts.size() >= 2 && parts[parts.size() - 2] == "not" && (last == "or" || last == "and");
    std::size_t path_len = parts.size() - (negated_logic ? 2 : 1);
    // These words are reserved at every level and tested before `keep_unknown_as_plain`, so a
    // parameter named `limit` never reaches `plain` and a column of that name cannot be filtered
    // by a plain key.
    if (last == "order" || last == "limit" || last == "offset" || last == "or" || last == "and") {
      Level& level = q.levels[join(parts, path_len)];
      if (last == "order") {
        auto terms = parse_order(value);
        // Repeated `order` parameters add up, as do logic trees, while a repeated `limit` or
        // `offset` replaces the earlier one.
        level.order.insert(level.order.end(), terms.begin(), terms.end());
      } else if (last == "limit") {
        level.limit = parse_count(value, "limit");
      } else if (last == "offset") {
        level.offset = parse_count(value, "offset");
      } else {
        level.logic.push_back(parse_logic(value, last == "or", negated_logic));
      }
      continue;
    }
    if (keep_unknown_as_plain) {
      q.plain.emplace_back(key, value);
      continue;
    }
    add_filter(q, key, value);
  }
  return q;
}

}  // namespace kavix::backend::rest
