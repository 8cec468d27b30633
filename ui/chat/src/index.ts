// What other screens use of the chat.
export type {
  Conversation,
  ConversationKind,
  ConversationMember,
  ConversationSummary,
  Message,
  MessageAttachment,
  MessageReaction,
} from './types';
export { conversationTitle } from './logic/title';
export { useUnreadCount } from './useUnreadCount';
export { loadConversations } from './services/conversations';
export { ConversationIcon } from './components/ConversationIcon';
export { chatRoutes } from './routes';
