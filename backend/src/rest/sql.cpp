/*
 * Writes a checked plan out as SQL text with its values bound in place. level_sql writes one
 * SELECT for one relation, and embed_sql turns each embedded relation into a lateral join whose
 * body is level_sql again, so nesting in the plan becomes nesting in the SQL. Reads use that
 * SELECT directly; writes and row-returning calls first put their own statement in a CTE,
 * `pgrst_source`, and run the SELECT over it. shape then packs the rows into the single answer
 * row. The Aliases counter is shared down one recursion so that nested levels never reuse a name.
 */
#include "sql.hpp"

#include <algorithm>
#include <cctype>

namespace kavix::backend::rest {

namespace {

using db::quote_ident;
using K = OperatorInfo::Kind;

const std::string kPublic = "\"public\".";

// The schema is always written out, so `search_path` has no say in which relation or function is
// meant.
std::string qualified(const std::string& name) { return kPublic + quote_ident(name); }

// PostgreSQL's text form of an array, to be bound as one parameter. Each item is quoted, so
// commas, braces, empty items and the word NULL stay plain data: `a,b` and `x"y` give
// `{"a,b","x\"y"}`. No items give `{}`.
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

// `*` is the wildcard in requests and `%` the one in LIKE: `ab*` becomes `ab%`.
std::string star_to_percent(std::string v) {
  std::replace(v.begin(), v.end(), '*', '%');
  return v;
}

// `a."col"` with its JSON path; the path's keys are bound.
Fragment field_expr(const ColumnRef& f, const std::string& a) {
  Fragment e = a + "." + quote_ident(f.name());
  if (f.path.empty()) return e;
  // The path operators need JSON on their left, so other types are converted first. `json` is cast
  // to `jsonb` because `json` has no equality operator, and the result may have to be compared or
  // sorted.
  if (!is_json_type(f.column->type))
    e = "to_jsonb(" + e + ")";
  else if (f.column->type == "json")
    e = "(" + e + ")::jsonb";
  for (const auto& step : f.path) {
    // `->` and `->>` take either a position or a key, so the bound step needs an explicit type.
    // Digits and minus signs make a position (`0` is the first element, `-1` the last); a lone `-`
    // or an empty key is a field name.
    const bool index =
        !step.key.empty() && step.key != "-" &&
        std::all_of(step.key.begin(), step.key.end(), [](unsigned char ch) { return std::isdigit(ch) || ch == '-'; });
    e = "(" + e + (step.as_text ? "->>" : "->") + Fragment::param(step.key) + (index ? "::int" : "::text") + ")";
  }
  return e;
}

// One condition, its form chosen by the operator's kind. The negation wraps the finished
// condition; comparing a NULL column gives NULL, and NOT leaves it NULL, so such a row is kept by
// neither form.
Fragment filter_sql(const FilterPlan& f, const std::string& a) {
  const Operation& o = f.operation;
  const Fragment e = field_expr(f.field, a);
  const std::string sql_op(f.op->sql);
  Fragment sql;
  switch (f.op->kind) {
    case K::in_list:
      // The whole list is one array parameter, however many items it has. An empty list matches
      // nothing, so its negation, `NOT (false)`, excludes nothing.
      sql = o.list.empty() ? Fragment("false") : e + " = ANY(" + Fragment::param(array_literal(o.list)) + ")";
      break;
    case K::is: {
      // The value only picks one of four fixed texts and never enters the SQL itself; whatever is
      // not null, true or false becomes IS UNKNOWN.
      const char* test = o.value == "null"    ? "IS NULL"
                         : o.value == "true"  ? "IS TRUE"
                         : o.value == "false" ? "IS FALSE"
                                              : "IS UNKNOWN";
      sql = e + " " + test;
      break;
    }
    case K::fts: {
      // The same configuration goes to the document and to the query, since words stemmed by
      // different rules would not match. Without a language both use the database's default.
      const Fragment config = o.language.empty() ? Fragment() : Fragment::param(o.language) + "::regconfig, ";
      Fragment doc = e;
      // A `tsvector` column is searched as it stands. Other columns are converted here, and the
      // result of a JSON path becomes text first.
      if (!f.field.path.empty() || f.field.column->type != "tsvector")
        doc = "to_tsvector(" + config + (f.field.path.empty() ? e : "(" + e + ")::text") + ")";
      sql = doc + " @@ " + sql_op + "(" + config + Fragment::param(o.value) + ")";
      break;
    }
    case K::compare:
    case K::pattern:
    case K::regex: {
      const bool pattern = f.op->kind == K::pattern;
      const bool textual = f.op->kind != K::compare;
      // The operator is tried against each array item: a LIKE with quantifier `any` and items
      // `a*`, `b*` binds `{"a%","b%"}` after `ANY(`. Only patterns have `*` replaced, because in a
      // regular expression it is a repetition.
      if (!o.quantifier.empty()) {
        std::vector<std::string> items = o.list;
        if (pattern)
          for (auto& i : items) i = star_to_percent(i);
        sql = e + " " + sql_op + " " + (o.quantifier == "any" ? "ANY" : "ALL") + "(" +
              Fragment::param(array_literal(items)) + (textual ? "::text[]" : "") + ")";
      } else {
        Fragment lhs = e;
        // Pattern operators work on text, whatever the column's type.
        if (textual && f.field.column->type != "text" && f.field.path.empty()) lhs = e + "::text";
        sql = lhs + " " + sql_op + " " + Fragment::param(pattern ? star_to_percent(o.value) : o.value);
      }
      break;
    }
  }
  return o.negate ? "NOT (" + sql + ")" : sql;
}

// Follows the tree of and/or groups. Each group has its own parentheses because level_sql joins it
// to other conditions with AND, which binds tighter than OR: without them `(a OR b) AND c` would
// read as `a OR (b AND c)`.
Fragment logic_sql(const LogicPlan& l, const std::string& a) {
  std::vector<Fragment> parts;
  for (const auto& child : l.children) {
    if (const auto* f = std::get_if<FilterPlan>(&child))
      parts.push_back(filter_sql(*f, a));
    else
      parts.push_back(logic_sql(std::get<LogicPlan>(child), a));
  }
  Fragment out = "(" + join(parts, l.is_or ? " OR " : " AND ") + ")";
  return l.negate ? "NOT " + out : out;
}

// Pairs the key's columns by position, so composite keys join on all of them. With a key
// `customer_id` to `id`, embedding the customer in an order gives `t1."id" = t0."customer_id"`;
// embedding orders in a customer gives `t1."customer_id" = t0."id"`. `r.fk` must be set:
// many-to-many goes through the junction's keys in embed_sql instead.
std::string join_condition(const Relationship& r, const std::string& parent, const std::string& child) {
  std::string cond;
  auto add = [&](const std::string& x) { cond += (cond.empty() ? "" : " AND ") + x; };
  const ForeignKey& fk = *r.fk;
  for (std::size_t i = 0; i < fk.columns.size(); ++i) {
    if (r.fk_on_source)
      add(child + "." + quote_ident(fk.foreign_columns[i]) + " = " + parent + "." + quote_ident(fk.columns[i]));
    else
      add(child + "." + quote_ident(fk.columns[i]) + " = " + parent + "." + quote_ident(fk.foreign_columns[i]));
  }
  return cond;
}

// Table aliases of one statement (t0 the top relation, then t1, e2, r3, ... in the order written).
struct Aliases {
  // One count for all prefixes. It is passed by reference; a copy would hand the same alias to two
  // nested levels.
  int n = 0;
  std::string next(char prefix) { return std::string(1, prefix) + std::to_string(++n); }
};

// One embedded relation: its lateral join, the alias its JSON is read from, and its outputs.
struct Joined {
  Fragment join;
  std::string alias;
  // A spread embedding has one pair per child output, any other a single pair.
  std::vector<std::pair<std::string, std::string>> outputs;  // expression, output name
};

// Declared ahead because embed_sql and level_sql call each other. `extra_where` and `extra_join`
// carry the conditions that tie a child level to its parent's row.
Fragment level_sql(Aliases& al, const ReadPlan& p, const std::string& from, const std::string& a,
                   const std::vector<std::string>& extra_where, bool count_mode, const std::string& extra_join = "");

Joined embed_sql(Aliases& al, const EmbedPlan& em, const std::string& pa) {
  const Relationship& r = em.rel;
  const std::string ca = al.next('t');
  const std::string from = qualified(em.target->name);
  std::string junction;
  std::vector<std::string> where;
  // The junction is joined to the target inside the child's FROM, and its tie to the parent goes
  // into WHERE. With parent `t0`, child `t1` and junction `j2`: `JOIN ... j2 ON j2."actor_id" =
  // t1."id"`, then `j2."film_id" = t0."id"`.
  if (r.kind == Relationship::Kind::many_to_many) {
    const std::string ja = al.next('j');
    std::string on;
    const ForeignKey& jt = *r.junction_target;
    for (std::size_t i = 0; i < jt.columns.size(); ++i)
      on += (on.empty() ? "" : " AND ") + ja + "." + quote_ident(jt.columns[i]) + " = " + ca + "." +
            quote_ident(jt.foreign_columns[i]);
    junction = " JOIN " + qualified(r.junction) + " " + ja + " ON " + on;
    const ForeignKey& js = *r.junction_source;
    for (std::size_t i = 0; i < js.columns.size(); ++i)
      where.push_back(ja + "." + quote_ident(js.columns[i]) + " = " + pa + "." + quote_ident(js.foreign_columns[i]));
  } else {
    where.push_back(join_condition(r, pa, ca));
  }
  Joined out;
  const std::string e = al.next('e');
  out.alias = e;
  const std::string kind = em.inner ? " JOIN" : " LEFT JOIN";
  // A spread puts the child's columns straight into the parent's row under their own names. LIMIT
  // 1 keeps a parent from being repeated; it is appended to the child's text, so the child plan
  // must bring no limit of its own.
  if (em.spread) {
    Fragment inner = level_sql(al, em.child, from, ca, where, false, junction);
    out.join = kind + " LATERAL (" + inner + " LIMIT 1) " + e + " ON TRUE";
    for (const auto& n : em.child.output_names()) out.outputs.emplace_back(e + "." + quote_ident(n), n);
    return out;
  }
  Fragment inner = level_sql(al, em.child, from, ca, where, false, junction);
  const std::string agg = al.next('r');
  // At most one child row, as an object. Without one the lateral yields no row: LEFT JOIN then
  // gives a NULL body, while JOIN drops the parent.
  if (r.to_one()) {
    out.join = kind + " LATERAL (SELECT row_to_json(" + agg + ") AS body FROM (" + inner + " LIMIT 1) " + agg + ") " +
               e + " ON TRUE";
    out.outputs.emplace_back(e + ".body", em.key);
  } else {
    // json_agg without GROUP BY yields one row even when there are no children, with a NULL body.
    // So an inner join on TRUE would drop no parent, and the test on the body does it instead.
    out.join = kind + " LATERAL (SELECT json_agg(" + agg + ") AS body FROM (" + inner + ") " + agg + ") " + e +
               (em.inner ? " ON " + e + ".body IS NOT NULL" : " ON TRUE");
    // No children show as `[]`. Only the output is coalesced; `body` itself stays NULL, which the
    // embed filters in level_sql depend on.
    out.outputs.emplace_back("coalesce(" + e + ".body, '[]'::json)", em.key);
  }
  return out;
}

// Walks the outputs once, collecting select list, grouping and joins, then appends the clauses in
// the order SQL demands. In count mode it selects a bare 1 and leaves out grouping, order, limit
// and offset.
Fragment level_sql(Aliases& al, const ReadPlan& p, const std::string& from, const std::string& a,
                   const std::vector<std::string>& extra_where, bool count_mode, const std::string& extra_join) {
  std::vector<Fragment> select, group, joins;
  std::vector<std::optional<std::string>> embed_alias(p.embeds.size());
  std::vector<std::optional<std::string>> embed_key(p.embeds.size());
  auto needs_join = [&](std::size_t i) {
    // Counting needs only what decides which rows exist: the inner embeddings and those a filter
    // asks about.
    if (!count_mode || p.embeds[i].inner) return true;
    return std::any_of(p.embed_filters.begin(), p.embed_filters.end(),
                       [&](const EmbedFilterPlan& f) { return f.embed == i; });
  };
  for (const auto& o : p.outputs) {
    if (o.kind == OutputPlan::Kind::embed) {
      if (!needs_join(o.embed)) continue;
      Joined j = embed_sql(al, p.embeds[o.embed], a);
      joins.push_back(j.join);
      // Set only for embeddings that are really joined; the embed filters below find the alias to
      // test here.
      embed_alias[o.embed] = j.alias;
      // The join alone is wanted here, for its effect on which rows exist.
      if (count_mode) continue;
      for (const auto& [expr, n] : j.outputs) {
        select.push_back(expr + " AS " + quote_ident(n));
        group.push_back(expr);
      }
      continue;
    }
    if (count_mode) continue;
    if (o.kind == OutputPlan::Kind::count) {
      Fragment e = "count(*)";
      if (!o.cast.empty()) e = "CAST(" + e + " AS " + o.cast + ")";
      select.push_back(e + " AS " + quote_ident(o.name));
      continue;
    }
    // The cast wraps the aggregate's result, as in `CAST(sum(t0."total") AS text)`. A plain column
    // is grouped by its uncast expression, from which the cast output follows. Aggregate and cast
    // are written as raw text, neither quoted nor bound, so the plan may hold only names already
    // checked.
    Fragment e = field_expr(o.field, a);
    if (!o.aggregate.empty())
      e = o.aggregate + "(" + e + ")";
    else
      group.push_back(e);
    if (!o.cast.empty()) e = "CAST(" + e + " AS " + o.cast + ")";
    select.push_back(e + " AS " + quote_ident(o.name));
  }
  std::vector<Fragment> where(extra_where.begin(), extra_where.end());
  for (const auto& f : p.filters) where.push_back(filter_sql(f, a));
  for (const auto& l : p.logic) where.push_back(logic_sql(l, a));
  for (const auto& f : p.embed_filters)
    if (embed_alias[f.embed]) where.push_back(*embed_alias[f.embed] + ".body IS " + (f.present ? "NOT NULL" : "NULL"));
  Fragment sql = "SELECT " + (count_mode ? Fragment("1") : join(select, ", "));
  sql += " FROM " + from + " " + a + extra_join;
  for (const auto& j : joins) sql += j;
  if (!where.empty()) sql += " WHERE " + join(where, " AND ");
  // With aggregates alone there is nothing to group by: the whole set is one group and gives one
  // row, even when no row matches.
  if (p.aggregate && !count_mode && !group.empty()) sql += " GROUP BY " + join(group, ", ");
  if (!count_mode && !p.order.empty()) {
    std::vector<Fragment> terms;
    for (const auto& o : p.order) {
      Fragment e;
      if (o.embed) {
        // Sorts by a column of an embedded relation through a subquery on the current row. It may
        // return only one row, so the relationship has to be to-one; a missing row sorts as NULL.
        const EmbedPlan& em = p.embeds[*o.embed];
        const std::string oa = al.next('o');
        e = "(SELECT " + field_expr(o.field, oa) + " FROM " + qualified(em.target->name) + " " + oa + " WHERE " +
            join_condition(em.rel, a, oa) + ")";
      } else {
        e = field_expr(o.field, a);
      }
      e += o.descending ? " DESC" : " ASC";
      // Left unsaid, PostgreSQL's default holds: NULLs last when ascending, first when descending.
      if (o.nulls_first) e += *o.nulls_first ? " NULLS FIRST" : " NULLS LAST";
      terms.push_back(e);
    }
    sql += " ORDER BY " + join(terms, ", ");
  }
  if (!count_mode) {
    if (p.limit) sql += " LIMIT " + Fragment::param(std::to_string(*p.limit));
    if (p.offset) sql += " OFFSET " + Fragment::param(std::to_string(*p.offset));
  }
  return sql;
}

// `_r` names the whole row, so json_agg makes objects; a single column may be passed instead.
// `total` must not depend on a row of `_r`, as the outer SELECT aggregates. Without rows `page` is
// 0, `body` is `[]` and `single` is NULL.
Fragment shape(const Fragment& total, const Fragment& rows, const std::string& value = "_r") {
  return "SELECT " + total + " AS total, count(*) AS page, coalesce(json_agg(" + value +
         "), '[]')::text AS body, (json_agg(" + value + ") -> 0)::text AS single FROM (" + rows + ") _r";
}

Fragment count_of(const Fragment& rows) { return "(SELECT count(*) FROM (" + rows + ") _c)"; }

}  // namespace

Statement read_statement(const ReadPlan& p, bool exact_count) {
  const std::string from = qualified(p.table->name);
  Aliases al;
  Fragment rows = level_sql(al, p, from, "t0", {}, false);
  Fragment total = "NULL::bigint";
  if (exact_count) {
    // The count is a subquery of its own, so its aliases may start again. It ignores the limit:
    // with 57 matches and a limit of 10, `total` is 57 and `page` 10.
    Aliases cl;
    total = count_of(level_sql(cl, p, from, "t0", {}, true));
  }
  return shape(total, rows).render();
}

// Plain EXPLAIN plans the query without running it. The answer is the plan's JSON, not the usual
// four columns.
Statement count_plan_statement(const ReadPlan& p) {
  Aliases al;
  return ("EXPLAIN (FORMAT JSON) " + level_sql(al, p, qualified(p.table->name), "t0", {}, true)).render();
}

Statement mutate_statement(const MutatePlan& m) {
  const Table& t = *m.table;
  const std::string name = qualified(t.name);
  std::string col_list;
  for (std::size_t i = 0; i < m.columns.size(); ++i) col_list += (i ? ", " : "") + quote_ident(m.columns[i]);
  Fragment source;
  // Nothing to write, but the CTE still needs the table's columns for the returning SELECT to
  // name.
  if (m.nothing) {
    source = "SELECT * FROM " + name + " WHERE false";
  } else if (m.kind == MutatePlan::Kind::insert) {
    const std::string target = name + " AS t0";
    if (m.default_values) {
      source = "INSERT INTO " + target + " DEFAULT VALUES";
    } else if (m.missing_default) {
      // DEFAULT may stand in a VALUES list but not in a SELECT, so each row is spelled out cell by
      // cell. For columns a and b and the row `{"a":1}`, the cells are a subquery reading a, and
      // DEFAULT.
      std::vector<Fragment> values;
      for (std::size_t r = 0; r < m.rows.size(); ++r) {
        const Fragment row = Fragment::param(m.rows[r]);
        std::vector<Fragment> cells;
        for (std::size_t i = 0; i < m.columns.size(); ++i) {
          if (m.present[r][i])
            cells.push_back("(SELECT _v." + quote_ident(m.columns[i]) + " FROM json_populate_record(NULL::" + name +
                            ", " + row + "::json) _v)");
          else
            cells.emplace_back("DEFAULT");
        }
        values.push_back("(" + join(cells, ", ") + ")");
      }
      source = "INSERT INTO " + target + " (" + col_list + ") VALUES " + join(values, ", ");
    } else {
      // All rows travel as one JSON parameter, typed by the table's own row type. A key missing
      // from a row becomes NULL here, not the column's default.
      source = "INSERT INTO " + target + " (" + col_list + ") SELECT " + col_list +
               " FROM json_populate_recordset(NULL::" + name + ", " + Fragment::param(m.rows_json) + "::json) _v";
    }
    if (m.upsert) {
      std::string key_list;
      for (std::size_t i = 0; i < m.conflict_key.size(); ++i)
        key_list += (i ? ", " : "") + quote_ident(m.conflict_key[i]);
      source += " ON CONFLICT (" + key_list + ")";
      // Rows skipped by DO NOTHING are not returned, so they are missing from the count and the
      // body too.
      if (m.ignore_duplicates) {
        source += " DO NOTHING";
      } else {
        std::string set;
        for (std::size_t i = 0; i < m.columns.size(); ++i)
          set += (i ? ", " : "") + quote_ident(m.columns[i]) + " = EXCLUDED." + quote_ident(m.columns[i]);
        source += " DO UPDATE SET " + set;
      }
    }
  } else {
    if (m.kind == MutatePlan::Kind::update) {
      std::string set;
      for (std::size_t i = 0; i < m.columns.size(); ++i)
        set += (i ? ", " : "") + quote_ident(m.columns[i]) + " = _v." + quote_ident(m.columns[i]);
      source = "UPDATE " + name + " AS t0 SET " + set + " FROM json_populate_record(NULL::" + name + ", " +
               Fragment::param(m.values_json) + "::json) _v";
    } else {
      source = "DELETE FROM " + name + " AS t0";
    }
    std::vector<Fragment> where;
    for (const auto& f : m.filters) where.push_back(filter_sql(f, "t0"));
    for (const auto& l : m.logic) where.push_back(logic_sql(l, "t0"));
    if (!where.empty()) source += " WHERE " + join(where, " AND ");
  }
  // `t0.*` rather than `*`, which in an update would also return the columns of `_v`.
  if (!m.nothing) source += m.representation ? " RETURNING t0.*" : " RETURNING 1";
  Aliases al;
  // The returning SELECT reads the changed rows from the CTE, but embedded relations from their
  // tables. Both share one snapshot, so those tables appear as they were before this write.
  Fragment rows = m.representation ? level_sql(al, m.returning, "pgrst_source", "t0", {}, false)
                                   : Fragment("SELECT 1 FROM pgrst_source");
  return ("WITH pgrst_source AS (" + source + ") " + shape("(SELECT count(*) FROM pgrst_source)", rows)).render();
}

Statement call_statement(const CallPlan& c, bool exact_count) {
  const Function& f = *c.function;
  Fragment call;
  Fragment from_args;
  // The whole body becomes the first argument, cast to its type; the function must have one.
  if (c.whole_body) {
    call = qualified(f.name) + "(" + Fragment::param(c.args_json) + "::" + f.args[0].type + ")";
  } else {
    std::string record_cols, named;
    // Arguments are unpacked from one JSON object into typed columns and passed by name: `"a" :=
    // _a."a"`. One that is not in `c.named` is not mentioned, so the function's own default
    // applies.
    for (const Argument* a : c.named) {
      record_cols += (record_cols.empty() ? "" : ", ") + quote_ident(a->name) + " " + a->type;
      named += (named.empty() ? "" : ", ") + quote_ident(a->name) + " := _a." + quote_ident(a->name);
    }
    call = qualified(f.name) + "(" + named + ")";
    if (!record_cols.empty())
      from_args = "json_to_record(" + Fragment::param(c.args_json) + "::json) AS _a(" + record_cols + ")";
  }
  auto with_args = [&](const Fragment& sel) { return from_args.empty() ? sel : sel + " FROM " + from_args; };
  switch (c.shape) {
    case CallPlan::Shape::nothing:
      return with_args("SELECT " + call +
                       ", NULL::bigint AS total, 0::bigint AS page, NULL::text AS body, NULL::text AS single")
          .render();
    case CallPlan::Shape::scalar:
      // The call runs once, in a materialised CTE, however often its value is used.
      return ("WITH pgrst_call AS MATERIALIZED (" + with_args("SELECT to_json(" + call + ") AS v") +
              ") SELECT NULL::bigint AS total, 1::bigint AS page, v::text AS body, v::text AS single FROM pgrst_call")
          .render();
    case CallPlan::Shape::rows:
      break;
  }
  // The call runs once, in the CTE; the request's select, filters and order apply over its rows.
  Fragment source = from_args.empty() ? "SELECT * FROM " + call + " AS _f"
                                      : "SELECT _f.* FROM " + from_args + ", LATERAL " + call + " AS _f";
  // Gives a scalar result's only column the function's name, so that the plan and `_r."name"`
  // below can refer to it.
  if (f.kind == Function::Kind::scalar) source += "(" + quote_ident(f.name) + ")";
  Aliases al;
  Fragment rows = level_sql(al, c.read, "pgrst_source", "t0", {}, false);
  Fragment total = "NULL::bigint";
  if (exact_count) {
    Aliases cl;
    total = count_of(level_sql(cl, c.read, "pgrst_source", "t0", {}, true));
  }
  // Bare scalars aggregate the column instead of the row: `[1, 2]`, not a list of objects. An
  // exact count reads the same materialised CTE, so it does not call the function again.
  return ("WITH pgrst_source AS MATERIALIZED (" + source + ") " +
          shape(total, rows, c.bare_scalars ? "_r." + quote_ident(f.name) : "_r"))
      .render();
}

}  // namespace kavix::backend::rest
