// The meetings section: the list and one meeting's detail by route.
import { Route, Routes } from 'react-router-dom';
import { MeetingDetail } from './components/MeetingDetail';
import { MeetingsList } from './components/MeetingsList';

// The pages under /reuniones. The meeting room registers its own route beside these.
export function MeetingsPage() {
  return (
    <Routes>
      <Route index element={<MeetingsList />} />
      <Route path=":id" element={<MeetingDetail />} />
    </Routes>
  );
}
