#include "sql.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace kavix::backend::rest {

namespace {

using db::quote_ident;

const std::string kPublic = "\"public\".";

std::string qualified(const std::string& name) { return kPublic + quote_ident(name); }

// An output name chosen by the request (alias or JSON key): quoted like any identifier, and
// refused when it holds control characters.
std::string label(const std::string& name) {
  if (name.empty() || name.size() > 63 ||
      std::any_of(name.begin(), name.end(), [](unsigned char ch) { return ch < 0x20 || ch == 0x7f; }))
    throw syntax_error("invalid output name", "names must be 1 to 63 printable characters");
  return quote_ident(name);
}

ApiError no_column(const Table& t, const std::string& col) {
  return ApiError(http::status::bad_request, "42703", "column " + t.name + "." + col + " does not exist");
}

struct Ctx {
  const Schema& schema;
  const Query& query;
  std::vector<db::Param> params;
  int aliases = 0;
  bool top_filters = true;  // false for the rows a write returned: its filters chose them already

  std::string bind(std::string v) {
    params.emplace_back(std::move(v));
    return "$" + std::to_string(params.size());
  }
  std::string alias(char prefix) { return std::string(1, prefix) + std::to_string(++aliases); }
  const Level* level(const std::string& path) const {
    auto it = query.levels.find(path);
    return it == query.levels.end() ? nullptr : &it->second;
  }
};

bool is_json_type(const std::string& type) { return type == "json" || type == "jsonb"; }

// `a."col"` with its JSON path; the path's keys are bound.
std::string field_expr(Ctx& c, const Table& t, const std::string& a, const Field& f) {
  const Column* col = t.column(f.name);
  if (!col) throw no_column(t, f.name);
  std::string e = a + "." + quote_ident(f.name);
  if (f.path.empty()) return e;
  if (!is_json_type(col->type)) e = "to_jsonb(" + e + ")";
  else if (col->type == "json") e = "(" + e + ")::jsonb";
  for (const auto& step : f.path) {
    bool index = !step.key.empty() && std::all_of(step.key.begin(), step.key.end(), [](unsigned char ch) {
      return std::isdigit(ch) || ch == '-';
    }) && step.key != "-";
    e = "(" + e + (step.as_text ? "->>" : "->") + c.bind(step.key) + (index ? "::int" : "::text") + ")";
  }
  return e;
}

std::string output_name(const Field& f) { return f.path.empty() ? f.name : f.path.back().key; }

std::string join_condition(const Relationship& r, const std::string& parent, const std::string& child) {
  std::string cond;
  auto add = [&](const std::string& x) { cond += (cond.empty() ? "" : " AND ") + x; };
  const ForeignKey& fk = *r.fk;
  for (std::size_t i = 0; i < fk.columns.size(); ++i) {
    if (r.fk_on_source) add(child + "." + quote_ident(fk.foreign_columns[i]) + " = " + parent + "." + quote_ident(fk.columns[i]));
    else add(child + "." + quote_ident(fk.columns[i]) + " = " + parent + "." + quote_ident(fk.foreign_columns[i]));
  }
  return cond;
}

std::string filter_sql(Ctx& c, const Table& t, const std::string& a, const Filter& f);

std::string logic_sql(Ctx& c, const Table& t, const std::string& a, const Logic& l) {
  std::string out;
  for (const auto& child : l.children) {
    if (!out.empty()) out += l.is_or ? " OR " : " AND ";
    if (const auto* f = std::get_if<Filter>(&child)) out += filter_sql(c, t, a, *f);
    else out += logic_sql(c, t, a, std::get<Logic>(child));
  }
  out = "(" + out + ")";
  return l.negate ? "NOT " + out : out;
}

std::string array_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char ch : items[i]) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  return out + "}";
}

std::string star_to_percent(std::string v) {
  std::replace(v.begin(), v.end(), '*', '%');
  return v;
}

