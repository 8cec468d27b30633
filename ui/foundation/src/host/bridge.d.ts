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
