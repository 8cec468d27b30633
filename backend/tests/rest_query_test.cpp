// The REST request grammar: select trees, filters, logic trees, order, preferences and ranges.
#include "../src/rest/query.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace kavix::backend;
using namespace kavix::backend::rest;

namespace {

// Feeds request text to the parsers of the REST query grammar and compares what they return,
// without a schema or a database. The render overloads turn parsed fields, select trees and logic
// trees back into one line of text, so a table case can state a whole tree as a string. Smaller
// results, such as order terms, preferences and ranges, are checked member by member. Malformed
// text must end in an ApiError, and where clients depend on it the code and status are checked
// too. The later tests cover the outer layer, which splits a query string into pairs and sorts
// them into levels.
std::string render(const Field& f) {
  std::string out = f.name;
  for (const auto& s : f.path) out += (s.as_text ? "->>" : "->") + s.key;
  return out;
}

// Writes alias, body and cast in the order of the grammar, and calls itself for the children of an
// embedding. Names come out without their quotes, so the text is for comparison and cannot always
// be parsed again: the quoted column "a,b" prints as a,b.
std::string render(const std::vector<SelectItem>& items) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += ",";
    if (!i.alias.empty()) out += i.alias + ":";
    switch (i.kind) {
      case SelectItem::Kind::star:
        out += "*";
        break;
      case SelectItem::Kind::count:
        out += "count()";
        break;
      case SelectItem::Kind::column:
        out += render(i.field);
        if (!i.aggregate.empty()) out += "." + i.aggregate + "()";
        break;
      // An embedding and a spread have the same parts and differ only in the leading dots.
      case SelectItem::Kind::embed:
      case SelectItem::Kind::spread:
        out += (i.kind == SelectItem::Kind::spread ? "..." : "") + i.relation;
        if (!i.hint.empty()) out += "!" + i.hint;
        if (i.inner) out += "!inner";
        out += "(" + render(i.children) + ")";
        break;
    }
    if (!i.cast.empty()) out += "::" + i.cast;
  }
  return out;
}

// Prints a filter with = between operator and value, where the input has a point. That shows where
// the parser cut: a.eq.1 becomes a.eq=1. Quantifiers and languages are not printed, so a case with
// like(any) does not check them here.
std::string render(const Logic& l) {
  std::string out = std::string(l.negate ? "not." : "") + (l.is_or ? "or(" : "and(");
  bool first = true;
  for (const auto& c : l.children) {
    if (!first) out += ",";
    first = false;
    // A child is either a filter or another logic tree; the else branch relies on there being no
    // third alternative.
    if (const auto* f = std::get_if<Filter>(&c)) {
      out += render(f->field) + "." + (f->operation.negate ? "not." : "") + f->operation.op + "=" + f->operation.value;
      // The parsed elements are added for in, each closed by a semicolon, because the raw value
      // alone would not show how the list was split: id.in.(1,2) gives id.in=(1,2)[1;2;].
      if (f->operation.op == "in") {
        out += "[";
        for (const auto& x : f->operation.list) out += x + ";";
        out += "]";
      }
    } else {
      out += render(std::get<Logic>(c));
    }
  }
  return out + ")";
}

}  // namespace