std::string filter_sql(Ctx& c, const Table& t, const std::string& a, const Filter& f) {
  const Operation& o = f.operation;
  std::string e = field_expr(c, t, a, f.field);
  const Column* col = t.column(f.field.name);
  std::string sql;
  static const std::map<std::string, std::string> binary = {
      {"eq", "="},   {"neq", "<>"}, {"gt", ">"},   {"gte", ">="},  {"lt", "<"},    {"lte", "<="},
      {"like", "LIKE"}, {"ilike", "ILIKE"}, {"match", "~"}, {"imatch", "~*"}, {"cs", "@>"}, {"cd", "<@"},
      {"ov", "&&"},  {"sl", "<<"},  {"sr", ">>"},  {"nxr", "&<"},  {"nxl", "&>"},  {"adj", "-|-"},
      {"isdistinct", "IS DISTINCT FROM"}};
  bool pattern = o.op == "like" || o.op == "ilike";
  if (o.op == "in") {
    sql = o.list.empty() ? "false" : e + " = ANY(" + c.bind(array_literal(o.list)) + ")";
  } else if (o.op == "is") {
    static const std::map<std::string, std::string> is = {
        {"null", "IS NULL"}, {"true", "IS TRUE"}, {"false", "IS FALSE"}, {"unknown", "IS UNKNOWN"}};
    sql = e + " " + is.at(o.value);
  } else if (o.op == "fts" || o.op == "plfts" || o.op == "phfts" || o.op == "wfts") {
    static const std::map<std::string, std::string> fn = {{"fts", "to_tsquery"},
                                                          {"plfts", "plainto_tsquery"},
                                                          {"phfts", "phraseto_tsquery"},
                                                          {"wfts", "websearch_to_tsquery"}};
    std::string config = o.language.empty() ? "" : c.bind(o.language) + "::regconfig, ";
    std::string doc = e;
    if (!f.field.path.empty() || (col && col->type != "tsvector"))
      doc = "to_tsvector(" + config + (f.field.path.empty() ? e : "(" + e + ")::text") + ")";
    sql = doc + " @@ " + fn.at(o.op) + "(" + config + c.bind(o.value) + ")";
  } else if (!o.quantifier.empty()) {
    auto it = binary.find(o.op);
    if (it == binary.end() || o.op == "isdistinct")
      throw syntax_error("failed to parse filter (" + o.op + "(" + o.quantifier + "))", "this operator takes no quantifier");
    std::vector<std::string> items = o.list;
    if (pattern)
      for (auto& i : items) i = star_to_percent(i);
    sql = e + " " + it->second + " " + (o.quantifier == "any" ? "ANY" : "ALL") + "(" + c.bind(array_literal(items)) +
          (pattern || o.op == "match" || o.op == "imatch" ? "::text[]" : "") + ")";
  } else {
    auto it = binary.find(o.op);
    if (it == binary.end()) throw syntax_error("failed to parse filter (" + o.op + ")", "unknown operator");
    std::string lhs = e;
    if (pattern || o.op == "match" || o.op == "imatch") {
      // Pattern operators work on text, whatever the column's type.
      if (col && col->type != "text" && f.field.path.empty()) lhs = e + "::text";
    }
    sql = lhs + " " + it->second + " " + c.bind(pattern ? star_to_percent(o.value) : o.value);
  }
  return o.negate ? "NOT (" + sql + ")" : sql;
}

std::string level_query(Ctx& c, const Table& t, const std::string& from, const std::string& a,
                        const std::vector<SelectItem>& items_in, const std::string& path,
                        const std::vector<std::string>& extra_where, bool count_mode, bool limits,
                        std::vector<std::string>* names_out = nullptr, const std::string& extra_join = "");

