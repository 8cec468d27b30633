/*
 * Builds an in-memory picture of the public schema from the PostgreSQL catalogue and answers what
 * a table name means and how two tables can be joined. load_schema collects the tables first,
 * hangs columns and keys on them, then adds foreign keys and functions. relationships derives the
 * possible joins from foreign_keys and unique_keys on each call, and relationship narrows them to
 * one or throws an ApiError. The Relationship values point into foreign_keys, so the Schema must
 * outlive them and that list must not change meanwhile.
 */
#include "schema.hpp"

#include <algorithm>

namespace kavix::backend::rest {

// The pointer leads into columns, so it holds only while the table and that vector stay unchanged.
const Column* Table::column(std::string_view n) const {
  for (const auto& c : columns)
    if (c.name == n) return &c;
  return nullptr;
}

const Table* Schema::find_table(std::string_view name) const {
  auto it = tables.find(name);
  return it == tables.end() ? nullptr : &it->second;
}

// Throws for an unknown name where find_table gives null, which lets a caller such as handle_table
// refresh the schema between the two.
const Table& Schema::table(std::string_view name) const {
  if (const Table* t = find_table(name)) return *t;
  throw ApiError(Error::no_table, "Could not find the table 'public." + std::string(name) + "' in the schema cache");
}

namespace {

// Order and duplicates do not matter, and an empty a is a subset of anything.
bool subset_of(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::all_of(a.begin(), a.end(),
                     [&](const std::string& x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

// A key contained in cols is enough: if (a) is unique, (a, b) cannot repeat either.
bool is_unique(const Table& t, const std::vector<std::string>& cols) {
  for (const auto& key : t.unique_keys)
    if (subset_of(key, cols)) return true;
  return false;
}

// The reverse test of is_unique: with the single key (user_id, role_id), the column user_id passes
// here but fails there.
bool part_of_a_key(const Table& t, const std::vector<std::string>& cols) {
  for (const auto& key : t.unique_keys)
    if (subset_of(cols, key)) return true;
  return false;
}

Relationship make_rel(Relationship::Kind kind, std::string_view source, std::string_view target, const ForeignKey* fk,
                      bool on_source) {
  Relationship r;
  r.kind = kind;
  r.source = std::string(source);
  r.target = std::string(target);
  r.fk = fk;
  r.fk_on_source = on_source;
  return r;
}

// Reads fk for the three direct kinds and junction for many-to-many, the one kind that
// relationships builds with a null fk.
std::string describe(const Relationship& r) {
  switch (r.kind) {
    case Relationship::Kind::many_to_one:
      return "many-to-one using " + r.fk->name;
    case Relationship::Kind::one_to_one:
      return "one-to-one using " + r.fk->name;
    case Relationship::Kind::one_to_many:
      return "one-to-many using " + r.fk->name;
    case Relationship::Kind::many_to_many:
      return "many-to-many using " + r.junction;
  }
  return "";
}

}  // namespace

std::vector<Relationship> Schema::relationships(std::string_view source, std::string_view target) const {
  std::vector<Relationship> out;
  const Table* src = find_table(source);
  const Table* dst = find_table(target);
  if (!src || !dst) return out;
  // The source holds the key here, so a source row leads to at most one target row. The kind is
  // many_to_one even when the key columns are unique.
  for (const auto& fk : foreign_keys) {
    if (fk.table == source && fk.foreign_table == target)
      out.push_back(make_rel(Relationship::Kind::many_to_one, source, target, &fk, true));
  }
  for (const auto& fk : foreign_keys) {
    if (fk.table == target && fk.foreign_table == source) {
      // Seen from the referenced side, uniqueness of the key columns decides: if profiles.user_id
      // is unique, users to profiles is one_to_one; otherwise a user may have several rows.
      auto kind = is_unique(*dst, fk.columns) ? Relationship::Kind::one_to_one : Relationship::Kind::one_to_many;
      out.push_back(make_rel(kind, source, target, &fk, false));
    }
  }
  for (const auto& a : foreign_keys) {
    // Here a leads from the junction back to the source. The junction has to be a third table, so
    // keys held by the source or the target themselves are passed over.
    if (a.foreign_table != source || a.table == source || a.table == target) continue;
    const Table* j = find_table(a.table);
    if (!j) continue;
    for (const auto& b : foreign_keys) {
      if (&a == &b || b.table != a.table || b.foreign_table != target) continue;
      // Both keys must lie within unique keys of the junction, so a table that merely has two
      // foreign keys does not count. With primary key (user_id, role_id) both columns pass; with
      // only a primary key (id) neither does.
      if (!part_of_a_key(*j, a.columns) || !part_of_a_key(*j, b.columns)) continue;
      Relationship r = make_rel(Relationship::Kind::many_to_many, source, target, nullptr, false);
      // These are addresses of elements of foreign_keys, not of copies, as both loops run by
      // reference.
      r.junction_source = &a;
      r.junction_target = &b;
      r.junction = a.table;
      out.push_back(r);
    }
  }
  return out;
}

// Collects the candidates that fit the hint, or all of them without one, and succeeds only if
// exactly one is left. None and several are separate errors, the latter listing each candidate so
// that the client can pick a hint.
Relationship Schema::relationship(std::string_view source, std::string_view target, std::string_view hint) const {
  auto all = relationships(source, target);
  std::vector<Relationship> fit;
  for (const auto& r : all) {
    if (hint.empty()) {
      fit.push_back(r);
      continue;
    }
    bool match = false;
    if (r.kind == Relationship::Kind::many_to_many) {
      match = r.junction == hint || r.junction_source->name == hint || r.junction_target->name == hint;
    } else {
      // A single-column key can also be named by its column. For orders.user_id referring to
      // users.id, "user_id" fits from either side, but "id" fits only from orders, where the
      // source holds the key.
      match = r.fk->name == hint || (r.fk->columns.size() == 1 && r.fk->columns[0] == hint) ||
              (r.fk->foreign_columns.size() == 1 && r.fk->foreign_columns[0] == hint && r.fk_on_source);
    }
    if (match) fit.push_back(r);
  }
  // A table that refers to itself offers both directions over one key; the referencing direction
  // (the parent row) is the one its key column names.
  if (fit.size() == 2 && fit[0].fk && fit[0].fk == fit[1].fk && source == target) {
    fit.erase(std::remove_if(fit.begin(), fit.end(), [](const Relationship& r) { return !r.fk_on_source; }), fit.end());
  }
  if (fit.empty()) {
    std::string msg = "Could not find a relationship between '" + std::string(source) + "' and '" +
                      std::string(target) + "' in the schema cache";
    // Stays JSON null when the request gave no hint.
    Json hint_json = nullptr;
    if (!hint.empty()) hint_json = "no foreign key named or using '" + std::string(hint) + "' links them";
    throw ApiError(Error::no_relationship, msg,
                   "Searched for a foreign key relationship between '" + std::string(source) + "' and '" +
                       std::string(target) + "'" + (hint.empty() ? "" : " using the hint '" + std::string(hint) + "'"),
                   hint_json);
  }
  if (fit.size() > 1) {
    Json details = Json::array();
    for (const auto& r : fit)
      details.push_back(
          {{"cardinality", describe(r)}, {"embedding", std::string(source) + " with " + std::string(target)}});
    throw ApiError(Error::ambiguous_relationship,
                   "Could not embed because more than one relationship was found for '" + std::string(source) +
                       "' and '" + std::string(target) + "'",
                   details,
                   "Try changing '" + std::string(target) +
                       "' to one of the relationships, using the foreign key name: " + std::string(target) + "!<key>");
  }
  return fit.front();
}

namespace {

// An element that is not a string becomes an empty one instead of being dropped, so positions
// still line up with parallel lists such as argument types. Text that is not an array gives an
// empty list.
std::vector<std::string> json_strings(const std::string& text) {
  std::vector<std::string> out;
  auto j = Json::parse(text);
  if (j.is_array())
    for (const auto& v : j) out.push_back(v.is_string() ? v.get<std::string>() : std::string());
  return out;
}

}  // namespace

// A throw in here leaves the former schema in use, because reload_schema swaps in the new one only
// after this returns.
Schema load_schema(db::Connection& c) {
  Schema s;
  auto rels = c.exec(
      "select c.relname, c.relkind in ('v','m') from pg_class c join pg_namespace n on n.oid = c.relnamespace "
      "where n.nspname = 'public' and c.relkind in ('r','v','m','f','p')");
  for (int i = 0; i < rels.rows(); ++i) {
    Table t;
    t.name = rels.get(i, 0);
    t.is_view = rels.get(i, 1) == "t";
    s.tables.emplace(t.name, std::move(t));
  }
  // The last value is true for a column the database can fill itself: by default, identity or
  // generation.
  auto cols = c.exec(
      "select c.relname, a.attname, format_type(a.atttypid, a.atttypmod), "
      "a.atthasdef or a.attidentity <> '' or a.attgenerated <> '' "
      "from pg_attribute a join pg_class c on c.oid = a.attrelid join pg_namespace n on n.oid = c.relnamespace "
      "where n.nspname = 'public' and c.relkind in ('r','v','m','f','p') and a.attnum > 0 and not a.attisdropped "
      "order by c.relname, a.attnum");
  for (int i = 0; i < cols.rows(); ++i) {
    auto it = s.tables.find(cols.get(i, 0));
    // A relation that the first query did not list is skipped.
    if (it != s.tables.end()) it->second.columns.push_back({cols.get(i, 1), cols.get(i, 2), cols.get(i, 3) == "t"});
  }
  // Partial indexes are left out because they guarantee uniqueness for some rows only, and indexes
  // on expressions because a 0 in indkey names no column.
  auto keys = c.exec(
      "select c.relname, i.indisprimary, "
      "(select json_agg(a.attname order by k.o) from unnest(i.indkey) with ordinality k(n, o) "
      "  join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.n)::text "
      "from pg_index i join pg_class c on c.oid = i.indrelid join pg_namespace n on n.oid = c.relnamespace "
      "where n.nspname = 'public' and i.indisunique and i.indpred is null and 0 <> all (i.indkey)");
  for (int i = 0; i < keys.rows(); ++i) {
    auto it = s.tables.find(keys.get(i, 0));
    if (it == s.tables.end() || keys.is_null(i, 2)) continue;
    auto names = json_strings(keys.get(i, 2));
    // Copied before the move below; the primary key is thus listed among unique_keys too.
    if (keys.get(i, 1) == "t") it->second.primary_key = names;
    it->second.unique_keys.push_back(std::move(names));
  }
  // Both column lists follow the order of the constraint, so equal positions form a pair. Keys
  // that cross into another schema are left out, and sorting by name keeps the order of candidates
  // steady between loads.
  auto fks = c.exec(
      "select con.conname, c.relname, fc.relname, "
      "(select json_agg(a.attname order by k.o) from unnest(con.conkey) with ordinality k(n, o) "
      "  join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.n)::text, "
      "(select json_agg(a.attname order by k.o) from unnest(con.confkey) with ordinality k(n, o) "
      "  join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.n)::text "
      "from pg_constraint con join pg_class c on c.oid = con.conrelid join pg_namespace n on n.oid = c.relnamespace "
      "join pg_class fc on fc.oid = con.confrelid join pg_namespace fn on fn.oid = fc.relnamespace "
      "where con.contype = 'f' and n.nspname = 'public' and fn.nspname = 'public' order by con.conname");
  s.foreign_keys.reserve(static_cast<std::size_t>(fks.rows()));
  for (int i = 0; i < fks.rows(); ++i) {
    s.foreign_keys.push_back(
        {fks.get(i, 0), fks.get(i, 1), fks.get(i, 2), json_strings(fks.get(i, 3)), json_strings(fks.get(i, 4))});
  }
  // The catalogue leaves proallargtypes and proargmodes null when a function has input arguments
  // only, hence the fallbacks to proargtypes and to a JSON null.
  auto fns = c.exec(
      "select p.proname, p.proretset, p.prorettype = 'void'::regtype, t.typtype, "
      "format_type(p.prorettype, null), p.provolatile = 'v', p.pronargdefaults, "
      "coalesce(array_to_json(p.proargnames)::text, '[]'), "
      "coalesce(array_to_json(p.proargmodes::text[])::text, 'null'), "
      "(select json_agg(format_type(x, null) order by o) "
      "   from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality u(x, o))::text, "
      "(select json_agg(json_build_array(a.attname, format_type(a.atttypid, a.atttypmod)) order by a.attnum) "
      "   from pg_attribute a where a.attrelid = t.typrelid and a.attnum > 0 and not a.attisdropped)::text "
      "from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_type t on t.oid = p.prorettype "
      "where n.nspname = 'public' and p.prokind = 'f'");
  for (int i = 0; i < fns.rows(); ++i) {
    Function f;
    f.name = fns.get(i, 0);
    f.returns_set = fns.get(i, 1) == "t";
    bool is_void = fns.get(i, 2) == "t";
    std::string typtype = fns.get(i, 3);
    f.return_type = fns.get(i, 4);
    f.is_volatile = fns.get(i, 5) == "t";
    int defaults = std::stoi(fns.get(i, 6));
    auto names = json_strings(fns.get(i, 7));
    auto modes_json = Json::parse(fns.get(i, 8));
    auto types = fns.is_null(i, 9) ? std::vector<std::string>{} : json_strings(fns.get(i, 9));
    std::vector<Column> outs;
    for (std::size_t k = 0; k < types.size(); ++k) {
      // Without a modes array each argument is an input; a missing name becomes empty.
      std::string mode = modes_json.is_array() && k < modes_json.size() ? modes_json[k].get<std::string>() : "i";
      std::string name = k < names.size() ? names[k] : "";
      // An argument of mode "b" is both input and output, so it lands in both lists.
      if (mode == "i" || mode == "b" || mode == "v") f.args.push_back({name, types[k], false});
      if (mode == "o" || mode == "b" || mode == "t") outs.push_back({name, types[k], false});
    }
    // Defaults belong to the last input arguments, so the marking runs backwards: with 3 arguments
    // and 2 defaults, indexes 2 and 1 are marked. The second bound keeps the index from going
    // below zero.
    for (int k = 0; k < defaults && k < static_cast<int>(f.args.size()); ++k)
      f.args[f.args.size() - 1 - static_cast<std::size_t>(k)].has_default = true;
    if (is_void) {
      f.kind = Function::Kind::void_;
    } else if (typtype == "c") {
      f.kind = Function::Kind::composite;
      // Columns of a named row type come from the type's own attributes, not from the argument
      // list.
      if (!fns.is_null(i, 10))
        for (const auto& a : Json::parse(fns.get(i, 10))) f.result_columns.push_back({a[0], a[1], false});
    } else if (f.return_type == "record" && !outs.empty()) {
      // A bare record has no attributes to look up; its output arguments supply the columns.
      // Without them it falls through to scalar.
      f.kind = Function::Kind::composite;
      f.result_columns = outs;
    } else {
      f.kind = Function::Kind::scalar;
      // A scalar result is given one column, named after the function.
      f.result_columns.push_back({f.name, f.return_type, false});
    }
    s.functions.emplace(f.name, std::move(f));
  }
  return s;
}

// Matches the exact type name, so an array such as "jsonb[]" does not count.
bool is_json_type(std::string_view type) { return type == "json" || type == "jsonb"; }

}  // namespace kavix::backend::rest
