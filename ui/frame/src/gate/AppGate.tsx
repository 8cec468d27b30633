import { useCallback, useState } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';
import { supabase } from '@ui/foundation/src/backend/client';
import { NoCompanyPage } from '@ui/onboarding/src/NoCompanyPage';
import { ProfilePage } from '@ui/onboarding/src/ProfilePage';
import { NewPasswordPage } from '../auth/NewPasswordPage';
import { RecoverPasswordPage } from '../auth/RecoverPasswordPage';
import { SignInPage } from '../auth/SignInPage';
import { AppLayout } from '../layout/AppLayout';
import { useSession } from '../session/SessionProvider';
import { AppearanceSync } from './AppearanceSync';
import { NewCompanyPage } from './NewCompanyPage';
import { useFrameSlots } from '../slots';
import {
  AdminPage, CalendarPage, ChatPage, FilesPage, HomePage, LinkHandler, MeetingsPage, OrganizationPage,
  PlatformAdminPage, TeamsPage, UpdateNotice,
} from './sections';
import { SplashScreen } from './SplashScreen';

export function CompanyRoutes() {
  return (
    <Routes>
      <Route path="/" element={<HomePage />} />
      <Route path="/perfil" element={<ProfilePage />} />
      <Route path="/empresas/nueva" element={<NewCompanyPage />} />
      <Route path="/chat/*" element={<ChatPage />} />
      <Route path="/equipos/*" element={<TeamsPage />} />
      <Route path="/organizacion" element={<OrganizationPage />} />
      <Route path="/calendario" element={<CalendarPage />} />
      <Route path="/reuniones/*" element={<MeetingsPage />} />
      <Route path="/archivos" element={<FilesPage />} />
      <Route path="/admin/*" element={<AdminPage />} />
      <Route path="/superadmin/*" element={<PlatformAdminPage />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

export function AppGate() {
  const { loading, session, current, isPlatformAdmin } = useSession();
  const { CompanyProviders } = useFrameSlots();
  const [recovery, setRecovery] = useState(false);
  const passwordDone = useCallback(() => {
    setRecovery(false);
    void supabase.auth.refreshSession();
  }, []);
  const onRecovery = useCallback(() => setRecovery(true), []);

  if (loading) return <SplashScreen />;

  let world;
  if (session && (recovery || session.user?.user_metadata?.must_change_password === true)) {
    world = <NewPasswordPage forced={!recovery} onDone={passwordDone} />;
  } else if (session && current) {
    world = (
      <CompanyProviders>
        <AppLayout><CompanyRoutes /></AppLayout>
      </CompanyProviders>
    );
  } else if (session) {
    world = (
      <Routes>
        {isPlatformAdmin && <Route path="/superadmin/*" element={<PlatformAdminPage standalone />} />}
        <Route path="*" element={<NoCompanyPage />} />
      </Routes>
    );
  } else {
    world = (
      <Routes>
        <Route path="/recuperar" element={<RecoverPasswordPage />} />
        <Route path="*" element={<SignInPage />} />
      </Routes>
    );
  }

  return (
    <>
      <LinkHandler onRecovery={onRecovery} />
      <UpdateNotice />
      <AppearanceSync />
      {world}
    </>
  );
}