std::string child_path(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// One embedded relation: its lateral join and, unless it is a spread, the JSON it adds.
struct Embedded {
  std::string join;
  std::vector<std::pair<std::string, std::string>> outputs;  // expression, output name
  Relationship rel;
  std::string key;  // alias or relation name, as the request addresses it
};

Embedded embed(Ctx& c, const Table& parent, const std::string& pa, const SelectItem& item, const std::string& path,
               bool count_mode) {
  Relationship r = c.schema.relationship(parent.name, item.relation, item.hint);
  const Table& target = c.schema.table(item.relation);
  std::string key = item.alias.empty() ? item.relation : item.alias;
  std::string cp = child_path(path, key);
  if (!c.level(cp) && !item.alias.empty() && c.level(child_path(path, item.relation))) cp = child_path(path, item.relation);
  std::string ca = c.alias('t');
  std::string from = qualified(target.name);
  std::string junction;
  std::vector<std::string> where;
  if (r.kind == Relationship::Kind::many_to_many) {
    std::string ja = c.alias('j');
    std::string on;
    const ForeignKey& jt = *r.junction_target;
    for (std::size_t i = 0; i < jt.columns.size(); ++i)
      on += (on.empty() ? "" : " AND ") + ja + "." + quote_ident(jt.columns[i]) + " = " + ca + "." + quote_ident(jt.foreign_columns[i]);
    junction = " JOIN " + qualified(r.junction) + " " + ja + " ON " + on;
    const ForeignKey& js = *r.junction_source;
    for (std::size_t i = 0; i < js.columns.size(); ++i)
      where.push_back(ja + "." + quote_ident(js.columns[i]) + " = " + pa + "." + quote_ident(js.foreign_columns[i]));
  } else {
    where.push_back(join_condition(r, pa, ca));
  }
  Embedded out{"", {}, r, key};
  std::string e = c.alias('e');
  bool to_one = r.to_one();
  if (item.kind == SelectItem::Kind::spread) {
    if (!to_one)
      throw ApiError(http::status::bad_request, "PGRST119", "A spread operation on '" + item.relation + "' is not possible",
                     "'" + parent.name + "' and '" + item.relation + "' do not form a many-to-one or one-to-one relationship");
    std::vector<std::string> names;
    std::string inner = level_query(c, target, from, ca, item.children, cp, where, false, false, &names, junction);
    out.join = std::string(item.inner ? " JOIN" : " LEFT JOIN") + " LATERAL (" + inner + " LIMIT 1) " + e + " ON TRUE";
    for (const auto& n : names) out.outputs.emplace_back(e + "." + label(n), n);
    return out;
  }
  std::string inner = level_query(c, target, from, ca, item.children, cp, where, false, !to_one, nullptr, junction);
  std::string agg = c.alias('r');
  if (to_one) {
    out.join = std::string(item.inner ? " JOIN" : " LEFT JOIN") + " LATERAL (SELECT row_to_json(" + agg + ") AS body FROM (" +
               inner + " LIMIT 1) " + agg + ") " + e + " ON TRUE";
    out.outputs.emplace_back(e + ".body", key);
  } else {
    out.join = std::string(item.inner ? " JOIN" : " LEFT JOIN") + " LATERAL (SELECT json_agg(" + agg + ") AS body FROM (" +
               inner + ") " + agg + ") " + e + (item.inner ? " ON " + e + ".body IS NOT NULL" : " ON TRUE");
    out.outputs.emplace_back("coalesce(" + e + ".body, '[]'::json)", key);
  }
  (void)count_mode;
  return out;
}

std::string level_query(Ctx& c, const Table& t, const std::string& from, const std::string& a,
                        const std::vector<SelectItem>& items_in, const std::string& path,
                        const std::vector<std::string>& extra_where, bool count_mode, bool limits,
                        std::vector<std::string>* names_out, const std::string& extra_join) {
  std::vector<SelectItem> items = items_in;
  if (items.empty() && path.empty()) {
    SelectItem star;
    star.kind = SelectItem::Kind::star;
    items.push_back(star);
  }
  std::vector<std::string> select, group, joins, names;
  std::vector<Embedded> embeds;
  bool has_aggregate = false;
  for (const auto& item : items) {
    // Counting needs only what decides which rows exist: the inner embeddings.
    bool embedding = item.kind == SelectItem::Kind::embed || item.kind == SelectItem::Kind::spread;
    if (count_mode && !(embedding && item.inner)) continue;
    switch (item.kind) {
      case SelectItem::Kind::star:
        for (const auto& col : t.columns) {
          select.push_back(a + "." + quote_ident(col.name));
          names.push_back(col.name);
          group.push_back(select.back());
        }
        break;
      case SelectItem::Kind::count: {
        has_aggregate = true;
        std::string e = "count(*)";
        if (!item.cast.empty()) e = "CAST(" + e + " AS " + item.cast + ")";
        std::string n = item.alias.empty() ? "count" : item.alias;
        select.push_back(e + " AS " + label(n));
        names.push_back(n);
        break;
      }
      case SelectItem::Kind::column: {
        // `rel(count)`: the number of embedded rows, when the table has no column of that name.
        if (item.field.name == "count" && item.field.path.empty() && !t.column("count") && !path.empty()) {
          has_aggregate = true;
          std::string n = item.alias.empty() ? "count" : item.alias;
          select.push_back("count(*) AS " + label(n));
          names.push_back(n);
          break;
        }
        std::string e = field_expr(c, t, a, item.field);
        std::string n = item.alias.empty() ? output_name(item.field) : item.alias;
        if (!item.aggregate.empty()) {
          has_aggregate = true;
          e = item.aggregate + "(" + e + ")";
          if (item.alias.empty()) n = item.aggregate;
        } else {
          group.push_back(e);
        }
        if (!item.cast.empty()) e = "CAST(" + e + " AS " + item.cast + ")";
        select.push_back(e + " AS " + label(n));
        names.push_back(n);
        break;
      }
      case SelectItem::Kind::embed:
      case SelectItem::Kind::spread: {
        auto em = embed(c, t, a, item, path, count_mode);
        joins.push_back(em.join);
        for (const auto& [expr, n] : em.outputs) {
          select.push_back(expr + " AS " + label(n));
          names.push_back(n);
          group.push_back(expr);
        }
        embeds.push_back(std::move(em));
        break;
      }
    }
  }
  std::vector<std::string> where = extra_where;
  const Level* level = c.level(path);
  if (level && (c.top_filters || !path.empty())) {
    for (const auto& f : level->filters) where.push_back(filter_sql(c, t, a, f));
    for (const auto& l : level->logic) where.push_back(logic_sql(c, t, a, l));
  }
  // Filters on embedded rows that the request names but does not select are an error, as is any
  // other unknown path; that check happens once for the whole request (check_levels).
  std::string sql = "SELECT ";
  if (count_mode) {
    sql += "1";
  } else if (select.empty()) {
    sql += "";
  } else {
    for (std::size_t i = 0; i < select.size(); ++i) sql += (i ? ", " : "") + select[i];
  }
  sql += " FROM " + from + " " + a + extra_join;
  for (const auto& j : joins) sql += j;
  for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
  if (has_aggregate && !count_mode && !group.empty()) {
    sql += " GROUP BY ";
    for (std::size_t i = 0; i < group.size(); ++i) sql += (i ? ", " : "") + group[i];
  }
  if (!count_mode && level && !level->order.empty()) {
    sql += " ORDER BY ";
    bool first = true;
    for (const auto& o : level->order) {
      std::string e;
      if (!o.relation.empty()) {
        const Embedded* em = nullptr;
        for (const auto& x : embeds)
          if (x.key == o.relation || x.rel.target == o.relation) em = &x;
        if (!em || !em->rel.to_one())
          throw ApiError(http::status::bad_request, "PGRST118",
                         "A related order on '" + o.relation + "' is not possible",
                         "ordering needs an embedded many-to-one or one-to-one relationship");
        const Table& target = c.schema.table(em->rel.target);
        std::string oa = c.alias('o');
        e = "(SELECT " + field_expr(c, target, oa, o.field) + " FROM " + qualified(target.name) + " " + oa + " WHERE " +
            join_condition(em->rel, a, oa) + ")";
      } else {
        e = field_expr(c, t, a, o.field);
      }
      sql += (first ? "" : ", ") + e + (o.descending ? " DESC" : " ASC");
      if (o.nulls_first) sql += *o.nulls_first ? " NULLS FIRST" : " NULLS LAST";
      first = false;
    }
  }
  if (limits && level) {
    if (level->limit) sql += " LIMIT " + c.bind(std::to_string(*level->limit));
    if (level->offset) sql += " OFFSET " + c.bind(std::to_string(*level->offset));
  }
  if (names_out) *names_out = names;
  return sql;
}

// Every embedding path that carries filters, order or limits must name an embedding of the select.
void collect_paths(const std::vector<SelectItem>& items, const std::string& path, std::set<std::string>& out) {
  for (const auto& i : items) {
    if (i.kind != SelectItem::Kind::embed && i.kind != SelectItem::Kind::spread) continue;
    for (const auto& key : {i.alias, i.relation}) {
      if (key.empty()) continue;
      out.insert(child_path(path, key));
      collect_paths(i.children, child_path(path, key), out);
    }
  }
}

void check_levels(const Query& q) {
  std::set<std::string> known{""};
  collect_paths(q.select, "", known);
  for (const auto& [path, level] : q.levels) {
    if (known.count(path)) continue;
    throw ApiError(http::status::bad_request, "PGRST108",
                   "'" + path + "' is not an embedded resource in this request",
                   "Verify that '" + path + "' is included in the 'select' query parameter.");
  }
}

std::string shape(const std::string& total, const std::string& rows, const std::string& value = "_r") {
  std::string s = "SELECT " + total + " AS total, count(*) AS page, coalesce(json_agg(" + value +
                  "), '[]')::text AS body, (json_agg(" + value + ") -> 0)::text AS single FROM (" + rows + ") _r";
  return s;
}

}  // namespace