TEST(RestSelect, ParsesTheGrammar) {
  // The left text is the input and the right one its rendering. They differ where the parser
  // normalises: outer spaces and quotes go, and a!left(...) prints like a(...), so left is neither
  // kept as a hint nor marked as inner.
  struct Case {
    const char* in;
    const char* tree;
  } cases[] = {
      {"*", "*"},
      {"id,name:title", "id,name:title"},
      {"id,\"full name\",\"a,b\"", "id,full name,a,b"},
      {"data->a->>b,price::text", "data->a->>b,price::text"},
      {"x:data->0->>name", "x:data->0->>name"},
      {"data->-1,data->>\"it's\",data->\"ñandú\"->>a-b,data->>año $1",
       "data->-1,data->>it's,data->ñandú->>a-b,data->>año $1"},
      {"count()", "count()"},
      {"total:count()::int", "total:count()::int"},
      {"amount.sum(),amount.avg()::numeric", "amount.sum(),amount.avg()::numeric"},
      {"*,org:organizations(*),role:roles(*)", "*,org:organizations(*),role:roles(*)"},
      {"author:users!author_id!inner(id,\"full name\")", "author:users!author_id!inner(id,full name)"},
      {"unit:org_units!inner(*)", "unit:org_units!inner(*)"},
      {"host:profiles!meetings_host_pfk(full_name)", "host:profiles!meetings_host_pfk(full_name)"},
      {"a!left(b(c(d)))", "a(b(c(d)))"},
      {"id,...org(name,slug)", "id,...org(name,slug)"},
      {"people(count)", "people(count)"},
      {"rel()", "rel()"},
      {" id , name ", "id,name"},
  };
  for (const auto& c : cases) {
    // The trace names the input in a failure message, since the cases share the same source lines.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(render(parse_select(c.in)), c.tree);
  }
}

// The list covers unbalanced brackets, empty items, casts and aggregates outside the accepted set,
// a hint without a child list, an alias on a spread, and bare JSON keys with characters a plain
// name may not have.
TEST(RestSelect, RefusesMalformedTextWithASyntaxError) {
  for (const char* in : {"a(", "a(b", "a)", "a,,b", "\"unterminated", "x::text;drop", "x::regclass", "a.median()",
                         "a!inner", ":x", "x->", "al:...rel(a)",
                         // A JSON key that is no plain name is written quoted, never taken as it stands.
                         "data->>x';drop table t--", "data->x;y", "data->a->>b=c", "data->>\\x"}) {
    SCOPED_TRACE(in);
    // EXPECT_THROW would check only the type; catching by hand lets the test read the code and
    // status as well.
    try {
      parse_select(in);
      ADD_FAILURE() << "accepted";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.code, "PGRST100");
      EXPECT_EQ(e.status, http::status::bad_request);
    }
  }
}

