// The `soporte` section: the support subsystem's staff desk (the inbox, and one request at `:id`).
import { StaffSupportDesk } from '@ui/support/src';

export function SupportSection() {
  return <StaffSupportDesk />;
}
