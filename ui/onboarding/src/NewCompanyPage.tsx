// The page that registers another company for a signed-in user.
import { useNavigate } from 'react-router-dom';
import { Card } from '@ui/foundation/src/kit';
import { CreateCompanyForm } from './CreateCompanyForm';
import { useSession } from '@ui/frame/src/session/SessionProvider';

export function NewCompanyPage() {
  const { refresh, switchOrg } = useSession();
  const navigate = useNavigate();
  async function created(orgId: string) {
    await refresh();
    await switchOrg(orgId);
    navigate('/');
  }
  return (
    <div className="mx-auto w-full max-w-[720px] p-8">
      <h1 className="mb-6 text-[28px] font-bold text-text">Registrar una empresa</h1>
      <Card className="p-6">
        <CreateCompanyForm compact onCreated={created} />
      </Card>
    </div>
  );
}
