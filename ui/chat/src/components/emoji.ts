// The reactions that can be chosen: the quick set (the toolbar shows its first three), then the rest.
export const QUICK_EMOJI = ['👍', '❤️', '😂', '🎉', '👀', '✅', '🙏', '🔥'] as const;
export const MORE_EMOJI = [
  '😀',
  '😊',
  '😍',
  '🤔',
  '😮',
  '😢',
  '😡',
  '👏',
  '💪',
  '🙌',
  '👌',
  '✌️',
  '🚀',
  '💯',
  '⭐',
  '📌',
  '❗',
  '❓',
  '☕',
  '🍕',
  '🎂',
  '🏆',
  '📅',
  '💡',
] as const;
export const ALL_EMOJI: readonly string[] = [...QUICK_EMOJI, ...MORE_EMOJI];
