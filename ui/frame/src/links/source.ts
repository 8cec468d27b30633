// Where links come from. In the shell: its deep-link plugin, first the links that started this
// process, then each link opened while it runs. In a browser: the page's own address, in the browser
// form of a link: its target as the path and its parameters as the query
// (`http://127.0.0.1:5173/auth-callback?code=…` for `kavix://auth-callback?code=…`).
import type { UnlistenFn } from '@ui/foundation/src/host/event';
import { isDesktopShell } from '@ui/foundation/src/host/invoke';
import { LINK_TARGETS } from './parse';

// Hands each link to `deliver` in order; gives the function that ends the subscription.
export type LinkSource = (deliver: (link: string) => void) => () => void;

// The address a link to `target` has for this interface (the recovery mail's redirect).
export function linkAddress(target: (typeof LINK_TARGETS)[number]): string {
  return isDesktopShell() ? `kavix://${target}` : `${window.location.origin}/${target}`;
}

// The link a page address carries in its browser form, or null.
export function linkFromAddress(address: Pick<Location, 'pathname' | 'search' | 'hash'>): string | null {
  const target = address.pathname.replace(/^\/+|\/+$/g, '').toLowerCase();
  if (!(LINK_TARGETS as readonly string[]).includes(target)) return null;
  const params = address.search.length > 1 ? address.search : address.hash.startsWith('#/') ? '' : address.hash;
  return `kavix://${target}${params}`;
}

// The links that started this run are handed out once, to the first subscription only.
let launchTaken = false;

export const onDeepLink: LinkSource = (deliver) => {
  const launch = !launchTaken;
  launchTaken = true;
  if (!isDesktopShell()) {
    const link = launch ? linkFromAddress(window.location) : null;
    if (link) {
      // The address goes back to the start page, so a reload does not bring the link again.
      window.history.replaceState(null, '', '/#/');
      deliver(link);
    }
    return () => {};
  }
  let stopped = false;
  let unlisten: UnlistenFn | null = null;
  void (async () => {
    try {
      // The host module is loaded only in the shell, and only now.
      const { getCurrent, onOpenUrl } = await import('@ui/foundation/src/host/deepLink');
      for (const link of launch ? ((await getCurrent()) ?? []) : []) if (!stopped) deliver(link);
      if (stopped) return;
      const off = await onOpenUrl((links) => {
        // Whatever the payload holds, each entry reaches the reader, which reports what is no link.
        if (!stopped) for (const link of Array.isArray(links) ? links : [links]) deliver(String(link));
      });
      if (stopped) void off();
      else unlisten = off;
    } catch (error) {
      console.warn('kavix: no se pudo escuchar los enlaces', error);
    }
  })();
  return () => {
    stopped = true;
    if (unlisten) void unlisten();
  };
};
