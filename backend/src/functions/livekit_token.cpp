/*
 * Lets people join a video meeting and lets its hosts end it, remove someone or mute a track.
 * parse_request() turns the body into a TokenRequest or a message for the caller, and handle()
 * then asks the database whether the action is allowed. A join is answered with a signed token for
 * the media server, while the other actions go to that server through perform_host_action().
 * Permission is always settled by a database procedure first, and its errors become answers in
 * db_refusal().
 */
#include "livekit_token.hpp"

#include "../core/ids.hpp"
#include "../core/log.hpp"

#include <regex>

namespace kavix::backend::functions::livekit {

namespace {

const std::string kUnavailable = "El servicio de video no está disponible. Inténtalo más tarde.";

// Checked here so that the ::uuid casts in the queries below receive well-formed text.
bool is_uuid(const std::string& s) {
  static const std::regex re("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(s, re);
}

// A missing field and one of another type both give nullopt, so callers treat them alike.
std::optional<std::string> text_field(const Json& body, const char* name) {
  if (!body.contains(name) || !body[name].is_string()) return std::nullopt;
  return body[name].get<std::string>();
}

const std::string kQuotaMarker = "MEETING_QUOTA:";

// A refusal of the meeting procedures, as the caller is told it.
Response db_refusal(const db::Error& e, unsigned version) {
  // Tested before the SQLSTATE, so a quota refusal gives 402 whatever its code. Only the text
  // after the marker is shown: "MEETING_QUOTA: limit reached" becomes "limit reached".
  if (const auto at = e.message.find(kQuotaMarker); at != std::string::npos) {
    std::string text = e.message.substr(at + kQuotaMarker.size());
    // With nothing but spaces left, find_first_not_of gives npos and erase empties the text.
    text.erase(0, text.find_first_not_of(' '));
    return refusal(http::status::payment_required, text, "quota", version);
  }
  // 42501 is PostgreSQL's insufficient_privilege, P0002 is no_data_found and 55000 is
  // object_not_in_prerequisite_state.
  if (e.sqlstate == "42501") return refusal(http::status::forbidden, e.message, "denied", version);
  if (e.sqlstate == "P0002") return refusal(http::status::not_found, e.message, "denied", version);
  if (e.sqlstate == "55000") return refusal(http::status::conflict, e.message, "denied", version);
  // The guest procedures' own refusals (link closed, expired, not admitted, ...).
  if (e.sqlstate.rfind("KG", 0) == 0) return refusal(http::status::forbidden, e.message, "denied", version);
  log::line("functions", "livekit-token: the database refused the request: " + e.sqlstate);
  return refusal(http::status::bad_request, e.message, "denied", version);
}

// The media server's keys, read at each call: the local server writes them at its first start,
// which may come after the backend's.
std::optional<media::Keys> read_keys(const App& app) {
  // A failure to load the keys is logged and becomes nullopt, which handle() answers with 503.
  try {
    return media::load_keys(app.config.media_keys_file());
  } catch (const std::exception& e) {
    log::line("functions", std::string("livekit-token: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace

// The string alternative is the refusal text shown to the caller. Fields are checked in order and
// the first bad one decides the message.
std::variant<TokenRequest, std::string> parse_request(const Json& body) {
  TokenRequest r;
  const auto meeting = text_field(body, "meeting_id");
  if (!meeting || !is_uuid(*meeting)) return std::string("Falta la reunión o no es válida.");
  r.meeting_id = *meeting;
  const auto action = text_field(body, "action");
  if (!action || (*action != "join" && *action != "end" && *action != "remove" && *action != "mute")) {
    return std::string("Acción no válida: se espera join, end, remove o mute.");
  }
  r.action = *action;
  // The mere presence of guest_id selects the guest path: a null or malformed value is refused
  // instead of being treated as a signed-in user's request.
  if (body.contains("guest_id")) {
    const auto guest = text_field(body, "guest_id");
    if (!guest || !is_uuid(*guest)) return std::string("Falta el invitado o no es válido.");
    const auto secret = text_field(body, "guest_secret");
    if (!secret || secret->empty() || secret->size() > 200) return std::string("Falta la clave del invitado.");
    if (r.action != "join") return std::string("Un invitado solo puede unirse a la reunión.");
    r.guest_id = *guest;
    r.guest_secret = *secret;
    return r;
  }
  if (r.action == "remove" || r.action == "mute") {
    const auto identity = text_field(body, "identity");
    if (!identity || identity->empty() || identity->size() > 200) return std::string("Falta la persona de la llamada.");
    r.identity = *identity;
  }
  if (r.action == "mute") {
    const auto track = text_field(body, "track_sid");
    if (!track || track->empty() || track->size() > 200) return std::string("Falta la pista que se silencia.");
    r.track_sid = *track;
    if (body.contains("muted")) {
      if (!body["muted"].is_boolean()) return std::string("«muted» debe ser verdadero o falso.");
      // A host silences; switching a microphone or camera back on is its owner's own choice.
      if (!body["muted"].get<bool>())
        return std::string(
            "Solo puedes silenciar a un participante; activar su micrófono o cámara le corresponde a él.");
    }
    // Reached only when "muted" is absent or true, so a mute request can never carry false.
    r.muted = true;
  }
  return r;
}

Response refusal(http::status status, const std::string& message, const std::string& code, unsigned version) {
  return json_response(status, {{"error", message}, {"code", code}}, version);
}

// Whatever is not "end" or "remove" becomes a mute, so "join" must not get here; handle() returns
// before that.
RoomCall room_call(const TokenRequest& r) {
  if (r.action == "end") return {"DeleteRoom", {{"room", r.meeting_id}}};
  if (r.action == "remove") return {"RemoveParticipant", {{"room", r.meeting_id}, {"identity", r.identity}}};
  return {"MutePublishedTrack",
          {{"room", r.meeting_id}, {"identity", r.identity}, {"track_sid", r.track_sid}, {"muted", r.muted}}};
}

// Runs after handle() has confirmed the caller's right to the meeting; nothing here checks it
// again. The token sent along is made for this one meeting.
Response perform_host_action(const media::Keys& keys, const TokenRequest& r, unsigned version, std::int64_t now) {
  const auto origin = media::api_origin(keys.url);
  if (!origin) {
    log::line("functions", "livekit-token: the media server's address is not valid");
    return refusal(http::status::service_unavailable, kUnavailable, "unavailable", version);
  }
  const RoomCall call = room_call(r);
  media::ApiAnswer answer;
  try {
    answer = media::call_room_api(*origin, call.method, call.body, media::room_admin_token(keys, r.meeting_id, now));
  } catch (const std::exception& e) {
    log::line("functions", std::string("livekit-token: ") + e.what());
    return refusal(http::status::service_unavailable, kUnavailable, "unavailable", version);
  }
  // Integer division accepts the whole 2xx range: 204 / 100 is 2.
  if (answer.status / 100 == 2) return json_response(http::status::ok, {{"ok", true}}, version);
  if (answer.status == 404) {
    // A room nobody has opened yet is already gone for everybody.
    if (r.action == "end") return json_response(http::status::ok, {{"ok", true}}, version);
    const std::string text =
        r.action == "remove" ? "Esa persona ya no está en la llamada." : "Esa pista ya no está en la llamada.";
    return refusal(http::status::not_found, text, "denied", version);
  }
  log::line("functions",
            "livekit-token: el servidor de video respondió " + std::to_string(answer.status) + " a " + call.method);
  return refusal(http::status::bad_gateway, "El servidor de video rechazó la orden.", "media", version);
}

Response handle(const Call& c) {
  const unsigned version = c.req.version();
  const auto parsed = parse_request(c.body);
  // Null when parsing failed. The identity check comes before the parse error is reported, so a
  // caller without a session gets 401 and not the details of a bad body.
  const auto* r_ok = std::get_if<TokenRequest>(&parsed);
  // A guest proves itself with its id and secret; everybody else needs a session.
  const bool guest = r_ok && !r_ok->guest_id.empty();
  if (!guest && (c.claims.role != Role::authenticated || !c.claims.sub)) {
    return refusal(http::status::unauthorized, "Inicia sesión para usar las reuniones.", "denied", version);
  }
  if (const auto* reason = std::get_if<std::string>(&parsed)) {
    return refusal(http::status::bad_request, *reason, "denied", version);
  }
  // The string alternative has returned above, so r_ok is not null here.
  const auto& r = *r_ok;

  auto lease = c.app.pool->lease();
  if (r.action == "join") {
    // The participation (or the guest's sign of life) is kept only when a token can be given.
    Json grant;
    std::optional<media::Keys> keys;
    try {
      db::Transaction tx(*lease, c.claims);
      const auto res = r.guest_id.empty() ? tx.exec("select public.meeting_join_grant($1::uuid)::text", {r.meeting_id})
                                          : tx.exec("select public.meeting_guest_grant($1::uuid, $2::uuid, $3)::text",
                                                    {r.meeting_id, r.guest_id, r.guest_secret});
      grant = Json::parse(res.get(0, 0));
      // Read before the commit, so missing keys end the request with the transaction uncommitted.
      keys = read_keys(c.app);
      if (!keys) return refusal(http::status::service_unavailable, kUnavailable, "unavailable", version);
      tx.commit();
    } catch (const db::Error& e) {
      return db_refusal(e, version);
    }
    // A guest is never marked as host, even if the grant says so.
    const bool is_host = r.guest_id.empty() && grant.value("is_host", false);
    const std::string metadata = !r.guest_id.empty() ? R"({"guest":true})" : is_host ? R"({"host":true})" : "{}";
    // Fields the grant leaves out fall back to the caller's own id, a generic name and the meeting
    // id as the room.
    const media::Participant p{grant.value("identity", c.claims.sub.value_or("")),
                               grant.value("name", std::string("Participante")), metadata,
                               grant.value("room", r.meeting_id)};
    // The grant counts minutes and the token seconds: the default of 240 gives 14400, or four
    // hours.
    const std::int64_t ttl = grant.value("ttl_minutes", std::int64_t{240}) * 60;
    return json_response(http::status::ok,
                         {{"url", keys->url},
                          {"token", media::participant_token(*keys, p, ttl, now_seconds())},
                          {"title", grant.value("title", std::string())},
                          {"is_host", is_host}},
                         version);
  }

  // The procedure's result is not read: a refusal arrives as a db::Error. The transaction is
  // committed before the media server is called, so none stays open during that network call.
  try {
    db::Transaction tx(*lease, c.claims, true);
    tx.exec("select public.meeting_admin_room($1::uuid)", {r.meeting_id});
    tx.commit();
  } catch (const db::Error& e) {
    return db_refusal(e, version);
  }
  const auto keys = read_keys(c.app);
  if (!keys) return refusal(http::status::service_unavailable, kUnavailable, "unavailable", version);
  Response answer = perform_host_action(*keys, r, version, now_seconds());
  // The meeting is marked as ended only once the room is gone, so a media failure leaves it
  // unmarked. If the marking itself fails, the caller may send "end" again: the media server's 404
  // for the deleted room counts as success and leads back here.
  if (r.action == "end" && answer.result() == http::status::ok) {
    try {
      db::Transaction tx(*lease, c.claims);
      tx.exec("select public.meeting_mark_ended($1::uuid)", {r.meeting_id});
      tx.commit();
    } catch (const db::Error& e) {
      return db_refusal(e, version);
    }
  }
  return answer;
}

}  // namespace kavix::backend::functions::livekit
