/*
 * Answers one room API call: it checks the bearer token, picks the branch by method name, turns
 * the JSON body into a protobuf request and the hub's result back into JSON. Each branch keeps the
 * same order: parse first, because the room is named in the body, then authorise for that room,
 * and only then touch the hub. Failures come back as a status with a JSON code and message.
 */
#include "twirp.hpp"

#include <google/protobuf/util/json_util.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace kavix::media {

namespace {

TwirpAnswer error(int status, const char* code, const std::string& msg) {
  return {status, nlohmann::json{{"code", code}, {"msg", msg}}.dump()};
}

template <typename M>
bool parse(const std::string& body, M& out) {
  google::protobuf::util::JsonParseOptions opts;
  // Fields this build does not know are skipped, so a newer client's request is still accepted.
  opts.ignore_unknown_fields = true;
  // An empty body is read as an empty object, which leaves the message at its defaults.
  return google::protobuf::util::JsonStringToMessage(body.empty() ? "{}" : body, &out, opts).ok();
}

template <typename M>
TwirpAnswer ok(const M& msg) {
  std::string out;
  google::protobuf::util::JsonPrintOptions opts;
  // Fields at their default value are left out, so an empty response prints as "{}" and an unset
  // flag does not appear.
  opts.always_print_primitive_fields = false;
  (void)google::protobuf::util::MessageToJsonString(msg, &out, opts);
  return {200, out};
}

}  // namespace

TwirpAnswer twirp_call(Hub& hub, const MediaKeys& keys, std::string_view method, std::string_view authorization,
                       const std::string& body) {
  // "Bearer " is 7 characters with its space, and the token starts right after it. Two spellings
  // are accepted; "BEARER " is not.
  if (authorization.size() < 7 ||
      (authorization.substr(0, 7) != "Bearer " && authorization.substr(0, 7) != "bearer ")) {
    return error(401, "unauthenticated", "Falta el permiso de acceso");
  }
  Grant grant;
  try {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    grant = verify_token(keys.api_key, keys.api_secret, authorization.substr(7), now);
  } catch (const TokenError& e) {
    return error(401, "unauthenticated", e.what());
  }
  // Gives nothing when the call may go on, otherwise the answer to return. A bad token was a 401
  // above; a valid one without rights over this room is a 403.
  auto authorise = [&](const std::string& room) -> std::optional<TwirpAnswer> {
    try {
      check_admin(grant, room);
    } catch (const TokenError& e) {
      return error(403, "permission_denied", e.what());
    }
    return std::nullopt;
  };
  const auto malformed = error(400, "malformed", "La petición no es JSON válido");

  if (method == "RemoveParticipant") {
    livekit::RoomParticipantIdentity req;
    if (!parse(body, req)) return malformed;
    if (auto refused = authorise(req.room())) return *refused;
    // A false result means there was nobody to remove, which the caller learns as a 404.
    if (!hub.remove_participant(req.room(), req.identity())) {
      return error(404, "not_found", "El participante no está en la sala");
    }
    return ok(livekit::RemoveParticipantResponse());
  }
  if (method == "MutePublishedTrack") {
    livekit::MuteRoomTrackRequest req;
    if (!parse(body, req)) return malformed;
    if (auto refused = authorise(req.room())) return *refused;
    // A host may silence someone, never switch their microphone or camera back on: that stays the
    // participant's own choice (their client would restart the device).
    if (!req.muted()) {
      return error(403, "permission_denied",
                   "Solo se puede silenciar una pista; volver a activarla le corresponde a quien la publica");
    }
    const auto track = hub.mute_track(req.room(), req.identity(), req.track_sid(), true);
    if (!track) return error(404, "not_found", "La pista no está publicada en la sala");
    livekit::MuteRoomTrackResponse res;
    *res.mutable_track() = *track;
    return ok(res);
  }
  if (method == "DeleteRoom") {
    livekit::DeleteRoomRequest req;
    if (!parse(body, req)) return malformed;
    if (auto refused = authorise(req.room())) return *refused;
    // A room nobody is in is already gone: deleting it succeeds.
    hub.delete_room(req.room());
    return ok(livekit::DeleteRoomResponse());
  }
  if (method == "ListParticipants") {
    livekit::ListParticipantsRequest req;
    if (!parse(body, req)) return malformed;
    if (auto refused = authorise(req.room())) return *refused;
    livekit::ListParticipantsResponse res;
    // An unknown room is no error: the answer is a 200 with no participants.
    if (const auto list = hub.list_participants(req.room())) {
      for (const auto& p : *list) *res.add_participants() = p;
    }
    return ok(res);
  }
  // Reached only with a valid token; without one, even an unknown method is answered with 401.
  return error(404, "bad_route", "Método desconocido");
}

}  // namespace kavix::media
