import { createContext } from 'react';

// Where the frame reads a user's shown presence and its label; the people directory of the company
// provides it around the company frame. Without one, the frame shows the chosen presence.
export interface PresenceSource {
  shownPresence: (userId: string) => string | null;
  labels: Readonly<Record<string, string>>;
}

export const PresenceSourceContext = createContext<PresenceSource | null>(null);
