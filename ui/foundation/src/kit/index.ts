// The UI kit: every component a screen builds with.
export {
  Button,
  IconButton,
  type ButtonProps,
  type ButtonVariant,
  type ButtonSize,
  type IconButtonProps,
} from './Button';
export { Field, Input, TextArea, Select, type FieldProps } from './forms';
export {
  Card,
  CardHeader,
  Spinner,
  EmptyState,
  Alert,
  type Tone,
  type AlertProps,
  type CardHeaderProps,
  PageHeader,
  type PageHeaderProps,
  type EmptyStateProps,
} from './surfaces';
export { Avatar, AVATAR_PALETTE, avatarColor, avatarInitials, presenceColor, type AvatarProps } from './Avatar';
export { Modal, type ModalProps } from './Modal';
export { cx } from './cx';
export { FormModal, type FormModalProps } from './FormModal';
