// What a visitor sees by session state: the sign-in, the password change, no company, or the company frame.
import { useCallback, useState } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { NewPasswordPage } from '../auth/NewPasswordPage';
import { RecoverPasswordPage } from '../auth/RecoverPasswordPage';
import { SignInPage } from '../auth/SignInPage';
import { AppLayout } from '../layout/AppLayout';
import { refreshSession } from '../services/auth';
import { useSession } from '../session/SessionProvider';
import { useSections } from '../sections';
import { AppearanceSync } from './AppearanceSync';
import { SplashScreen } from './SplashScreen';
import { LinkHandler } from '../links/LinkHandler';
import { UpdateNotice } from '../update/UpdateNotice';

export function CompanyRoutes() {
  const { companyRoutes, PlatformConsole } = useSections();
  return (
    <Routes>
      {companyRoutes.map(({ path, element }) => (
        <Route key={path} path={path} element={element} />
      ))}
      <Route path="/superadmin/*" element={<PlatformConsole />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

export function AppGate() {
  const { loading, session, current, isPlatformAdmin, refresh } = useSession();
  const { CompanyProviders, NoCompanyPage, PlatformConsole } = useSections();
  const client = useBackend();
  const [recovery, setRecovery] = useState(false);
  const passwordDone = useCallback(() => {
    setRecovery(false);
    // A temporary password kept the account out of its data; the fresh session reads it again.
    void refreshSession(client).then(refresh);
  }, [client, refresh]);
  const onRecovery = useCallback(() => setRecovery(true), []);

  if (loading) return <SplashScreen />;

  let world;
  if (session && (recovery || session.user?.user_metadata?.must_change_password === true)) {
    world = <NewPasswordPage forced={!recovery} onDone={passwordDone} />;
  } else if (session && current) {
    world = (
      <CompanyProviders>
        <AppLayout>
          <CompanyRoutes />
        </AppLayout>
      </CompanyProviders>
    );
  } else if (session) {
    world = (
      <Routes>
        {isPlatformAdmin && <Route path="/superadmin/*" element={<PlatformConsole standalone />} />}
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
