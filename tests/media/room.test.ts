// Three participants in one room, each the real media client in Chromium against kavix-media.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchMediaBrowser, Participant, servePage, startMedia, token, twirp, type MediaServer } from './support';

let server: MediaServer;
let page: { url: string; close: () => Promise<void> };
let browser: Browser;
const room = 'sala-principal';
const people: Participant[] = [];
const person = (i: number): Participant => people[i]!;

beforeAll(async () => {
  server = await startMedia();
  page = await servePage();
  browser = await launchMediaBrowser();
  for (const identity of ['ana', 'beto', 'carla']) {
    const p = await Participant.open(browser, page.url, identity);
    expect(await p.join(server.url, token(server.keys, identity, room))).toBe(true);
    people.push(p);
  }
});

afterAll(async () => {
  await browser?.close();
  await page?.close();
  await server?.stop();
});

describe('a room of three', () => {
  it('gives each participant the other two\'s camera and microphone, with frames and sound flowing', async () => {
    for (const p of people) {
      const others = people.filter((o) => o !== p).map((o) => o.identity);
      for (const o of others) {
        await p.waitFor({ type: 'subscribed', identity: o, kind: 'video', source: 'camera' });
        await p.waitFor({ type: 'subscribed', identity: o, kind: 'audio', source: 'microphone' });
      }
      const first = await p.waitForInbound((s) => others.every((o) => (s[`${o}/camera`]?.framesDecoded ?? 0) > 10
        && (s[`${o}/microphone`]?.audioEnergy ?? 0) > 0));
      // Frames keep coming: the count grows.
      await p.waitForInbound((s) => others.every((o) => s[`${o}/camera`]!.framesDecoded! > first[`${o}/camera`]!.framesDecoded! + 10));
    }
  });

  it('marks speakers and reports connection quality', async () => {
    const speakers = await person(0).waitFor({ type: 'speakers' });
    expect(speakers.identities.length).toBeGreaterThan(0);
    await person(0).waitFor({ type: 'quality', identity: 'beto', quality: 'excellent' });
  });

  it('delivers chat to the two others, attributed to its sender', async () => {
    await person(1).page.evaluate(() => (window as any).kx.chat('hola a todos'));
    for (const p of [person(0), person(2)]) {
      await p.waitFor({ type: 'chat', identity: 'beto', text: 'hola a todos' });
      const legacy = await p.waitFor({ type: 'data', identity: 'beto', topic: 'lk-chat-topic' });
      expect(JSON.parse(legacy.text).message).toBe('hola a todos');
    }
    expect((await person(1).log()).some((e) => e.type === 'chat')).toBe(false);
  });

  it('forwards a screen share to the others, and takes it away when it stops', async () => {
    expect(await person(0).page.evaluate(() => (window as any).kx.screen(true))).toBe('ok');
    for (const p of [person(1), person(2)]) {
      await p.waitFor({ type: 'subscribed', identity: 'ana', kind: 'video', source: 'screen_share' });
    }
    await person(1).waitForInbound((s) => (s['ana/screen_share']?.framesDecoded ?? 0) > 3);
    expect(await person(0).page.evaluate(() => (window as any).kx.screen(false))).toBe('ok');
    for (const p of [person(1), person(2)]) await p.waitFor({ type: 'unsubscribed', identity: 'ana', source: 'screen_share' });
  });

  it('lists the participants to an administrator of the room and to no one else', async () => {
    const admin = token(server.keys, 'api', room, { roomAdmin: true, roomJoin: false });
    const list = await twirp(server, 'ListParticipants', { room }, admin);
    expect(list.status).toBe(200);
    expect(list.body.participants.map((p: any) => p.identity).sort()).toEqual(['ana', 'beto', 'carla']);

    const cases = [
      { name: 'no roomAdmin', bearer: token(server.keys, 'api', room), status: 403, code: 'permission_denied' },
      { name: 'admin of another room', bearer: token(server.keys, 'api', 'otra-sala', { roomAdmin: true }), status: 403, code: 'permission_denied' },
      { name: 'wrong secret', bearer: token({ ...server.keys, api_secret: 'x'.repeat(64) }, 'api', room, { roomAdmin: true }), status: 401, code: 'unauthenticated' },
    ];
    for (const c of cases) {
      const r = await twirp(server, 'ListParticipants', { room }, c.bearer);
      expect({ name: c.name, status: r.status, code: r.body.code }).toEqual({ name: c.name, status: c.status, code: c.code });
    }
  });

  it('mutes a microphone for the host, and everyone sees it muted', async () => {
    const admin = token(server.keys, 'api', room, { roomAdmin: true });
    const mic = (await person(2).page.evaluate(() => (window as any).kx.tracks())).find((t: any) => t.source === 'microphone');
    const r = await twirp(server, 'MutePublishedTrack', { room, identity: 'carla', trackSid: mic.sid, muted: true }, admin);
    expect(r.status).toBe(200);
    expect(r.body.track.muted).toBe(true);
    for (const p of [person(0), person(1)]) await p.waitFor({ type: 'muted', identity: 'carla', source: 'microphone' });
    await person(2).waitFor({ type: 'muted', identity: 'carla', source: 'microphone' });
    // Switching it back on is Carla's own choice: the room API refuses it and her track stays muted.
    const back = await twirp(server, 'MutePublishedTrack', { room, identity: 'carla', trackSid: mic.sid, muted: false }, admin);
    expect([back.status, back.body.code]).toEqual([403, 'permission_denied']);
    const list = await twirp(server, 'ListParticipants', { room }, admin);
    const carla = list.body.participants.find((p: any) => p.identity === 'carla');
    expect(carla.tracks.find((t: any) => t.sid === mic.sid).muted).toBe(true);
  });

  it('removes a participant through the room API; the others see it leave', async () => {
    const admin = token(server.keys, 'api', room, { roomAdmin: true });
    const r = await twirp(server, 'RemoveParticipant', { room, identity: 'carla' }, admin);
    expect(r.status).toBe(200);
    await person(2).waitFor({ type: 'disconnected', reason: 'PARTICIPANT_REMOVED' });
    for (const p of [person(0), person(1)]) await p.waitFor({ type: 'left', identity: 'carla' });
    const again = await twirp(server, 'RemoveParticipant', { room, identity: 'carla' }, admin);
    expect({ status: again.status, code: again.body.code }).toEqual({ status: 404, code: 'not_found' });
  });

  it('disconnects the first connection of an identity that joins a second time', async () => {
    const second = await Participant.open(browser, page.url, 'beto');
    expect(await second.join(server.url, token(server.keys, 'beto', room), { publish: false })).toBe(true);
    await person(1).waitFor({ type: 'disconnected', reason: 'DUPLICATE_IDENTITY' });
    await second.waitFor({ type: 'subscribed', identity: 'ana', kind: 'video', source: 'camera' });
    await second.leave();
    await person(0).waitFor({ type: 'left', identity: 'beto' });
    await second.close();
  });

  it('ends the call for everyone when the room is deleted', async () => {
    const admin = token(server.keys, 'api', room, { roomAdmin: true });
    const r = await twirp(server, 'DeleteRoom', { room }, admin);
    expect(r.status).toBe(200);
    await person(0).waitFor({ type: 'disconnected', reason: 'ROOM_DELETED' });
    const list = await twirp(server, 'ListParticipants', { room }, admin);
    expect(list.body.participants ?? []).toEqual([]);
    // The empty room is closed on the server.
    expect(server.log()).toMatch(/sala cerrada RM_/);
  });
});
