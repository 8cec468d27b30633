// From typed requests to SQL against a small schema: relationships, identifiers checked and quoted,
// request text only ever in bound parameters, and the errors of unknown names.
#include "../src/rest/error.hpp"
#include "../src/rest/plan.hpp"
#include "../src/rest/sql.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend;
using namespace kavix::backend::rest;

namespace {

// Builds a small schema in memory and checks the SQL text and bound parameters that requests
// produce against it; no database is contacted. A request goes through the query parser, then a
// planner that resolves names, relationships and overloads, then a statement builder. Unknown
// names and ambiguous relationships must stop at the planner with an ApiError. The tests look for
// fragments of the generated SQL, so they depend on its aliases: t0 for the main table, t1 for an
// embedded one, and e2 for the joined result of an embedding.
Schema fixture() {
  Schema s;
  // Column types follow from the names: data is jsonb, search is tsvector and the rest are text.
  // The third member is true only for id.
  auto table = [&](const std::string& name, std::vector<std::string> cols, std::vector<std::string> pk) {
    Table t;
    t.name = name;
    for (auto& c : cols)
      t.columns.push_back({c, c == "data" ? "jsonb" : (c == "search" ? "tsvector" : "text"), c == "id"});
    t.primary_key = pk;
    // The primary key is also listed as a unique key. In settings that key is org_id, which is a
    // foreign key too, and this is what makes orgs to settings one-to-one.
    t.unique_keys.push_back(pk);
    s.tables.emplace(name, t);
  };
  table("orgs", {"id", "name", "data"}, {"id"});
  table("profiles", {"id", "full_name", "search"}, {"id"});
  table("memberships", {"id", "org_id", "user_id", "manager_id"}, {"id"});
  table("units", {"id", "org_id", "parent_id", "name"}, {"id"});
  // Its primary key consists of its two foreign keys, so it serves as the junction between units
  // and profiles.
  table("unit_members", {"unit_id", "user_id"}, {"unit_id", "user_id"});
  // Two foreign keys lead from here to profiles, so an embedding without a hint is ambiguous.
  table("meetings", {"id", "host_id", "cohost_id", "title"}, {"id"});
  table("settings", {"org_id", "theme"}, {"org_id"});
  // Each entry gives the constraint name, the table that holds the key, the table it refers to,
  // and the columns on both sides.
  s.foreign_keys = {
      {"memberships_org_id_fkey", "memberships", "orgs", {"org_id"}, {"id"}},
      {"memberships_user_id_fkey", "memberships", "profiles", {"user_id"}, {"id"}},
      {"units_org_id_fkey", "units", "orgs", {"org_id"}, {"id"}},
      {"units_parent_id_fkey", "units", "units", {"parent_id"}, {"id"}},
      {"unit_members_unit_id_fkey", "unit_members", "units", {"unit_id"}, {"id"}},
      {"unit_members_user_id_fkey", "unit_members", "profiles", {"user_id"}, {"id"}},
      {"meetings_host_pfk", "meetings", "profiles", {"host_id"}, {"id"}},
      {"meetings_cohost_id_fkey", "meetings", "profiles", {"cohost_id"}, {"id"}},
      {"settings_org_id_fkey", "settings", "orgs", {"org_id"}, {"id"}},
  };
  Function add;
  add.name = "add";
  // The flag marks b as optional, so a call that names only a can still match this overload.
  add.args = {{"a", "integer", false}, {"b", "integer", true}};
  add.return_type = "integer";
  add.result_columns = {{"add", "integer", false}};
  s.functions.emplace("add", add);
  // A second function under the same name; its c is required, so the argument names in the call
  // decide between the two.
  Function add3 = add;
  add3.args = {{"a", "integer", false}, {"c", "text", false}};
  s.functions.emplace("add", add3);
  Function whole;
  whole.name = "take";
  // A single argument without a name takes the whole request body instead of one of its members.
  whole.args = {{"", "jsonb", false}};
  whole.return_type = "jsonb";
  s.functions.emplace("take", whole);
  return s;
}

// Runs the step and returns the error code, or "ok" when nothing is thrown. Other exception types
// pass through and fail the test.
std::string code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ApiError& e) {
    return e.code;
  }
  return "ok";
}