Statement read_statement(const Schema& s, const Table& t, const Query& q, bool exact_count) {
  check_levels(q);
  Ctx c{s, q, {}, 0};
  std::string from = qualified(t.name);
  std::string rows = level_query(c, t, from, "t0", q.select, "", {}, false, true);
  std::string total = "NULL::bigint";
  if (exact_count) total = "(SELECT count(*) FROM (" + level_query(c, t, from, "t0", q.select, "", {}, true, false) + ") _c)";
  return {shape(total, rows), std::move(c.params)};
}

Statement count_plan_statement(const Schema& s, const Table& t, const Query& q) {
  Ctx c{s, q, {}, 0};
  return {"EXPLAIN (FORMAT JSON) " + level_query(c, t, qualified(t.name), "t0", q.select, "", {}, true, false),
          std::move(c.params)};
}

namespace {

ApiError unknown_column(const Table& t, const std::string& name) {
  return ApiError(http::status::bad_request, "PGRST204",
                  "Could not find the '" + name + "' column of '" + t.name + "' in the schema cache");
}

// An UPDATE or DELETE without any filter would change every row the caller may reach: a missing
// filter is far more often a fault than an intent, so it is refused.
void require_filter(const Query& q, const std::string& verb) {
  auto it = q.levels.find("");
  if (it == q.levels.end() || (it->second.filters.empty() && it->second.logic.empty()))
    throw ApiError(http::status::bad_request, "21000", verb + " requires a WHERE clause", nullptr,
                   "Add a filter on the rows to change, e.g. id=eq.<id>");
}

// The representation of changed rows: the request's select over the rows in `pgrst_source`.
const char* returning(bool representation) { return representation ? " RETURNING t0.*" : " RETURNING 1"; }

Statement finish_write(Ctx& c, const Table& t, const std::string& source, bool representation) {
  check_levels(c.query);
  c.top_filters = false;
  std::string rows = representation ? level_query(c, t, "pgrst_source", "t0", c.query.select, "", {}, false, true)
                                    : "SELECT 1 FROM pgrst_source";
  std::string sql = "WITH pgrst_source AS (" + source + ") " + shape("(SELECT count(*) FROM pgrst_source)", rows);
  return {sql, std::move(c.params)};
}

}  // namespace