TEST(RestFilter, ParsesOperatorsAndValues) {
  // The value keeps the raw text, while list holds the elements with quotes and backslash escapes
  // removed. The list is filled for in and for quantified operators; cs.{x,y} leaves it empty and
  // keeps the array literal whole. Values of is are lowered, so NULL becomes null.
  struct Case {
    const char* in;
    bool negate;
    const char* op;
    const char* quantifier;
    const char* language;
    const char* value;
    std::vector<std::string> list;
  } cases[] = {
      {"eq.a.b@c.com", false, "eq", "", "", "a.b@c.com", {}},
      {"eq.", false, "eq", "", "", "", {}},
      {"neq.x,y", false, "neq", "", "", "x,y", {}},
      {"not.eq.1", true, "eq", "", "", "1", {}},
      {"ilike.*ana*", false, "ilike", "", "", "*ana*", {}},
      {"is.NULL", false, "is", "", "", "null", {}},
      {"not.is.null", true, "is", "", "", "null", {}},
      {"is.unknown", false, "is", "", "", "unknown", {}},
      {"in.(1,2,\"a,b\",c)", false, "in", "", "", "(1,2,\"a,b\",c)", {"1", "2", "a,b", "c"}},
      {"in.()", false, "in", "", "", "()", {}},
      {"in.(\"say \\\"hi\\\"\",\"back\\\\slash\")",
       false,
       "in",
       "",
       "",
       "(\"say \\\"hi\\\"\",\"back\\\\slash\")",
       {"say \"hi\"", "back\\slash"}},
      {"not.in.(1,2)", true, "in", "", "", "(1,2)", {"1", "2"}},
      {"wfts(spanish).hola mundo", false, "wfts", "", "spanish", "hola mundo", {}},
      {"fts.x", false, "fts", "", "", "x", {}},
      {"plfts(english).a b", false, "plfts", "", "english", "a b", {}},
      {"phfts(english).a b", false, "phfts", "", "english", "a b", {}},
      {"like(any).{a%,b%}", false, "like", "any", "", "{a%,b%}", {"a%", "b%"}},
      {"ilike(all).{%x%}", false, "ilike", "all", "", "{%x%}", {"%x%"}},
      {"cs.{x,y}", false, "cs", "", "", "{x,y}", {}},
      {"cd.{\"a\":1}", false, "cd", "", "", "{\"a\":1}", {}},
      {"ov.[1,2)", false, "ov", "", "", "[1,2)", {}},
      {"adj.[1,2]", false, "adj", "", "", "[1,2]", {}},
      {"isdistinct.5", false, "isdistinct", "", "", "5", {}},
      {"match.^a", false, "match", "", "", "^a", {}},
      {"not.cs.{1}", true, "cs", "", "", "{1}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Operation o = parse_operation(c.in);
    EXPECT_EQ(o.negate, c.negate);
    EXPECT_EQ(o.op, c.op);
    EXPECT_EQ(o.quantifier, c.quantifier);
    EXPECT_EQ(o.language, c.language);
    EXPECT_EQ(o.value, c.value);
    EXPECT_EQ(o.list, c.list);
  }
  // Near misses of accepted forms: "eq" has no point, whereas "eq." is a comparison with the empty
  // string. A quantifier needs a list in braces, and a second not is refused.
  for (const char* bad :
       {"equals.1", "eq", "is.maybe", "in.1,2", "in.(1,2", "eq(any).1", "fts().x", "like(some).{a}", "not.not.eq.1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_operation(bad), ApiError);
  }
}

// The word and, or or not stands in the parameter's key, so the parser receives it as two flags
// and the text begins at the bracket. Inner groups carry their own words. Commas split only
// outside quotes, brackets and braces; a quoted scalar loses its quotes, but quotes inside an
// array or JSON literal stay, as they belong to the literal.
TEST(RestLogic, ParsesNestedTrees) {
  struct Case {
    const char* in;
    bool is_or;
    bool negate;
    const char* tree;
  } cases[] = {
      {"(a.eq.1,and(b.gt.2,c.lt.3))", true, false, "or(a.eq=1,and(b.gt=2,c.lt=3))"},
      {"(rrule.not.is.null,and(starts_at.lt.2024-01-02T00:00:00Z,ends_at.gt.2024-01-01T00:00:00Z))", true, false,
       "or(rrule.not.is=null,and(starts_at.lt=2024-01-02T00:00:00Z,ends_at.gt=2024-01-01T00:00:00Z))"},
      {"(name.ilike.*x*,id.in.(1,2))", true, false, "or(name.ilike=*x*,id.in=(1,2)[1;2;])"},
      {"(a.eq.\"x,y)\",not.or(b.is.true,c.eq.2))", false, true, "not.and(a.eq=x,y),not.or(b.is=true,c.eq=2))"},
      {"(data->>k.eq.1)", true, false, "or(data->>k.eq=1)"},
      {"(or(and(or(a.eq.1))))", true, false, "or(or(and(or(a.eq=1))))"},
      // Array and JSON literals keep their commas, as do quoted values inside them.
      {"(tags.cs.{admin,dev},name.eq.x)", true, false, "or(tags.cs={admin,dev},name.eq=x)"},
      {"(tags.ov.{\"a,b\",c})", true, false, "or(tags.ov={\"a,b\",c})"},
      {"(data.cs.{\"k\":[1,2],\"j\":\"x,}y\"},id.eq.1)", false, false,
       "and(data.cs={\"k\":[1,2],\"j\":\"x,}y\"},id.eq=1)"},
      {"(name.like(any).{a*,b*},id.eq.2)", true, false, "or(name.like={a*,b*},id.eq=2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(render(parse_logic(c.in, c.is_or, c.negate)), c.tree);
  }
  // In turn: no outer brackets, an empty group, a column without an operator, an unknown operator,
  // and a group left open.
  for (const char* bad : {"a.eq.1", "()", "(a)", "(a.zz.1)", "(and(a.eq.1)"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_logic(bad, true, false), ApiError);
  }
}

TEST(RestOrder, ParsesTermsAndModifiers) {
  // One list with the forms a term can take: both modifiers, direction only, nulls only on a JSON
  // path, a column of an embedded relation, and a bare name.
  auto terms = parse_order("id.desc.nullsfirst,name.asc,data->>k.nullslast,org(name).desc,plain");
  ASSERT_EQ(terms.size(), 5u);
  EXPECT_TRUE(terms[0].descending);
  EXPECT_EQ(terms[0].nulls_first, std::optional<bool>(true));
  EXPECT_FALSE(terms[1].descending);
  // No value means the request did not say where nulls go, which is different from an explicit
  // nullslast, stored as false.
  EXPECT_FALSE(terms[1].nulls_first.has_value());
  EXPECT_EQ(render(terms[2].field), "data->>k");
  EXPECT_EQ(terms[2].nulls_first, std::optional<bool>(false));
  EXPECT_EQ(terms[3].relation, "org");
  EXPECT_EQ(terms[3].field.name, "name");
  EXPECT_TRUE(terms[3].descending);
  EXPECT_EQ(terms[4].field.name, "plain");
  // An empty list and a trailing comma are errors, not zero terms. The last two apply the rule for
  // bare JSON keys to order terms too.
  for (const char* bad : {"id.up", "", "id,", "org(name", "data->>x';drop table t--.desc", "data->a;b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_order(bad), ApiError);
  }
}

TEST(RestPrefer, ReadsEveryPreference) {
  Preferences p = parse_prefer("count=exact, missing=default,return=representation");
  EXPECT_EQ(p.count, Count::exact);
  EXPECT_TRUE(p.missing_default);
  EXPECT_EQ(p.ret, Return::representation);
  // The applied list holds the preferences that were understood, in the order sent and without the
  // space after the comma.
  EXPECT_EQ(p.applied, (std::vector<std::string>{"count=exact", "missing=default", "return=representation"}));

  // Each call returns a fresh value, so nothing from the previous header carries over into these
  // checks.
  p = parse_prefer("resolution=ignore-duplicates, return=minimal, count=planned");
  EXPECT_EQ(p.resolution, Resolution::ignore_duplicates);
  EXPECT_EQ(p.ret, Return::minimal);
  EXPECT_EQ(p.count, Count::planned);

  p = parse_prefer(
      "tx=rollback, handling=strict, max-affected=3, resolution=merge-duplicates, count=estimated, "
      "return=headers-only");
  EXPECT_EQ(p.tx_rollback, std::optional<bool>(true));
  EXPECT_TRUE(p.strict);
  EXPECT_EQ(p.max_affected, std::optional<long long>(3));
  EXPECT_EQ(p.resolution, Resolution::merge_duplicates);
  EXPECT_EQ(p.count, Count::estimated);
  EXPECT_EQ(p.ret, Return::headers_only);

  // Unknown names and values out of range are passed over without an error. They leave their
  // members unset and do not appear in applied.
  p = parse_prefer("return=everything, colour=blue, max-affected=-1");
  EXPECT_EQ(p.ret, Return::unset);
  EXPECT_FALSE(p.max_affected.has_value());
  EXPECT_TRUE(p.applied.empty());
}

// An absent header and the wildcard both fall back to plain JSON, and a parameter after the
// semicolon does not change the type chosen. A type the server cannot produce is refused with 406.
TEST(RestAccept, ChoosesTheMediaType) {
  EXPECT_EQ(parse_accept(""), Accept::json);
  EXPECT_EQ(parse_accept("application/json"), Accept::json);
  EXPECT_EQ(parse_accept("*/*"), Accept::json);
  EXPECT_EQ(parse_accept("application/vnd.pgrst.object+json"), Accept::object);
  EXPECT_EQ(parse_accept("application/vnd.pgrst.object+json;nulls=stripped"), Accept::object);
  EXPECT_EQ(parse_accept("text/csv"), Accept::csv);
  try {
    parse_accept("image/png");
    ADD_FAILURE();
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "PGRST107");
    EXPECT_EQ(e.status, http::status::not_acceptable);
  }
}

TEST(RestRange, TurnsTheHeaderIntoOffsetAndLimit) {
  EXPECT_FALSE(parse_range("").has_value());
  auto r = parse_range("0-9");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, 0);
  // Both ends of the header are inclusive, so 0-9 is 9 - 0 + 1 = 10 rows.
  EXPECT_EQ(r->second, std::optional<long long>(10));
  // The items= prefix may be present or left out. An open end gives an offset with no limit.
  r = parse_range("items=5-");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, 5);
  EXPECT_FALSE(r->second.has_value());
  // Reversed ends, letters, a missing dash, a missing start, and a number of twenty digits, which
  // does not fit in a long long and must be refused rather than wrap.
  for (const char* bad : {"9-1", "a-b", "5", "-3", "0-99999999999999999999"}) {
    SCOPED_TRACE(bad);
    try {
      parse_range(bad);
      ADD_FAILURE();
    } catch (const ApiError& e) {
      EXPECT_EQ(e.code, "PGRST103");
      EXPECT_EQ(e.status, http::status::range_not_satisfiable);
    }
  }
}

TEST(RestQueryString, DecodesFormEncoding) {
  // The text is cut at & before it is decoded, so %26 ends up as an ampersand inside a value
  // instead of starting a new pair. A plus becomes a space.
  auto pairs = split_query("select=id%2C%22full+name%22&m=wfts(english).%27fat%27+%26+%27cat%27&n=%C3%B1&&flag");
  // The empty piece between the two ampersands is dropped, and flag without an equals sign stays
  // as a pair with an empty value.
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"select", "id,\"full name\""}));
  EXPECT_EQ(pairs[1].second, "wfts(english).'fat' & 'cat'");
  EXPECT_EQ(pairs[2].second, "ñ");
  EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"flag", ""}));
}

