// The host bridge that the desktop shell injects into every page of its window, before the page's
// own scripts. Outside the shell `window.__KAVIX_HOST__` is undefined.
//
// Wire form: each call carries the per-process invoke key; the shell checks the key, the allow-list
// (for `plugin:` commands) and the document's origin before anything runs.
//
// Events: `listen` registers a page callback and asks the shell to deliver the named event to it
// (`plugin:event|listen` with `{ event, handler }`, answered with an event id); the shell delivers by
// calling `__KAVIX_HOST__.dispatch(handler, { event, id, payload })`. `plugin:event|unlisten` takes
// `{ event, eventId }`. Events the shell emits: `deep-link://new-url` (payload: string[]), and
// `window://close-requested` (payload: null) — while the page listens to the latter, a close of the
// window is held until the page calls `plugin:window|destroy`.
export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface KavixHost {
  // Resolves with the command's JSON answer; rejects with the shell's error text (a string), e.g.
  // "Command plugin:window|set_size not allowed by ACL".
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  // Keeps `fn` under a new handler id for the shell to call through `dispatch`.
  callback(fn: (event: HostEvent) => void): number;
  dropCallback(handler: number): void;
  dispatch(handler: number, event: HostEvent): void;
}

declare global {
  interface Window {
    __KAVIX_HOST__?: KavixHost;
  }
}

// Commands the user interface uses, with their arguments and answers:
//   plugin:store|load     { path, options?: { autoSave?: number | false, defaults?: object } } -> rid (number)
//   plugin:store|get      { rid, key } -> [value | null, exists: boolean]
//   plugin:store|set      { rid, key, value } -> null
//   plugin:store|delete   { rid, key } -> boolean
//   plugin:store|has      { rid, key } -> boolean
//   plugin:store|keys | values | entries | length | clear | reset | reload | save   { rid }
//   plugin:store|get_store { path } -> rid | null
//   plugin:resources|close { rid } -> null
//   plugin:deep-link|get_current -> string[] | null
//   plugin:notification|is_permission_granted -> true; |request_permission -> "granted";
//     |notify { options: { title, body? } } -> null
//   plugin:opener|open_url { url, with?: string } -> null
//   plugin:updater|check -> null | { rid, currentVersion, version, date?, body?, rawJson }
//   plugin:updater|download { rid, onEvent: handler } -> null; events to the handler (payload):
//     { event: "Started", data: { contentLength?: number } } | { event: "Progress", data: { chunkLength } }
//     | { event: "Finished" }
//   plugin:updater|install { rid } -> null (the process ends once the installer has started)
//   plugin:process|restart -> never answers
//   plugin:window|start_dragging | internal_toggle_maximize | destroy   { label?: "main" } -> null
//   plugin:window|set_title { label?, value } -> null; |title -> string; |is_maximized -> boolean (and the other queries)
//   plugin:app|version | name | identifier -> string
//   system_idle_seconds -> number | null (no allow-list entry; never fails)
