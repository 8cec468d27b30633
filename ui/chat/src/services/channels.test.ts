import { describe, expect, test, vi } from 'vitest';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { subscribeConversationList, subscribeUnread } from './channels';

describe('the list feeds of the chat', () => {
  test.each([
    ['convlist:o1', (fake: FakeClient, on: () => void) => subscribeConversationList(fake.client, 'o1', on)],
    ['unread:o1', (fake: FakeClient, on: () => void) => subscribeUnread(fake.client, 'o1', 'u1', on)],
  ])('%s counts every join as a change, the first and each after a reconnect', (topic, open) => {
    const fake = new FakeClient();
    const on = vi.fn();
    const close = open(fake, on);
    fake.subscribed(topic);
    fake.channel(topic).status?.('CHANNEL_ERROR');
    expect(on).toHaveBeenCalledTimes(1);
    fake.subscribed(topic);
    expect(on).toHaveBeenCalledTimes(2);
    close();
  });
});