TEST(RestQueryString, RefusesNulBytesAndRunawayNesting) {
  // PostgreSQL text cannot hold a zero byte, so it is refused in both names and values while the
  // query is being split.
  EXPECT_THROW(split_query("name=eq.abc%00def"), ApiError);
  EXPECT_THROW(split_query("na%00me=eq.abc"), ApiError);
  // A recursive parser without a depth limit would run out of stack on these texts and end the
  // whole process, which no catch could handle.
  std::string deep_select, deep_logic = "(";
  for (int i = 0; i < 200000; ++i) deep_select += "a(";
  for (int i = 0; i < 200000; ++i) deep_logic += "or(";
  // The logic text gets 200001 closing brackets, one for each of the 200000 groups and one for the
  // first bracket. It is therefore balanced, and only its depth can be the reason for the refusal.
  for (const auto& [parse, text] : std::vector<std::pair<std::function<void(const std::string&)>, std::string>>{
           {[](const std::string& t) { parse_select(t); }, deep_select},
           {[](const std::string& t) { parse_logic(t + std::string(200001, ')'), true, false); },
            deep_logic + "a.eq.1"}}) {
    try {
      parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.code, "PGRST100");
    }
  }
  // Thirty nested embeddings must still be accepted, so the depth limit may not be lowered below
  // that.
  std::string ok_select = "x";
  for (int i = 0; i < 30; ++i) ok_select = "a(" + ok_select + ")";
  EXPECT_NO_THROW(parse_select(ok_select));
}

