// The chat's route in the company frame.
import { lazy, Suspense } from 'react';
import { SectionLoading, type SectionRoute } from '@ui/frame/src/sections';

// The chat inside a company frame: the list at /chat, a conversation at /chat/<id>. Its own chunk,
// loaded the first time the chat opens.
const ChatPage = lazy(() => import('./ChatPage').then((m) => ({ default: m.ChatPage })));

export const chatRoutes: SectionRoute[] = [
  {
    path: '/chat/*',
    element: (
      <Suspense fallback={<SectionLoading />}>
        <ChatPage />
      </Suspense>
    ),
  },
];
