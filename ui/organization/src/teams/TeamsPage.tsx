// The teams section: the list at /equipos and one unit's page at /equipos/:id.
import { Route, Routes } from 'react-router-dom';
import { TeamsList } from './TeamsList';
import { UnitPage } from './UnitPage';

export default function TeamsPage() {
  return (
    <div className="h-full overflow-y-auto">
      <Routes>
        <Route index element={<TeamsList />} />
        <Route path=":id" element={<UnitPage />} />
      </Routes>
    </div>
  );
}
