// What a signed-in user without a company sees: pending invitations, joining by link, a new company.
import { LogOut } from 'lucide-react';
import { Button, Card } from '@ui/foundation/src/kit';
import { Logo } from '@ui/foundation/src/brand';
import { useFeedback } from '@ui/foundation/src/feedback';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useSession } from '@ui/frame/src/session/SessionProvider';
import { DRAG_REGION } from '@ui/foundation/src/host/dragRegion';
import { CreateCompanyForm } from './CreateCompanyForm';
import { JoinByInvitation } from './JoinByInvitation';
import { PendingInvitations } from './PendingInvitations';

export function greeting(fullName: string | null | undefined): string {
  const first = fullName?.trim().split(/\s+/)[0];
  return `Hola${first ? `, ${first}` : ''} 👋`;
}

export function NoCompanyPage() {
  const { profile, refresh, switchOrg, signOut } = useSession();
  const { toast } = useFeedback();
  async function joined(orgId: string) {
    await refresh();
    await switchOrg(orgId);
  }
  return (
    <div className="flex h-screen w-screen flex-col overflow-hidden bg-bg">
      <header {...DRAG_REGION} className="flex h-16 shrink-0 items-center justify-between bg-chrome px-5">
        <Logo light />
        <Button
          size="sm"
          variant="ghost"
          icon={<LogOut size={16} />}
          className="text-white/80 hover:text-text"
          onClick={() => {
            signOut().catch((e: unknown) => toast(friendlyError(e), 'danger'));
          }}
        >
          Cerrar sesión
        </Button>
      </header>
      <div className="flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[760px] flex-col gap-5 px-6 py-10">
          <div>
            <h1 className="text-[28px] font-bold text-text">{greeting(profile?.full_name)}</h1>
            <p className="mt-1 text-sm text-muted">Crea el espacio de trabajo de tu empresa o únete a uno existente.</p>
          </div>
          <PendingInvitations onAccepted={joined} />
          <div className="flex flex-col gap-5 md:flex-row md:items-start">
            <Card className="min-w-0 flex-1 p-6">
              <h2 className="mb-4 text-base font-semibold text-text">Registrar una empresa</h2>
              <CreateCompanyForm onCreated={joined} />
            </Card>
            <Card className="p-6 md:w-[260px] md:shrink-0">
              <h2 className="mb-4 text-base font-semibold text-text">¿Te invitaron?</h2>
              <JoinByInvitation onAccepted={joined} />
            </Card>
          </div>
        </div>
      </div>
    </div>
  );
}
