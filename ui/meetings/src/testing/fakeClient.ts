// The foundation's fake client with the one thing the meetings add: calls of the edge function
// `livekit-token`, recorded and answered by the test.
import { FakeClient, type FakeResponder } from '@ui/foundation/src/testing/fakeClient';
import type { Backend } from '@ui/foundation/src/backend/service';

export interface Invocation {
  name: string;
  body: unknown;
}

export class MeetingsFakeClient extends FakeClient {
  invocations: Invocation[] = [];

  constructor(
    respond?: FakeResponder,
    public invokeAnswer: (call: Invocation) => { data?: unknown; error?: unknown } = () => ({ data: {} }),
  ) {
    super(respond);
  }

  private withFunctions: Backend | null = null;
  override get client(): Backend {
    const self = this;
    this.withFunctions ??= {
      ...super.client,
      functions: {
        invoke: async (name: string, o: { body: unknown }) => {
          const call = { name, body: o.body };
          self.invocations.push(call);
          const a = self.invokeAnswer(call);
          return { data: a.data ?? null, error: a.error ?? null };
        },
      },
    } as unknown as Backend;
    return this.withFunctions;
  }
}
