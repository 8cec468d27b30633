// The chat's route in the company frame.
import type { SectionRoute } from '@ui/frame/src/sections';
import { ChatPage } from './ChatPage';

// The chat inside a company frame: the list at /chat, a conversation at /chat/<id>.
export const chatRoutes: SectionRoute[] = [{ path: '/chat/*', element: <ChatPage /> }];