TEST(RestQueryString, SortsParametersIntoLevels) {
  // A key such as unit.limit belongs to the level named before the point, and keys without a
  // prefix go to the level with the empty name. The point in data->>a.b is part of a JSON key and
  // must not be taken for a level.
  Query q = parse_query(
      "select=id,unit:org_units!inner(*)&org_id=eq.1&id=gt.1&id=lt.9&unit.is_archived=eq.false&order=id.desc"
      "&unit.order=name.asc&unit.limit=5&unit.offset=2&limit=10&offset=20&or=(a.eq.1)&not.and=(b.eq.2)"
      "&unit.or=(x.eq.1)&data->>a.b=eq.3&on_conflict=id,org_id&columns=%22a%22,%22b%22");
  const Level& top = q.levels.at("");
  // The filters keep the order of the request: org_id, the two on id, then the JSON path. A
  // repeated column adds a filter and does not replace the earlier one.
  ASSERT_EQ(top.filters.size(), 4u);
  EXPECT_EQ(top.filters[1].operation.value, "1");
  EXPECT_EQ(top.filters[2].operation.op, "lt");
  EXPECT_EQ(render(top.filters[3].field), "data->>a.b");
  EXPECT_EQ(top.limit, std::optional<long long>(10));
  EXPECT_EQ(top.offset, std::optional<long long>(20));
  ASSERT_EQ(top.logic.size(), 2u);
  EXPECT_TRUE(top.logic[0].is_or);
  EXPECT_TRUE(top.logic[1].negate);
  EXPECT_FALSE(top.logic[1].is_or);
  const Level& unit = q.levels.at("unit");
  ASSERT_EQ(unit.filters.size(), 1u);
  EXPECT_EQ(unit.filters[0].field.name, "is_archived");
  EXPECT_EQ(unit.limit, std::optional<long long>(5));
  EXPECT_EQ(unit.offset, std::optional<long long>(2));
  EXPECT_EQ(unit.order.size(), 1u);
  EXPECT_EQ(unit.logic.size(), 1u);
  EXPECT_EQ(q.on_conflict, (std::vector<std::string>{"id", "org_id"}));
  EXPECT_EQ(q.columns, (std::optional<std::vector<std::string>>{{"a", "b"}}));

  // With the second argument true, for procedure calls, pairs that are not reserved words stay as
  // raw text in plain, because id=eq.1 could be an argument or a filter. Words such as select and
  // limit are still read as usual.
  Query rpc = parse_query("p_org=7&select=id&id=eq.1&limit=1", true);
  EXPECT_EQ(rpc.plain, (std::vector<std::pair<std::string, std::string>>{{"p_org", "7"}, {"id", "eq.1"}}));
  EXPECT_EQ(rpc.levels.at("").limit, std::optional<long long>(1));

  // The last case has a value without an operator, which is an error outside procedure calls.
  for (const char* bad : {"limit=-1", "limit=ten", "offset=1.5", "id=1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_query(bad), ApiError);
  }
}

// A filter's column with a JSON path: the key is a plain name (dots allowed) or quoted.
TEST(RestFilter, TakesOnlyPlainOrQuotedJsonKeys) {
  EXPECT_EQ(render(parse_field("data->>a.b")), "data->>a.b");
  // The quotes let the key hold an apostrophe and a semicolon; render prints it without them.
  EXPECT_EQ(render(parse_field("data->\"x';y\"")), "data->x';y");
  // This function receives text that is already decoded, so %27 is not turned into an apostrophe
  // here; the percent sign itself is refused.
  for (const char* bad : {"data->>x';drop table t--", "data->>a=b", "data->a/b", "data->>a%27"}) {
    SCOPED_TRACE(bad);
    try {
      parse_field(bad);
      ADD_FAILURE() << "accepted";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.code, "PGRST100");
      EXPECT_EQ(e.status, http::status::bad_request);
    }
  }
}
