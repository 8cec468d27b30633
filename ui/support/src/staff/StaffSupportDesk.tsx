// The staff desk as the platform console mounts it at `soporte/*`: the inbox and one request. It
// reads no company, so it works for a platform administrator who belongs to none.
import { Route, Routes } from 'react-router-dom';
import { PlatformSupportInbox } from './PlatformSupportInbox';
import { PlatformTicketThread } from './PlatformTicketThread';

export default function StaffSupportDesk() {
  return (
    <Routes>
      <Route index element={<PlatformSupportInbox />} />
      <Route path=":id" element={<PlatformTicketThread />} />
    </Routes>
  );
}
