// Signed URLs of private storage objects, cached per object for the signed-in user.
import { useEffect, useState } from 'react';
import { useBackend } from './BackendProvider';
import { createSignedUrl } from '../services/storage';
import type { Backend } from './service';

export type Bucket = 'avatars' | 'org-files' | 'org-logos';

interface Entry {
  url: string;
  expires: number;
  lifetimeMs: number;
}

const MARGIN_MS = 60_000;
const cache = new Map<string, Entry>();
// Requests still on their way, by lifetime and key: avatars of one person drawn together share one.
const inflight = new Map<string, Promise<string | null>>();

// No URL (null) for any failure: the picture or link is simply not shown, and asked again later.
async function sign(client: Backend, bucket: string, path: string, seconds: number): Promise<string | null> {
  try {
    return await createSignedUrl(client, bucket, path, seconds);
  } catch {
    return null;
  }
}

// Called when the signed-in user changes: one user's links are never handed to the next.
// An answer that arrives after the change is not kept either.
let generation = 0;
export function clearSignedUrlCache(): void {
  cache.clear();
  inflight.clear();
  generation += 1;
}

// The URL, or null when the backend gives none (refused, missing, offline). A cached URL is reused
// while it stays valid for more than a minute and was not made for a longer life than asked for,
// so a short-lived download link is never replaced by an hour-long one.
export async function getSignedUrl(client: Backend, bucket: string, path: string, seconds = 3600): Promise<string | null> {
  const key = `${bucket}/${path}`;
  const now = Date.now();
  const hit = cache.get(key);
  if (hit && hit.expires - now > MARGIN_MS && hit.lifetimeMs <= seconds * 1000) return hit.url;
  const flightKey = `${seconds} ${key}`;
  const waiting = inflight.get(flightKey);
  if (waiting) return waiting;
  const asked = generation;
  const request = sign(client, bucket, path, seconds).then((url) => {
    if (inflight.get(flightKey) === request) inflight.delete(flightKey);
    if (url && asked === generation) cache.set(key, { url, expires: now + seconds * 1000, lifetimeMs: seconds * 1000 });
    return url;
  });
  inflight.set(flightKey, request);
  return request;
}

// Null while there is no path; the previous URL stays shown while a new one is on its way. The URL
// is renewed shortly before it stops being valid, so long-lived screens keep working images.
export function useSignedUrl(bucket: Bucket | string, path: string | null | undefined): string | null {
  const client = useBackend();
  const [url, setUrl] = useState<string | null>(null);
  const [renewal, setRenewal] = useState(0);
  useEffect(() => {
    if (!path) {
      setUrl(null);
      return;
    }
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    void getSignedUrl(client, bucket, path).then((next) => {
      if (!live) return;
      setUrl(next);
      const entry = cache.get(`${bucket}/${path}`);
      if (next && entry) {
        const wait = Math.max(entry.expires - Date.now() - MARGIN_MS, 1_000);
        timer = setTimeout(() => setRenewal((n) => n + 1), wait);
      }
    });
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, [client, bucket, path, renewal]);
  return url;
}
