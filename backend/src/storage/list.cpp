/*
 * Turns the body of a listing request into one SQL statement and its parameters. build_list checks
 * each field through two helpers that throw BadList, trims the prefix to a folder path, picks the
 * sort from fixed texts and passes the client's values as parameters only. Nothing runs here; the
 * caller executes the query in its own transaction.
 */
#include "list.hpp"

#include "path.hpp"

namespace kavix::backend::storage {

namespace {

// A missing or null field gives the fallback. The bounds are not treated alike: too small is an
// error, too large is cut down, so a limit of 0 is refused and one of 5000 becomes 1000.
long integer_field(const Json& body, const char* key, long fallback, long min, long max) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  long v;
  // Whole numbers written as floats count too: 10.0 is read as 10, while 10.5 is refused.
  if (it->is_number_integer()) {
    v = it->get<long>();
  } else if (it->is_number_float() && it->get<double>() == static_cast<double>(static_cast<long>(it->get<double>()))) {
    v = static_cast<long>(it->get<double>());
  } else {
    throw BadList(std::string("El campo ") + key + " debe ser un número entero.");
  }
  if (v < min) throw BadList(std::string("El campo ") + key + " está fuera del rango permitido.");
  return v > max ? max : v;
}

std::string string_field(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) throw BadList(std::string("El campo ") + key + " debe ser texto.");
  return it->get<std::string>();
}

}  // namespace

ListQuery build_list(const std::string& bucket, const Json& body) {
  if (!body.is_object()) throw BadList("El cuerpo debe ser un objeto JSON.");
  std::string prefix = string_field(body, "prefix");
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  while (!prefix.empty() && prefix.front() == '/') prefix.erase(0, 1);
  // "/a/b//" has become "a/b" by now and leaves as "a/b/". The closing slash keeps "a/bc.txt" out
  // of the listing of "a/b".
  if (!prefix.empty()) {
    if (!normalise_name(prefix)) throw BadList("El prefijo no es una ruta válida.");
    prefix += '/';
  }
  std::string search = string_field(body, "search");
  long limit = integer_field(body, "limit", kListDefaultLimit, 1, kListMaxLimit);
  long offset = integer_field(body, "offset", 0, 0, 1L << 40);

  // The sort column and order come from these fixed texts only.
  const char* column = "name";
  const char* order = "asc";
  if (auto it = body.find("sortBy"); it != body.end() && !it->is_null()) {
    if (!it->is_object()) throw BadList("sortBy debe ser un objeto.");
    std::string c = string_field(*it, "column"), o = string_field(*it, "order");
    if (c.empty() || c == "name")
      column = "name";
    else if (c == "created_at")
      column = "created_at";
    else if (c == "updated_at")
      column = "updated_at";
    else if (c == "last_accessed_at")
      column = "last_accessed_at";
    else
      throw BadList("No se puede ordenar por esa columna.");
    if (o.empty() || o == "asc" || o == "ASC")
      order = "asc";
    else if (o == "desc" || o == "DESC")
      order = "desc";
    else
      throw BadList("El orden debe ser asc o desc.");
  }
  // Used twice, to cut the page and again inside json_agg, because an aggregate does not promise
  // to keep the order of its input.
  const std::string by = std::string(column) + " " + order;

  ListQuery q;
  // `level` strips the prefix, `entries` folds names that still hold a slash into one folder row,
  // and `page` filters, sorts and cuts. With prefix "a/", the objects "a/x.txt", "a/b/1" and
  // "a/b/2" give the file "x.txt" and one folder "b" with a null id. Folders have no dates, so
  // "nulls last" puts them after the files in a sort by date, and the name breaks ties so that
  // pages stay in a fixed order.
  q.sql =
      "with level as ("
      "  select o.id, o.created_at, o.updated_at, o.last_accessed_at, o.metadata,"
      "         substr(o.name, char_length($2) + 1) as rest"
      "    from storage.objects o"
      "   where o.bucket_id = $1 and starts_with(o.name, $2)"
      "), entries as ("
      "  select split_part(rest, '/', 1) as name, null::uuid as id, null::timestamptz as created_at,"
      "         null::timestamptz as updated_at, null::timestamptz as last_accessed_at, null::jsonb as metadata"
      "    from level where strpos(rest, '/') > 0 group by 1"
      "  union all"
      "  select rest, id, created_at, updated_at, last_accessed_at, metadata"
      "    from level where strpos(rest, '/') = 0"
      "), page as ("
      "  select * from entries where starts_with(lower(name), lower($3))"
      "   order by " +
      by + " nulls last, name " + order +
      " limit $4 offset $5"
      ")"
      " select coalesce(json_agg(json_build_object('name', name, 'id', id, 'updated_at', updated_at,"
      "   'created_at', created_at, 'last_accessed_at', last_accessed_at, 'metadata', metadata)"
      "   order by " +
      by + " nulls last, name " + order + "), '[]'::json)::text from page";
  // The order must match $1 to $5 in the statement.
  q.params = {bucket, prefix, search, std::to_string(limit), std::to_string(offset)};
  return q;
}

}  // namespace kavix::backend::storage
