// The company's support section inside the administration area: the list and one request's thread.
import { Route, Routes } from 'react-router-dom';
import { SupportTicketList } from './SupportTicketList';
import { SupportTicketThread } from './SupportTicketThread';

export default function SupportPage() {
  return (
    <Routes>
      <Route index element={<SupportTicketList />} />
      <Route path=":id" element={<SupportTicketThread />} />
    </Routes>
  );
}
