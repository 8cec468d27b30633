// The company as a whole: directory, organisation chart, and structure with job titles; the tab and
// the open person live in the query (`tab`, `persona`), so both survive navigation.
import { useSearchParams } from 'react-router-dom';
import { cx } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { usePeople, type DirectoryPerson } from '@ui/people/src';
import { PersonDialog } from '../person/PersonDialog';
import { useOrgStructure } from '../useOrgStructure';
import { OrgChart } from './OrgChart';
import { OrgDirectory } from './OrgDirectory';
import { StructureTab } from './StructureTab';

export type OrgTab = 'directorio' | 'organigrama' | 'estructura';

const TABS: { key: OrgTab; label: string }[] = [
  { key: 'directorio', label: 'Directorio' },
  { key: 'organigrama', label: 'Organigrama' },
  { key: 'estructura', label: 'Estructura y cargos' },
];

export function tabOf(value: string | null): OrgTab {
  return TABS.some((t) => t.key === value) ? (value as OrgTab) : 'directorio';
}

export default function OrganizationPage() {
  const { org } = useOrg();
  const { people, byId } = usePeople();
  const { units, members, titles } = useOrgStructure();
  const [params, setParams] = useSearchParams();
  const tab = tabOf(params.get('tab'));
  const personId = params.get('persona');
  const person = personId ? (byId.get(personId) ?? null) : null;
  const active = people.filter((p) => p.status === 'active').length;
  const liveUnits = (units ?? []).filter((u) => !u.is_archived).length;
  const open = (p: DirectoryPerson) => setParams({ tab, persona: p.id });

  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto flex max-w-6xl flex-col gap-4 p-6">
        <div>
          <h1 className="text-2xl font-semibold">{org.trade_name}</h1>
          <p className="text-sm text-muted">
            {active} {active === 1 ? 'persona' : 'personas'} · {liveUnits} {liveUnits === 1 ? 'unidad' : 'unidades'}
          </p>
        </div>
        <div className="flex gap-4 border-b border-border" role="tablist">
          {TABS.map((t) => (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={tab === t.key}
              onClick={() => setParams({ tab: t.key })}
              className={cx(
                '-mb-px border-b-2 px-1 pb-2 text-sm',
                tab === t.key ? 'border-primary font-medium text-text' : 'border-transparent text-muted',
              )}
            >
              {t.label}
            </button>
          ))}
        </div>
        {tab === 'directorio' && (
          <OrgDirectory units={units ?? []} unitMembers={members} titles={titles} onOpen={open} />
        )}
        {tab === 'organigrama' && <OrgChart onOpen={open} />}
        {tab === 'estructura' && <StructureTab units={units ?? []} titles={titles} />}
      </div>
      <PersonDialog
        person={person}
        onClose={() => setParams({ tab })}
        units={units ?? []}
        unitMembers={members}
        titles={titles}
      />
    </div>
  );
}
