/*
 * Checks a parsed request against the schema cache and turns it into a plan for a read, a write or
 * a function call, throwing ApiError where a name or shape does not fit. Planner walks the select
 * tree recursively and finds the filters, order and limits of each level by its dotted path in
 * Query::levels. Writes plan their own columns and filters first, then use the same Planner for
 * the rows they return. Plans point into the tables and functions they were made from, so those
 * must outlive them.
 */
#include "plan.hpp"

#include <algorithm>
#include <set>

namespace kavix::backend::rest {

namespace {

ApiError no_column(const Table& t, const std::string& col) {
  return ApiError(Error::no_column, "column " + t.name + "." + col + " does not exist");
}

ApiError unknown_body_column(const Table& t, const std::string& name) {
  return ApiError(Error::no_body_column,
                  "Could not find the '" + name + "' column of '" + t.name + "' in the schema cache");
}

// An output name chosen by the request (alias or JSON key) must be 1 to 63 printable characters.
const std::string& checked_name(const std::string& name) {
  // The limit counts bytes: 32 two-byte UTF-8 letters make 64 and are refused. The lambda takes
  // unsigned char because bytes from 0x80 up could be negative as plain char and would then count
  // as control characters.
  if (name.empty() || name.size() > 63 ||
      std::any_of(name.begin(), name.end(), [](unsigned char ch) { return ch < 0x20 || ch == 0x7f; }))
    throw syntax_error("invalid output name", "names must be 1 to 63 printable characters");
  return name;
}

ColumnRef column_ref(const Table& t, const Field& f) {
  const Column* col = t.column(f.name);
  if (!col) throw no_column(t, f.name);
  return {col, f.path};
}

// A JSON path is named after its last key: a field with the path keys a, b is output as b.
std::string output_name(const Field& f) { return f.path.empty() ? f.name : f.path.back().key; }

// Builds the keys of Query::levels: "posts" at the root, "posts.author" one level below.
std::string child_path(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

FilterPlan filter_plan(const Table& t, const Filter& f) {
  const Operation& o = f.operation;
  const OperatorInfo* op = find_operator(o.op);
  if (!op) throw syntax_error("failed to parse filter (" + o.op + ")", "unknown operator");
  // Only these kinds have their quantifier judged here; for the others it travels on in the copied
  // Operation.
  const bool takes_quantifier = op->kind == OperatorInfo::Kind::compare || op->kind == OperatorInfo::Kind::pattern ||
                                op->kind == OperatorInfo::Kind::regex;
  if (!o.quantifier.empty() && takes_quantifier && !op->quantifiable)
    throw syntax_error("failed to parse filter (" + o.op + "(" + o.quantifier + "))",
                       "this operator takes no quantifier");
  return {column_ref(t, f.field), op, o};
}

LogicPlan logic_plan(const Table& t, const Logic& l) {
  LogicPlan out{l.negate, l.is_or, {}};
  for (const auto& child : l.children) {
    if (const auto* f = std::get_if<Filter>(&child))
      out.children.emplace_back(filter_plan(t, *f));
    else
      out.children.emplace_back(logic_plan(t, std::get<Logic>(child)));
  }
  return out;
}

struct Planner {
  const Schema& schema;
  const Query& query;

  // Null means the request put no filter, order or limit on that path, which is not an error;
  // check_levels deals with the paths that match no embedding.
  const Level* level(const std::string& path) const {
    auto it = query.levels.find(path);
    return it == query.levels.end() ? nullptr : &it->second;
  }

  // Plans one level of the select; embed calls it again for each child. An empty select means
  // every column at the root, but no output at all inside an embedding. With `limits` false the
  // level's limit and offset are left out of the plan.
  ReadPlan read(const Table& t, const std::vector<SelectItem>& items_in, const std::string& path, bool limits) {
    std::vector<SelectItem> items = items_in;
    if (items.empty() && path.empty()) {
      SelectItem star;
      star.kind = SelectItem::Kind::star;
      items.push_back(star);
    }
    ReadPlan p;
    p.table = &t;
    // Items come before filters and order, because add_filter and order_plan look embeddings up in
    // p.embeds, which add_item fills.
    for (const auto& item : items) add_item(p, t, item, path);
    const Level* lv = level(path);
    if (lv) {
      for (const auto& f : lv->filters) add_filter(p, t, f);
      for (const auto& l : lv->logic) p.logic.push_back(logic_plan(t, l));
      for (const auto& o : lv->order) p.order.push_back(order_plan(p, t, o));
      if (limits) {
        p.limit = lv->limit;
        p.offset = lv->offset;
      }
    }
    return p;
  }

  void add_item(ReadPlan& p, const Table& t, const SelectItem& item, const std::string& path) {
    switch (item.kind) {
      case SelectItem::Kind::star:
        for (const auto& col : t.columns) {
          OutputPlan o;
          o.field = {&col, {}};
          o.name = col.name;
          p.outputs.push_back(std::move(o));
        }
        return;
      case SelectItem::Kind::count: {
        OutputPlan o;
        o.kind = OutputPlan::Kind::count;
        o.cast = item.cast;
        o.name = checked_name(item.alias.empty() ? "count" : item.alias);
        p.aggregate = true;
        p.outputs.push_back(std::move(o));
        return;
      }
      case SelectItem::Kind::column: {
        OutputPlan o;
        // `rel(count)`: the number of embedded rows, when the table has no column of that name.
        if (item.field.name == "count" && item.field.path.empty() && !t.column("count") && !path.empty()) {
          o.kind = OutputPlan::Kind::count;
          o.name = checked_name(item.alias.empty() ? "count" : item.alias);
          p.aggregate = true;
          p.outputs.push_back(std::move(o));
          return;
        }
        o.field = column_ref(t, item.field);
        o.name = item.alias.empty() ? output_name(item.field) : item.alias;
        if (!item.aggregate.empty()) {
          p.aggregate = true;
          o.aggregate = item.aggregate;
          // Without an alias an aggregate is named after its function, not its column: a sum over
          // amount is output as sum.
          if (item.alias.empty()) o.name = item.aggregate;
        }
        o.cast = item.cast;
        checked_name(o.name);
        p.outputs.push_back(std::move(o));
        return;
      }
      case SelectItem::Kind::embed:
      case SelectItem::Kind::spread: {
        EmbedPlan e = embed(t, item, path);
        OutputPlan o;
        o.kind = OutputPlan::Kind::embed;
        o.name = e.key;
        // The index is taken before the push, so it is that of the new embedding. It stays right
        // when the vector grows, where a pointer would not.
        o.embed = p.embeds.size();
        p.embeds.push_back(std::move(e));
        p.outputs.push_back(std::move(o));
        return;
      }
    }
  }

  EmbedPlan embed(const Table& parent, const SelectItem& item, const std::string& path) {
    EmbedPlan e;
    e.rel = schema.relationship(parent.name, item.relation, item.hint);
    e.target = &schema.table(item.relation);
    e.key = item.alias.empty() ? item.relation : item.alias;
    checked_name(e.key);
    e.inner = item.inner;
    e.spread = item.kind == SelectItem::Kind::spread;
    // Filters may address an embedding by its alias or by its relation name, and the alias wins.
    // For users under the alias writer, the path "writer" is used if it has a level, else "users"
    // if that has one, else "writer" again.
    std::string cp = child_path(path, e.key);
    if (!level(cp) && !item.alias.empty() && level(child_path(path, item.relation)))
      cp = child_path(path, item.relation);
    const bool to_one = e.rel.to_one();
    if (e.spread && !to_one)
      throw ApiError(
          Error::spread_not_to_one, "A spread operation on '" + item.relation + "' is not possible",
          "'" + parent.name + "' and '" + item.relation + "' do not form a many-to-one or one-to-one relationship");
    // A to-one relationship gives at most one row per parent, so limit and offset are planned only
    // for to-many embeddings.
    e.child = read(*e.target, item.children, cp, !e.spread && !to_one);
    // Spread outputs land in the parent's object, so all their names are checked here, including
    // the ones a star brought in, which add_item does not check.
    if (e.spread)
      for (const auto& n : e.child.output_names()) checked_name(n);
    return e;
  }

  void add_filter(ReadPlan& p, const Table& t, const Filter& f) {
    // `<embedding>=is.null` / `not.is.null` filters the parent rows by the related row's presence.
    const Operation& o = f.operation;
    // A real column of that name takes precedence. Only the output key of a non-spread embedding
    // matches, so an aliased one must be named by its alias. Without a match the filter falls
    // through to filter_plan, which reports an unknown column.
    if (!t.column(f.field.name) && f.field.path.empty() && o.op == "is" && o.value == "null") {
      for (std::size_t i = 0; i < p.embeds.size(); ++i) {
        if (p.embeds[i].key != f.field.name || p.embeds[i].spread) continue;
        p.embed_filters.push_back({i, o.negate});
        return;
      }
    }
    p.filters.push_back(filter_plan(t, f));
  }

  // Resolves an order term to a column of this table or, when it names a relation, to a column of
  // an embedding's target. Unlike add_filter it accepts the alias or the relation name, and the
  // last match wins if several fit.
  OrderPlan order_plan(const ReadPlan& p, const Table& t, const OrderTerm& o) {
    OrderPlan out;
    out.descending = o.descending;
    out.nulls_first = o.nulls_first;
    if (o.relation.empty()) {
      out.field = column_ref(t, o.field);
      return out;
    }
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < p.embeds.size(); ++i)
      if (p.embeds[i].key == o.relation || p.embeds[i].rel.target == o.relation) found = i;
    if (!found || !p.embeds[*found].rel.to_one())
      throw ApiError(Error::related_order, "A related order on '" + o.relation + "' is not possible",
                     "ordering needs an embedded many-to-one or one-to-one relationship");
    out.embed = found;
    out.field = column_ref(*p.embeds[*found].target, o.field);
    return out;
  }
};

// Every embedding path that carries filters, order or limits must name an embedding of the select.
void collect_paths(const std::vector<SelectItem>& items, const std::string& path, std::set<std::string>& out) {
  // Both names of an embedding are recorded, each with its whole subtree: posts inside users under
  // the alias writer gives writer, writer.posts, users and users.posts. An empty alias is skipped,
  // as it would yield a path that names nothing.
  for (const auto& i : items) {
    if (i.kind != SelectItem::Kind::embed && i.kind != SelectItem::Kind::spread) continue;
    for (const auto& key : {i.alias, i.relation}) {
      if (key.empty()) continue;
      out.insert(child_path(path, key));
      collect_paths(i.children, child_path(path, key), out);
    }
  }
}

// read visits only the levels its select leads to, so a filter on any other path would be dropped
// without a word; this refuses it instead. The empty path stands for the root and is known from
// the start.
void check_levels(const Query& q) {
  std::set<std::string> known{""};
  collect_paths(q.select, "", known);
  for (const auto& [path, level] : q.levels) {
    if (known.count(path)) continue;
    throw ApiError(Error::not_embedded, "'" + path + "' is not an embedded resource in this request",
                   "Verify that '" + path + "' is included in the 'select' query parameter.");
  }
}

// An UPDATE or DELETE without any filter would change every row the caller may reach: a missing
// filter is far more often a fault than an intent, so it is refused.
void require_filter(const Query& q, const std::string& verb) {
  // Only root filters and logic count. A filter on an embedding, such as posts.id=eq.1, or a bare
  // limit does not restrict the rows being written.
  auto it = q.levels.find("");
  if (it == q.levels.end() || (it->second.filters.empty() && it->second.logic.empty()))
    throw ApiError(Error::missing_filter, verb + " requires a WHERE clause", nullptr,
                   "Add a filter on the rows to change, e.g. id=eq.<id>");
}

// Calls filter_plan directly, so a write cannot filter by an embedding's presence: a name that is
// no column is an error here.
void plan_where(MutatePlan& m, const Table& t, const Query& q) {
  if (auto it = q.levels.find(""); it != q.levels.end()) {
    for (const auto& f : it->second.filters) m.filters.push_back(filter_plan(t, f));
    for (const auto& l : it->second.logic) m.logic.push_back(logic_plan(t, l));
  }
}

// The rows a write returns are the ones its own filters chose: the select, order and limits of the
// request apply over them, the top-level filters do not again.
void plan_returning(MutatePlan& m, const Schema& s, const Table& t, const Query& q) {
  // Runs before the early return, so a path that names no embedding is refused even when no rows
  // are sent back.
  check_levels(q);
  if (!m.representation) return;
  m.returning = Planner{s, q}.read(t, q.select, "", true);
  // Only the root's conditions are dropped. An update may have changed the very column it filtered
  // on, and testing again would then lose the row. Filters inside embeddings stay.
  m.returning.filters.clear();
  m.returning.logic.clear();
  m.returning.embed_filters.clear();
}

}  // namespace

// Lists names in output order, with a spread replaced by its child's names, recursively: id plus a
// spread with name and city gives id, name, city.
std::vector<std::string> ReadPlan::output_names() const {
  std::vector<std::string> out;
  for (const auto& o : outputs) {
    if (o.kind == OutputPlan::Kind::embed && embeds[o.embed].spread) {
      for (auto& n : embeds[o.embed].child.output_names()) out.push_back(std::move(n));
    } else {
      out.push_back(o.name);
    }
  }
  return out;
}

ReadPlan plan_read(const Schema& s, const Table& t, const Query& q) {
  check_levels(q);
  return Planner{s, q}.read(t, q.select, "", true);
}

// Plans an insert or upsert. The columns come from the request's own list if there is one, else
// from the union of the rows' keys in order of first appearance: [{"b":1},{"a":2,"b":3}] gives b,
// a. Each must exist in the table.
MutatePlan plan_insert(const Schema& s, const Table& t, const Query& q, const Preferences& p, const Json& body,
                       std::string_view raw_body, bool representation) {
  MutatePlan m;
  m.kind = MutatePlan::Kind::insert;
  m.table = &t;
  m.representation = representation;
  if (!body.is_object() && !body.is_array())
    throw ApiError(Error::invalid_body, "Empty or invalid json", "a JSON object or array is expected");
  auto must_be_object = [](const Json& row) {
    if (!row.is_object())
      throw ApiError(Error::invalid_body, "All object keys must match", "every row must be a JSON object");
  };
  if (q.columns) {
    m.columns = *q.columns;
  } else {
    std::set<std::string> seen;
    auto add_keys = [&](const Json& row) {
      must_be_object(row);
      for (auto it = row.begin(); it != row.end(); ++it)
        if (seen.insert(it.key()).second) m.columns.push_back(it.key());
    };
    if (body.is_object())
      add_keys(body);
    else
      for (const auto& row : body) add_keys(row);
  }
  for (const auto& col : m.columns)
    if (!t.column(col)) throw unknown_body_column(t, col);
  const std::size_t n = body.is_array() ? body.size() : 1;
  // An empty array writes nothing, yet the returned select is still planned, so its mistakes are
  // reported just the same.
  if (n == 0) {
    m.nothing = true;
    plan_returning(m, s, t, q);
    return m;
  }
  if (m.columns.empty()) {
    // DEFAULT VALUES inserts a single row in SQL, so {} or [{}] is accepted and [{},{}] is not.
    if (n > 1) throw ApiError(Error::invalid_body, "All object keys must match", "rows without columns");
    m.default_values = true;
  } else if (p.missing_default) {
    m.missing_default = true;
    // Keeps one presence flag per row and column, so an absent key can be told from an explicit
    // null. With columns a, b the row {"a":null} gives true, false. The object check is repeated
    // because add_keys did not run if the request listed its columns.
    for (std::size_t r = 0; r < n; ++r) {
      const Json& row = body.is_array() ? body[r] : body;
      must_be_object(row);
      m.rows.push_back(row.dump());
      std::vector<bool> has;
      for (const auto& c : m.columns) has.push_back(row.contains(c));
      m.present.push_back(std::move(has));
    }
  } else {
    // The client's text is passed on as it came, with a single object wrapped so that rows_json is
    // an array in both cases.
    m.rows_json = body.is_array() ? std::string(raw_body) : "[" + std::string(raw_body) + "]";
  }
  if (p.resolution != Resolution::none) {
    m.upsert = true;
    m.conflict_key = q.on_conflict.empty() ? t.primary_key : q.on_conflict;
    if (m.conflict_key.empty()) throw syntax_error("an upsert needs on_conflict or a primary key", "");
    for (const auto& k : m.conflict_key)
      if (!t.column(k)) throw no_column(t, k);
    // Without columns there is nothing to update on a conflict, so the existing row is left alone
    // whatever the resolution.
    m.ignore_duplicates = p.resolution == Resolution::ignore_duplicates || m.columns.empty();
  } else {
    for (const auto& k : q.on_conflict)
      if (!t.column(k)) throw no_column(t, k);
  }
  plan_returning(m, s, t, q);
  return m;
}

MutatePlan plan_update(const Schema& s, const Table& t, const Query& q, const Json& body, std::string_view raw_body,
                       bool representation) {
  MutatePlan m;
  m.kind = MutatePlan::Kind::update;
  m.table = &t;
  m.representation = representation;
  // An update takes one object, whose keys become the columns to set.
  if (!body.is_object()) throw ApiError(Error::invalid_body, "Empty or invalid json", "a JSON object is expected");
  for (auto it = body.begin(); it != body.end(); ++it) {
    if (!t.column(it.key())) throw unknown_body_column(t, it.key());
    m.columns.push_back(it.key());
  }
  if (m.columns.empty()) {
    // An empty object changes no row, so it needs no filter, and its filters are not planned.
    m.nothing = true;
  } else {
    require_filter(q, "UPDATE");
    m.values_json = std::string(raw_body);
    plan_where(m, t, q);
  }
  plan_returning(m, s, t, q);
  return m;
}

MutatePlan plan_delete(const Schema& s, const Table& t, const Query& q, bool representation) {
  MutatePlan m;
  m.kind = MutatePlan::Kind::remove;
  m.table = &t;
  m.representation = representation;
  require_filter(q, "DELETE");
  plan_where(m, t, q);
  plan_returning(m, s, t, q);
  return m;
}

// Picks an overload by argument names: each name given must be an argument, and each argument
// without a default must be given. The fewest arguments win, and a tie keeps the first found.
// Given only a, f(a) beats f(a, b default); given a and b, only the second fits.
const Function& choose_function(const Schema& s, std::string_view name, const std::vector<std::string>& arg_names,
                                bool whole_body_ok) {
  auto [lo, hi] = s.functions.equal_range(name);
  const Function* best = nullptr;
  for (auto it = lo; it != hi; ++it) {
    const Function& f = it->second;
    // A single unnamed JSON argument takes the whole body, so the names do not matter and the
    // search ends at once.
    if (whole_body_ok && f.args.size() == 1 && f.args[0].name.empty() && is_json_type(f.args[0].type)) {
      best = &f;
      break;
    }
    bool ok = std::all_of(arg_names.begin(), arg_names.end(), [&](const std::string& n) {
      return std::any_of(f.args.begin(), f.args.end(), [&](const Argument& a) { return a.name == n; });
    });
    ok = ok && std::all_of(f.args.begin(), f.args.end(), [&](const Argument& a) {
           return a.has_default || std::find(arg_names.begin(), arg_names.end(), a.name) != arg_names.end();
         });
    if (ok && (!best || f.args.size() < best->args.size())) best = &f;
  }
  if (!best) {
    std::string list;
    for (std::size_t i = 0; i < arg_names.size(); ++i) list += (i ? ", " : "") + arg_names[i];
    throw ApiError(Error::no_function,
                   "Could not find the function public." + std::string(name) + "(" + list + ") in the schema cache",
                   "Searched for the function public." + std::string(name) +
                       (arg_names.empty() ? " without parameters" : " with parameters " + list) +
                       ", but no matches were found in the schema cache.");
  }
  return *best;
}

CallPlan plan_call(const Schema& s, const Function& f, const Query& q, std::string_view args_json) {
  CallPlan c;
  c.function = &f;
  c.args_json = std::string(args_json);
  c.whole_body = f.args.size() == 1 && f.args[0].name.empty() && is_json_type(f.args[0].type);
  if (!c.whole_body) {
    auto args = Json::parse(args_json);
    // Only arguments the caller sent are listed, in declared order, which leaves the others to
    // their defaults.
    for (const auto& a : f.args)
      if (!a.name.empty() && args.contains(a.name)) c.named.push_back(&a);
  }
  if (f.kind == Function::Kind::void_) {
    c.shape = CallPlan::Shape::nothing;
    return c;
  }
  if (!f.returns_set && f.kind == Function::Kind::scalar) {
    c.shape = CallPlan::Shape::scalar;
    return c;
  }
  check_levels(q);
  // A set (or one composite row): filterable like a table over its result columns; a set of a
  // table's rows embeds like that table.
  auto result = std::make_shared<Table>();
  // Relationships are looked up by table name, so a result made of a table's rows takes that
  // table's name to be able to embed.
  result->name = f.kind == Function::Kind::composite && s.find_table(f.return_type) ? f.return_type : f.name;
  result->columns = f.result_columns;
  // The plan shares ownership of this table because c.read points into it; it must be the table
  // passed to read, not a copy.
  c.result = result;
  c.read = Planner{s, q}.read(*c.result, q.select, "", true);
  // Single scalars have returned above, so a scalar kind here means a set of them, output bare
  // unless a select was given.
  c.bare_scalars = f.kind == Function::Kind::scalar && !q.select_given;
  return c;
}

}  // namespace kavix::backend::rest