Statement insert_statement(const Schema& s, const Table& t, const Query& q, const Preferences& p, const Json& body,
                           std::string_view raw_body, bool representation) {
  Ctx c{s, q, {}, 0};
  if (!body.is_object() && !body.is_array())
    throw ApiError(http::status::bad_request, "PGRST102", "Empty or invalid json", "a JSON object or array is expected");
  std::vector<std::string> cols;
  if (q.columns) {
    cols = *q.columns;
  } else {
    std::set<std::string> seen;
    auto add_keys = [&](const Json& row) {
      if (!row.is_object())
        throw ApiError(http::status::bad_request, "PGRST102", "All object keys must match", "every row must be a JSON object");
      for (auto it = row.begin(); it != row.end(); ++it)
        if (seen.insert(it.key()).second) cols.push_back(it.key());
    };
    if (body.is_object()) add_keys(body);
    else for (const auto& row : body) add_keys(row);
  }
  for (const auto& col : cols)
    if (!t.column(col)) throw unknown_column(t, col);
  const std::size_t n = body.is_array() ? body.size() : 1;
  std::string target = qualified(t.name) + " AS t0";
  std::string source;
  std::string col_list;
  for (std::size_t i = 0; i < cols.size(); ++i) col_list += (i ? ", " : "") + quote_ident(cols[i]);
  if (n == 0) {
    source = "SELECT * FROM " + qualified(t.name) + " WHERE false";
    return finish_write(c, t, source, representation);
  }
  if (cols.empty()) {
    if (n > 1)
      throw ApiError(http::status::bad_request, "PGRST102", "All object keys must match", "rows without columns");
    source = "INSERT INTO " + target + " DEFAULT VALUES";
  } else if (p.missing_default) {
    // A key a row leaves out takes the column's default.
    std::string values;
    for (std::size_t r = 0; r < n; ++r) {
      const Json& row = body.is_array() ? body[r] : body;
      if (!row.is_object())
        throw ApiError(http::status::bad_request, "PGRST102", "All object keys must match", "every row must be a JSON object");
      std::string param = c.bind(row.dump());
      values += std::string(r ? ", " : "") + "(";
      for (std::size_t i = 0; i < cols.size(); ++i) {
        values += i ? ", " : "";
        if (row.contains(cols[i]))
          values += "(SELECT _v." + quote_ident(cols[i]) + " FROM json_populate_record(NULL::" + qualified(t.name) + ", " +
                    param + "::json) _v)";
        else
          values += "DEFAULT";
      }
      values += ")";
    }
    source = "INSERT INTO " + target + " (" + col_list + ") VALUES " + values;
  } else {
    std::string rows_json = body.is_array() ? std::string(raw_body) : "[" + std::string(raw_body) + "]";
    source = "INSERT INTO " + target + " (" + col_list + ") SELECT " + col_list + " FROM json_populate_recordset(NULL::" +
             qualified(t.name) + ", " + c.bind(rows_json) + "::json) _v";
  }
  if (p.resolution != Resolution::none) {
    std::vector<std::string> key = q.on_conflict.empty() ? t.primary_key : q.on_conflict;
    if (key.empty())
      throw ApiError(http::status::bad_request, "PGRST100", "an upsert needs on_conflict or a primary key");
    for (const auto& k : key)
      if (!t.column(k)) throw no_column(t, k);
    std::string key_list;
    for (std::size_t i = 0; i < key.size(); ++i) key_list += (i ? ", " : "") + quote_ident(key[i]);
    source += " ON CONFLICT (" + key_list + ")";
    if (p.resolution == Resolution::ignore_duplicates || cols.empty()) {
      source += " DO NOTHING";
    } else {
      source += " DO UPDATE SET ";
      for (std::size_t i = 0; i < cols.size(); ++i)
        source += (i ? ", " : "") + quote_ident(cols[i]) + " = EXCLUDED." + quote_ident(cols[i]);
    }
  } else if (!q.on_conflict.empty()) {
    for (const auto& k : q.on_conflict)
      if (!t.column(k)) throw no_column(t, k);
  }
  source += returning(representation);
  return finish_write(c, t, source, representation);
}

