// Acting on links: each delivered link is handled once. A link that needs a signed-in user waits
// for one and is handled right after the sign-in; a link that cannot be used is reported and
// dropped; a handling that waits for the backend does not hold back the next link.
import { friendlyError } from '@ui/foundation/src/backend/errors';
import type { Backend } from '@ui/foundation/src/backend/service';
import type { Tone } from '@ui/foundation/src/kit';
import { acceptInvitationLink, exchangeLinkCode, joinMeetingByCode, meetingCompany } from '../services/links';
import { MALFORMED_LINK, readDeepLink, type LinkRequest } from './parse';
import type { LinkSource } from './source';

export const EXPIRED_LINK = 'El enlace expiró o ya fue usado. Solicita uno nuevo.';
export const SIGN_IN_FIRST = 'Inicia sesión para abrir el enlace.';
export const JOINED = 'Te uniste a la empresa';

// What handling needs from the mounted application; the latest one is used at every step.
export interface LinkContext {
  client: Backend;
  signedIn: boolean;
  toast: (text: string, tone: Tone) => void;
  navigate: (path: string) => void;
  refresh: () => Promise<void>;
  switchOrg: (orgId: string) => Promise<void>;
  onRecovery: () => void;
}

export class LinkController {
  private context: LinkContext | null = null;
  private stopSource: (() => void) | null = null;
  // Delivered while nothing was mounted, or waiting for a signed-in user.
  private waiting: { request: LinkRequest | null; told: boolean }[] = [];
  // The handlings under way, so that tests can wait for them.
  private running = new Set<Promise<void>>();

  constructor(private readonly source: LinkSource) {}

  // The application mounts its handler: links start flowing (once per run) and those waiting for
  // this context are handled. Gives the function that takes the context away again.
  attach(context: LinkContext): () => void {
    this.context = context;
    this.stopSource ??= this.source((link) => this.deliver(link));
    this.drain();
    return () => {
      if (this.context === context) this.context = null;
    };
  }

  // The mounted context changed (a sign-in, a new company): waiting links may go now.
  update(context: LinkContext): void {
    if (!this.context) return;
    this.context = context;
    this.drain();
  }

  stop(): void {
    this.stopSource?.();
    this.stopSource = null;
    this.context = null;
  }

  async settled(): Promise<void> {
    while (this.running.size > 0) await Promise.all([...this.running]);
  }

  private deliver(link: string) {
    const reading = readDeepLink(link);
    this.waiting.push({ request: reading.kind === 'malformed' ? null : reading, told: false });
    this.drain();
  }

  private drain() {
    const ctx = this.context;
    if (!ctx) return;
    const still: typeof this.waiting = [];
    for (const item of this.waiting) {
      if (!item.request) {
        ctx.toast(MALFORMED_LINK, 'danger');
      } else if (needsUser(item.request) && !ctx.signedIn) {
        if (!item.told) ctx.toast(SIGN_IN_FIRST, 'info');
        still.push({ ...item, told: true });
      } else {
        this.track(this.handle(item.request));
      }
    }
    this.waiting = still;
  }

  private track(work: Promise<void>) {
    this.running.add(work);
    void work.finally(() => this.running.delete(work));
  }

  private current(fallback: LinkContext): LinkContext {
    return this.context ?? fallback;
  }

  private async handle(request: LinkRequest): Promise<void> {
    const start = this.context!;
    switch (request.kind) {
      case 'auth-error':
        start.toast(request.message, 'danger');
        return;
      case 'auth':
        try {
          await exchangeLinkCode(start.client, request.code);
        } catch {
          this.current(start).toast(EXPIRED_LINK, 'danger');
          return;
        }
        // Signed in by the exchange; the session provider takes the new session from the client.
        if (request.recovery) this.current(start).onRecovery();
        return;
      case 'invite': {
        let orgId: string;
        try {
          orgId = await acceptInvitationLink(start.client, request.token);
        } catch (error) {
          this.current(start).toast(friendlyError(error), 'danger');
          return;
        }
        await this.current(start).refresh();
        await this.current(start).switchOrg(orgId);
        this.current(start).navigate('/');
        this.current(start).toast(JOINED, 'success');
        return;
      }
      case 'meeting': {
        let meetingId: string;
        try {
          meetingId = await joinMeetingByCode(start.client, request.code);
        } catch (error) {
          this.current(start).toast(friendlyError(error), 'danger');
          return;
        }
        // The meeting may belong to another of the user's companies: the room opens in that one.
        const company = await meetingCompany(start.client, meetingId);
        if (company) await this.current(start).switchOrg(company);
        this.current(start).navigate(`/reuniones/${encodeURIComponent(meetingId)}/sala`);
        return;
      }
    }
  }
}

function needsUser(request: LinkRequest): boolean {
  return request.kind === 'invite' || request.kind === 'meeting';
}