// Takes a query string through parsing, planning and SQL generation. With count set, the statement
// also computes the total number of rows.
Statement read(const Schema& s, const std::string& table, const std::string& qs, bool count = false) {
  return read_statement(plan_read(s, s.table(table), parse_query(qs)), count);
}

}  // namespace

TEST(RestRelationships, ResolveByKeyAndHint) {
  Schema s = fixture();
  using K = Relationship::Kind;
  // The direction matters: memberships holds the key to orgs, so it is many-to-one from that side
  // and one-to-many from the other. A hint may name a constraint, a key column or a junction
  // table, and one that matches nothing is an error rather than being ignored.
  struct Case {
    const char* source;
    const char* target;
    const char* hint;
    const char* outcome;  // kind or error code
  } cases[] = {
      {"memberships", "orgs", "", "m2o"},
      {"orgs", "memberships", "", "o2m"},
      {"orgs", "settings", "", "o2o"},
      {"units", "profiles", "", "m2m"},
      {"units", "profiles", "unit_members", "m2m"},
      {"meetings", "profiles", "", "PGRST201"},
      {"meetings", "profiles", "meetings_host_pfk", "m2o"},
      {"meetings", "profiles", "cohost_id", "m2o"},
      {"meetings", "profiles", "nothing", "PGRST200"},
      {"orgs", "meetings", "", "PGRST200"},
      {"orgs", "nowhere", "", "PGRST200"},
      {"units", "units", "parent_id", "m2o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + "->" + c.target + "!" + c.hint);
    std::string got;
    try {
      auto r = s.relationship(c.source, c.target, c.hint);
      got = r.kind == K::many_to_one   ? "m2o"
            : r.kind == K::one_to_many ? "o2m"
            : r.kind == K::one_to_one  ? "o2o"
                                       : "m2m";
      // Both keys of meetings would give "m2o", so the kind alone cannot show that the hint picked
      // the right one; the constraint name does.
      if (std::string(c.hint) == "cohost_id") {
        EXPECT_EQ(r.fk->name, "meetings_cohost_id_fkey");
      }
    } catch (const ApiError& e) {
      got = e.code;
      // An ambiguous embedding answers 300, since the client can choose among the candidates; an
      // unknown relationship answers 400.
      EXPECT_EQ(e.status, e.code == "PGRST201" ? http::status::multiple_choices : http::status::bad_request);
    }
    EXPECT_EQ(got, c.outcome);
  }
}

TEST(RestSql, RequestTextReachesTheDatabaseOnlyAsParameters) {
  Schema s = fixture();
  // The apostrophe would end a string literal if the value were pasted into the SQL, and the rest
  // would then run as a statement of its own.
  const std::string evil = "x'); drop table orgs; --";
  struct Case {
    // The cases place quotes in a plain value, a list element, a logic tree, a JSON key, a text
    // search language and a pattern, since these take different paths to a parameter.
    std::string qs;
    std::string needle;  // request text that must be bound, never spliced
  } cases[] = {
      {"name=eq." + evil, evil},
      {"name=in.(\"" + evil + "\",b)", "drop table"},
      {"or=(name.eq.ab'cd,id.gt.0)", "ab'cd"},
      // A key with a quote is written quoted (bare, the parser refuses it) and still only bound.
      {"data->>%22k'--%22=eq.1", "k'--"},
      {"name=wfts(spanish').q", "spanish'"},
      {"name=ilike.*o'k*", "o'k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qs);
    // The count is requested too, so its half of the SQL is searched for the needle as well.
    Statement st = read(s, "orgs", c.qs, true);
    EXPECT_EQ(st.sql.find(c.needle), std::string::npos) << st.sql;
    bool bound = false;
    // A parameter is optional and an empty one stands for SQL NULL, so it must be tested before it
    // is searched.
    for (const auto& p : st.params)
      if (p && p->find(c.needle) != std::string::npos) bound = true;
    EXPECT_TRUE(bound);
  }
  // An alias is an output name: quoted with its quotes doubled.
  Statement st = read(s, "orgs", "select=%22a%22%22b%22:name");
  // The query decodes to an alias whose name is a"b. An identifier cannot be a bound parameter, so
  // it goes into the SQL text, and doubling the inner quote keeps it a single identifier.
  EXPECT_NE(st.sql.find("AS \"a\"\"b\""), std::string::npos) << st.sql;
}

TEST(RestSql, UnknownNamesAreRefused) {
  Schema s = fixture();
  // Unknown columns give PostgreSQL's own code 42703, whether they stand in select, a filter, an
  // order or an embedding. The PGRST codes cover a filter on an embedding that was not selected,
  // an unknown relationship, and a spread or an order over a to-many relationship, where one
  // parent has no single related row to use.
  struct Case {
    const char* table;
    const char* qs;
    const char* code;
  } cases[] = {
      {"orgs", "select=nope", "42703"},
      {"orgs", "nope=eq.1", "42703"},
      {"orgs", "order=nope.asc", "42703"},
      {"orgs", "select=memberships(nope)", "42703"},
      {"orgs", "select=id&memberships.user_id=eq.1", "PGRST108"},
      {"orgs", "select=id,nowhere(*)", "PGRST200"},
      {"orgs", "select=id,...memberships(id)", "PGRST119"},
      {"memberships", "select=id,org:orgs(name)&order=orgs(nope)", "42703"},
      {"orgs", "select=id,memberships(id)&order=memberships(id)", "PGRST118"},
      {"orgs", "select=id::regclass", "PGRST100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qs);
    EXPECT_EQ(code_of([&] { read(s, c.table, c.qs); }), c.code);
  }
  EXPECT_EQ(code_of([&] { s.table("missing"); }), "PGRST205");
}

TEST(RestSql, BuildsEmbeddingsOverTheirKeys) {
  Schema s = fixture();
  // This reads two to-one embeddings side by side: orgs with !inner and a filter, and profiles
  // with the default left join.
  Statement st = read(s, "memberships", "select=*,org:orgs!inner(name),profiles(full_name)&org.name=eq.A", true);
  // to-one: an object from the referenced row; !inner drops parents without it, in the count too.
  EXPECT_NE(st.sql.find(" JOIN LATERAL (SELECT row_to_json("), std::string::npos) << st.sql;
  EXPECT_NE(st.sql.find("t1.\"id\" = t0.\"org_id\""), std::string::npos) << st.sql;
  EXPECT_NE(st.sql.find("LEFT JOIN LATERAL"), std::string::npos) << st.sql;
  // The count comes first in the statement, so the text before " AS total" is the count query
  // alone.
  auto count_part = st.sql.substr(0, st.sql.find(" AS total"));
  EXPECT_NE(count_part.find(" JOIN LATERAL"), std::string::npos) << count_part;
  // The left join to profiles neither adds nor removes a membership, so the count leaves it out
  // and keeps only the inner one.
  EXPECT_EQ(count_part.find("LEFT JOIN LATERAL"), std::string::npos) << count_part;

  st = read(s, "orgs", "select=id,memberships(id)&memberships.order=id.desc&memberships.limit=2");
  EXPECT_NE(st.sql.find("json_agg("), std::string::npos);
  // json_agg over no rows yields NULL, so an organisation without memberships needs this fallback
  // to show an empty array.
  EXPECT_NE(st.sql.find("coalesce(e2.body, '[]'::json)"), std::string::npos) << st.sql;
  // The order and limit sit inside the embedded query, so they apply to the memberships of one
  // organisation and not to the whole answer.
  EXPECT_NE(st.sql.find("ORDER BY t1.\"id\" DESC LIMIT $1"), std::string::npos) << st.sql;

  st = read(s, "units", "select=name,profiles(full_name)");
  EXPECT_NE(st.sql.find("JOIN \"public\".\"unit_members\""), std::string::npos) << st.sql;
}

// PostgreSQL does not accept an empty IN list, so the condition becomes the constant false. Its
// negation is then true for every row, which is what excluding nothing means.
TEST(RestSql, EmptyInListMatchesNothing) {
  Schema s = fixture();
  Statement st = read(s, "orgs", "id=in.()");
  EXPECT_NE(st.sql.find("WHERE false"), std::string::npos) << st.sql;
  st = read(s, "orgs", "id=not.in.()");
  EXPECT_NE(st.sql.find("WHERE NOT (false)"), std::string::npos) << st.sql;
}

TEST(RestSql, WritesNameOnlyKnownColumns) {
  Schema s = fixture();
  const Table& orgs = s.table("orgs");
  Preferences none;
  // The planner receives the body twice, as parsed JSON whose keys can be checked and as the
  // original text.
  auto insert = [&](const std::string& qs, const std::string& body, const Preferences& p) {
    return mutate_statement(plan_insert(s, orgs, parse_query(qs), p, Json::parse(body), body));
  };
  // Body keys and names in the columns parameter are checked against the table in the same way. An
  // array whose elements are not objects fails earlier, with a different code.
  EXPECT_EQ(code_of([&] { insert("", R"({"nope":1})", none); }), "PGRST204");
  EXPECT_EQ(code_of([&] { insert("columns=nope", R"([{"name":1}])", none); }), "PGRST204");
  EXPECT_EQ(code_of([&] { insert("", R"([1,2])", none); }), "PGRST102");
  EXPECT_EQ(code_of([&] { plan_update(s, orgs, parse_query(""), Json::parse(R"({"x;":1})"), R"({"x;":1})"); }),
            "PGRST204");

  Preferences merge = parse_prefer("resolution=merge-duplicates");
  // The conflict target comes from on_conflict, and the update sets the columns present in the
  // body, the target column included.
  Statement st = insert("on_conflict=name", R"({"name":"a","data":{}})", merge);
  EXPECT_NE(st.sql.find("ON CONFLICT (\"name\") DO UPDATE SET "), std::string::npos) << st.sql;
  EXPECT_NE(st.sql.find("\"name\" = EXCLUDED.\"name\""), std::string::npos) << st.sql;
  EXPECT_NE(st.sql.find("\"data\" = EXCLUDED.\"data\""), std::string::npos) << st.sql;
  // Without on_conflict the target falls back to the primary key, here id.
  st = insert("", R"({"id":"1","name":"a"})", parse_prefer("resolution=ignore-duplicates"));
  EXPECT_NE(st.sql.find("ON CONFLICT (\"id\") DO NOTHING"), std::string::npos) << st.sql;
  // An unknown conflict column is reported as 42703, unlike an unknown body key, which gives
  // PGRST204.
  EXPECT_EQ(code_of([&] { insert("on_conflict=nope", R"({"name":"a"})", merge); }), "42703");

  // Two rows by two columns make four cells, but the body fills only two. Those two become
  // parameters, and the gaps are written as the keyword DEFAULT, which cannot be bound.
  st = insert("columns=\"name\",\"data\"", R"([{"name":"a"},{"data":{}}])", parse_prefer("missing=default"));
  EXPECT_NE(st.sql.find("DEFAULT"), std::string::npos) << st.sql;
  EXPECT_EQ(st.params.size(), 2u);
}

TEST(RestSql, ChoosesTheOverloadByArgumentNames) {
  Schema s = fixture();
  struct Case {
    std::vector<std::string> names;
    bool whole;
    // Both overloads begin with a, so the second argument shows which was chosen. Naming only a
    // picks the one where b may be left out; a missing required argument or an unknown name
    // matches neither.
    const char* outcome;  // the second argument's name, or an error code
  } cases[] = {
      {{"a"}, false, "b"},        {{"a", "b"}, false, "b"},          {{"a", "c"}, false, "c"},
      {{"b"}, false, "PGRST202"}, {{"a", "zzz"}, false, "PGRST202"}, {{}, false, "PGRST202"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = choose_function(s, "add", c.names, c.whole).args[1].name;
    } catch (const ApiError& e) {
      got = e.code;
      EXPECT_EQ(e.status, http::status::not_found);
    }
    EXPECT_EQ(got, c.outcome);
  }
  // The names in the body match no argument, yet the function is found because the flag allows the
  // body to be passed as one value.
  EXPECT_EQ(choose_function(s, "take", {"anything"}, true).name, "take");
  EXPECT_EQ(code_of([&] { choose_function(s, "missing", {}, true); }), "PGRST202");
}

// Statuses depend on the exact state, not just its class: 53300 gives 503 but 53400 gives 500. A
// refused permission, 42501, asks an anonymous caller to sign in with 401 and tells a known one
// 403. States starting with PT carry the status in their last three digits, so PT402 gives 402,
// while PT999 is no known status and falls back to 400.
TEST(RestErrors, MapSqlStatesToStatuses) {
  struct Case {
    const char* state;
    bool anonymous;
    http::status status;
  } cases[] = {
      {"23505", false, http::status::conflict},
      {"23503", false, http::status::conflict},
      {"42501", true, http::status::unauthorized},
      {"42501", false, http::status::forbidden},
      {"42P01", false, http::status::not_found},
      {"42883", false, http::status::not_found},
      {"P0001", false, http::status::bad_request},
      {"PT402", false, http::status::payment_required},
      {"PT999", false, http::status::bad_request},
      {"25006", false, http::status::method_not_allowed},
      {"08006", false, http::status::service_unavailable},
      {"53300", false, http::status::service_unavailable},
      {"53400", false, http::status::internal_server_error},
      {"40001", false, http::status::internal_server_error},
      {"XX000", false, http::status::internal_server_error},
      {"28000", false, http::status::forbidden},
      {"23502", false, http::status::bad_request},
      {"22P02", false, http::status::bad_request},
      {"42703", false, http::status::bad_request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(status_for_sqlstate(c.state, c.anonymous), c.status);
  }
  // The database's message and detail pass through unchanged, and a hint that was not given
  // appears as null instead of being left out.
  auto e = from_db(db::Error("23505", "duplicate key value violates unique constraint \"orgs_slug_key\"",
                             "Key (slug)=(a) already exists."),
                   false);
  EXPECT_EQ(e.body(), (Json{{"code", "23505"},
                            {"message", "duplicate key value violates unique constraint \"orgs_slug_key\""},
                            {"details", "Key (slug)=(a) already exists."},
                            {"hint", nullptr}}));
}

TEST(RestSql, EachOperatorBecomesItsSqlForm) {
  Schema s = fixture();
  // Parameters are numbered as the SQL is written, so a JSON key comes before the value it is
  // compared with: data->>k=eq.1 binds k as $1 and 1 as $2. In like patterns * becomes %, and
  // lists become one array literal. A text search on a plain column wraps it in to_tsvector and
  // reuses $1 for the language on both sides, while a tsvector column is used as it is.
  struct Case {
    const char* filter;
    const char* sql;  // the WHERE clause of the page query
    std::vector<std::string> params;
  } cases[] = {
      {"name=eq.a", "t0.\"name\" = $1", {"a"}},
      {"name=neq.a", "t0.\"name\" <> $1", {"a"}},
      {"name=gt.a", "t0.\"name\" > $1", {"a"}},
      {"name=gte.a", "t0.\"name\" >= $1", {"a"}},
      {"name=lt.a", "t0.\"name\" < $1", {"a"}},
      {"name=lte.a", "t0.\"name\" <= $1", {"a"}},
      {"name=like.*a%", "t0.\"name\" LIKE $1", {"%a%"}},
      {"name=ilike.*A*", "t0.\"name\" ILIKE $1", {"%A%"}},
      {"name=match.^a", "t0.\"name\" ~ $1", {"^a"}},
      {"name=imatch.^a", "t0.\"name\" ~* $1", {"^a"}},
      {"name=in.(a,\"b,c\")", "t0.\"name\" = ANY($1)", {"{\"a\",\"b,c\"}"}},
      {"name=is.null", "t0.\"name\" IS NULL", {}},
      {"name=not.is.null", "NOT (t0.\"name\" IS NULL)", {}},
      {"name=is.true", "t0.\"name\" IS TRUE", {}},
      {"name=is.unknown", "t0.\"name\" IS UNKNOWN", {}},
      {"name=isdistinct.a", "t0.\"name\" IS DISTINCT FROM $1", {"a"}},
      {"data=cs.{\"a\":1}", "t0.\"data\" @> $1", {"{\"a\":1}"}},
      {"data=cd.{}", "t0.\"data\" <@ $1", {"{}"}},
      {"name=ov.{a}", "t0.\"name\" && $1", {"{a}"}},
      {"name=sl.[1,2)", "t0.\"name\" << $1", {"[1,2)"}},
      {"name=sr.[1,2)", "t0.\"name\" >> $1", {"[1,2)"}},
      {"name=nxr.[1,2)", "t0.\"name\" &< $1", {"[1,2)"}},
      {"name=nxl.[1,2)", "t0.\"name\" &> $1", {"[1,2)"}},
      {"name=adj.[1,2)", "t0.\"name\" -|- $1", {"[1,2)"}},
      {"name=like(any).{a*,b%}", "t0.\"name\" LIKE ANY($1::text[])", {"{\"a%\",\"b%\"}"}},
      {"name=eq(all).{a,b}", "t0.\"name\" = ALL($1)", {"{\"a\",\"b\"}"}},
      {"search=fts.a", "t0.\"search\" @@ to_tsquery($1)", {"a"}},
      {"search=wfts(spanish).a b", "t0.\"search\" @@ websearch_to_tsquery($1::regconfig, $2)", {"spanish", "a b"}},
      {"full_name=plfts(spanish).a",
       "to_tsvector($1::regconfig, t0.\"full_name\") @@ plainto_tsquery($1::regconfig, $2)",
       {"spanish", "a"}},
      {"full_name=phfts.a b", "to_tsvector(t0.\"full_name\") @@ phraseto_tsquery($1)", {"a b"}},
      {"data->>k=eq.1", "(t0.\"data\"->>$1::text) = $2", {"k", "1"}},
      {"data->a->>0=eq.1", "((t0.\"data\"->$1::text)->>$2::int) = $3", {"a", "0", "1"}},
      {"or=(name.eq.a,and(id.gt.1,not.or(id.lt.0,name.is.null)))",
       "(t0.\"name\" = $1 OR (t0.\"id\" > $2 AND NOT (t0.\"id\" < $3 OR t0.\"name\" IS NULL)))",
       {"a", "1", "0"}},
      {"not.and=(name.eq.a,name.neq.b)", "NOT (t0.\"name\" = $1 AND t0.\"name\" <> $2)", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    // The full-text columns exist only in profiles, so the start of the filter selects the table.
    const std::string table =
        std::string(c.filter).rfind("search", 0) == 0 || std::string(c.filter).rfind("full_name", 0) == 0 ? "profiles"
                                                                                                          : "orgs";
    Statement st = read(s, table, std::string("select=id&") + c.filter);
    auto where = st.sql.find(" WHERE ");
    ASSERT_NE(where, std::string::npos) << st.sql;
    // Cuts out the condition alone: 7 is the length of " WHERE ", and ") _r" closes the subquery
    // that wraps the rows.
    auto clause = st.sql.substr(where + 7, st.sql.find(") _r", where) - where - 7);
    EXPECT_EQ(clause, c.sql);
    std::vector<std::string> params;
    for (const auto& p : st.params) params.push_back(p.value_or("NULL"));
    EXPECT_EQ(params, c.params);
  }
}

// A procedure may change data, so naming it a second time to compute the count, or to filter and
// sort its rows, would repeat its effects.
TEST(RestSql, CallsAProcedureExactlyOnce) {
  Schema s = fixture();
  // A copy is changed, so the schema keeps its function as it was. Both overloads have the result
  // column add, which the filter and the order below use.
  Function set = s.functions.find("add")->second;
  set.name = "add";
  set.returns_set = true;
  // The opening bracket is part of the search text, so only calls are counted and not other uses
  // of the name.
  auto occurrences = [](const std::string& sql) {
    std::size_t n = 0;
    for (auto at = sql.find("\"public\".\"add\"("); at != std::string::npos;
         at = sql.find("\"public\".\"add\"(", at + 1))
      ++n;
    return n;
  };
  const Function& scalar = choose_function(s, "add", {"a"}, true);
  for (bool count : {false, true}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(occurrences(call_statement(plan_call(s, scalar, parse_query(""), R"({"a":1})"), count).sql), 1u);
    EXPECT_EQ(
        occurrences(call_statement(plan_call(s, set, parse_query("add=gt.0&order=add"), R"({"a":1})"), count).sql), 1u);
  }
}

// Only a condition on the table itself counts as a filter. A limit does not, and neither does a
// filter on an embedding, since both would still let the write reach rows nobody named. A logic
// tree at the top level is enough.
TEST(RestSql, RefusesUpdatesAndDeletesWithoutAFilter) {
  Schema s = fixture();
  const Table& orgs = s.table("orgs");
  const std::string body = R"({"name":"x"})";
  struct Case {
    const char* qs;
    const char* outcome;
  } cases[] = {
      {"", "21000"},        {"select=id", "21000"}, {"select=id,memberships(id)&memberships.id=eq.1", "21000"},
      {"limit=1", "21000"}, {"id=eq.1", "ok"},      {"or=(id.eq.1,id.eq.2)", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qs);
    EXPECT_EQ(code_of([&] { plan_delete(s, orgs, parse_query(c.qs)); }), c.outcome);
    EXPECT_EQ(code_of([&] { plan_update(s, orgs, parse_query(c.qs), Json::parse(body), body); }), c.outcome);
  }
}

TEST(RestSql, AWriteWithoutRepresentationReadsNoColumnOfItsRows) {
  // PostgreSQL applies the SELECT policies to written rows only when RETURNING names their
  // columns; a write-only table must take a write that returns nothing.
  Schema s = fixture();
  const Table& orgs = s.table("orgs");
  const std::string body = R"({"name":"x"})";
  // The query selects columns even for writes that return nothing, which shows that the
  // representation flag decides and not the select list.
  Query q = parse_query("select=id,name&id=eq.1");
  Preferences none;
  for (bool representation : {false, true}) {
    SCOPED_TRACE(representation);
    for (const Statement& st :
         {mutate_statement(plan_insert(s, orgs, q, none, Json::parse(body), body, representation)),
          mutate_statement(plan_update(s, orgs, q, Json::parse(body), body, representation)),
          mutate_statement(plan_delete(s, orgs, q, representation))}) {
      // The two forms exclude each other: without a representation the statement returns the
      // constant 1, and with one it returns the columns of the written rows.
      EXPECT_EQ(st.sql.find(" RETURNING 1)") != std::string::npos, !representation) << st.sql;
      EXPECT_EQ(st.sql.find("RETURNING t0.*") != std::string::npos, representation) << st.sql;
    }
  }
}

TEST(RestSql, AFilterOnAnEmbeddingTestsItsRelatedRows) {
  Schema s = fixture();
  // The condition tests the joined body before any fallback to an empty array. With no related row
  // that body is NULL, for to-many and to-one embeddings alike, so is.null finds the parents
  // without related rows.
  struct Case {
    const char* qs;
    const char* where;
  } cases[] = {
      {"select=id,memberships(id)&memberships=not.is.null", "WHERE e2.body IS NOT NULL"},
      {"select=id,memberships(id)&memberships=is.null", "WHERE e2.body IS NULL"},
      {"select=id,settings(theme)&settings=not.is.null", "WHERE e2.body IS NOT NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qs);
    Statement st = read(s, "orgs", c.qs, true);
    // The statement is split at " AS total" so that the condition must appear in both halves; one
    // search over the whole text could be satisfied by either.
    auto count_part = st.sql.substr(0, st.sql.find(" AS total"));
    auto rows_part = st.sql.substr(st.sql.find(" AS total"));
    EXPECT_NE(rows_part.find(c.where), std::string::npos) << st.sql;
    // The count joins the embedding too, so it counts the same parent rows.
    EXPECT_NE(count_part.find(c.where), std::string::npos) << st.sql;
  }
}