// The WHERE clause of a write from the request's top-level filters and logic trees on `t0`.
static std::string top_level_where(Ctx& c, const Table& t) {
  std::vector<std::string> where;
  if (const Level* l = c.level("")) {
    for (const auto& f : l->filters) where.push_back(filter_sql(c, t, "t0", f));
    for (const auto& lg : l->logic) where.push_back(logic_sql(c, t, "t0", lg));
  }
  std::string out;
  for (std::size_t i = 0; i < where.size(); ++i) out += (i ? " AND " : " WHERE ") + where[i];
  return out;
}

Statement update_statement(const Schema& s, const Table& t, const Query& q, const Json& body, std::string_view raw_body,
                           bool representation) {
  Ctx c{s, q, {}, 0};
  if (!body.is_object())
    throw ApiError(http::status::bad_request, "PGRST102", "Empty or invalid json", "a JSON object is expected");
  std::vector<std::string> cols;
  for (auto it = body.begin(); it != body.end(); ++it) {
    if (!t.column(it.key())) throw unknown_column(t, it.key());
    cols.push_back(it.key());
  }
  if (cols.empty()) return finish_write(c, t, "SELECT * FROM " + qualified(t.name) + " WHERE false", representation);
  require_filter(q, "UPDATE");
  std::string source = "UPDATE " + qualified(t.name) + " AS t0 SET ";
  for (std::size_t i = 0; i < cols.size(); ++i)
    source += (i ? ", " : "") + quote_ident(cols[i]) + " = _v." + quote_ident(cols[i]);
  source += " FROM json_populate_record(NULL::" + qualified(t.name) + ", " + c.bind(std::string(raw_body)) + "::json) _v";
  source += top_level_where(c, t);
  source += returning(representation);
  return finish_write(c, t, source, representation);
}

Statement delete_statement(const Schema& s, const Table& t, const Query& q, bool representation) {
  Ctx c{s, q, {}, 0};
  require_filter(q, "DELETE");
  std::string source = "DELETE FROM " + qualified(t.name) + " AS t0";
  source += top_level_where(c, t);
  source += returning(representation);
  return finish_write(c, t, source, representation);
}

const Function& choose_function(const Schema& s, std::string_view name, const std::vector<std::string>& arg_names,
                                bool whole_body_ok) {
  auto [lo, hi] = s.functions.equal_range(name);
  const Function* best = nullptr;
  for (auto it = lo; it != hi; ++it) {
    const Function& f = it->second;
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
    throw ApiError(http::status::not_found, "PGRST202",
                   "Could not find the function public." + std::string(name) + "(" + list + ") in the schema cache",
                   "Searched for the function public." + std::string(name) +
                       (arg_names.empty() ? " without parameters" : " with parameters " + list) +
                       ", but no matches were found in the schema cache.");
  }
  return *best;
}

Statement call_statement(const Schema& s, const Function& f, const Query& q, std::string_view args_json, bool exact_count) {
  Ctx c{s, q, {}, 0};
  std::string call;
  std::string from_args;
  if (f.args.size() == 1 && f.args[0].name.empty() && is_json_type(f.args[0].type)) {
    call = qualified(f.name) + "(" + c.bind(std::string(args_json)) + "::" + f.args[0].type + ")";
  } else {
    auto args = Json::parse(args_json);
    std::string record_cols, named;
    for (const auto& a : f.args) {
      if (a.name.empty() || !args.contains(a.name)) continue;
      record_cols += (record_cols.empty() ? "" : ", ") + quote_ident(a.name) + " " + a.type;
      named += (named.empty() ? "" : ", ") + quote_ident(a.name) + " := _a." + quote_ident(a.name);
    }
    call = qualified(f.name) + "(" + named + ")";
    if (!record_cols.empty()) from_args = "json_to_record(" + c.bind(std::string(args_json)) + "::json) AS _a(" + record_cols + ")";
  }
  auto with_args = [&](const std::string& sel) {
    return from_args.empty() ? sel : sel + " FROM " + from_args;
  };
  if (f.kind == Function::Kind::void_) {
    return {with_args("SELECT " + call + ", NULL::bigint AS total, 0::bigint AS page, NULL::text AS body, NULL::text AS single"),
            std::move(c.params)};
  }
  if (!f.returns_set && f.kind == Function::Kind::scalar) {
    // The call runs once, in a materialised CTE, however often its value is used.
    return {"WITH pgrst_call AS MATERIALIZED (" + with_args("SELECT to_json(" + call + ") AS v") +
                ") SELECT NULL::bigint AS total, 1::bigint AS page, v::text AS body, v::text AS single FROM pgrst_call",
            std::move(c.params)};
  }
  check_levels(q);
  // A set (or one composite row): filterable like a table over its result columns. The call
  // runs once, in the CTE.
  Table result;
  // A set of a table's rows embeds like that table.
  result.name = f.kind == Function::Kind::composite && s.find_table(f.return_type) ? f.return_type : f.name;
  result.columns = f.result_columns;
  std::string source = from_args.empty() ? "SELECT * FROM " + call + " AS _f" : "SELECT _f.* FROM " + from_args + ", LATERAL " + call + " AS _f";
  if (f.kind == Function::Kind::scalar) source += "(" + quote_ident(f.name) + ")";
  std::string rows = level_query(c, result, "pgrst_source", "t0", q.select, "", {}, false, true);
  std::string total = "NULL::bigint";
  if (exact_count) total = "(SELECT count(*) FROM (" + level_query(c, result, "pgrst_source", "t0", q.select, "", {}, true, false) + ") _c)";
  bool bare_scalars = f.kind == Function::Kind::scalar && !q.select_given;
  std::string sql = "WITH pgrst_source AS MATERIALIZED (" + source + ") " +
                    shape(total, rows, bare_scalars ? "_r." + quote_ident(f.name) : "_r");
  return {sql, std::move(c.params)};
}

}  // namespace kavix::backend::rest
