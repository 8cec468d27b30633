// The organisation chart from who reports to whom; its depth is bounded and a cycle is never walked.
import { Card } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UserAvatar, usePeople, type DirectoryPerson } from '@ui/people/src';
import { chartShowsChildren, planChart } from '../rules';

export interface OrgChartNodeProps {
  person: DirectoryPerson;
  reports: (id: string) => DirectoryPerson[];
  onOpen: (person: DirectoryPerson) => void;
  depth: number;
}

export function OrgChartNode({ person, reports, onOpen, depth }: OrgChartNodeProps) {
  const below = chartShowsChildren(depth) ? reports(person.id) : [];
  return (
    <div className="flex flex-col items-center">
      <button
        type="button"
        data-testid="chart-node"
        onClick={() => onOpen(person)}
        className="flex w-[188px] items-center gap-2 rounded-xl border border-border bg-surface p-3 text-left hover:border-primary"
      >
        <UserAvatar id={person.id} size={42} showPresence />
        <div className="min-w-0">
          <div className="truncate text-sm font-medium">{person.full_name}</div>
          <div className="truncate text-[12px] text-muted">{person.job_title ?? person.role_name}</div>
        </div>
      </button>
      {below.length > 0 && (
        <>
          <div className="h-4 w-px bg-border" />
          <div className={below.length > 1 ? 'flex gap-4 border-t border-border pt-4' : 'flex gap-4'}>
            {below.map((p) => (
              <OrgChartNode key={p.id} person={p} reports={reports} onOpen={onOpen} depth={depth + 1} />
            ))}
          </div>
        </>
      )}
    </div>
  );
}

export function OrgChart({ onOpen }: { onOpen: (person: DirectoryPerson) => void }) {
  const { people } = usePeople();
  const { can } = useOrg();
  const plan = planChart(people);
  return (
    <div className="flex flex-col gap-4">
      {plan.trees.length === 0 && (
        <Card className="p-4 text-sm text-muted">
          El organigrama se construye con la relación «Reporta a» de cada persona.
          {can('members.manage')
            ? ' Abre una persona en el Directorio y pulsa Editar para indicar a quién reporta.'
            : ' Un administrador puede configurarla.'}
        </Card>
      )}
      <div className="overflow-x-auto">
        <div className="flex min-w-max justify-center gap-8 p-4">
          {plan.trees.map((root) => (
            <OrgChartNode key={root.id} person={root} reports={plan.reports} onOpen={onOpen} depth={0} />
          ))}
        </div>
      </div>
      {plan.loose.length > 0 && (
        <div>
          <h3 className="mb-2 text-sm font-semibold">Sin relación de reporte ({plan.loose.length})</h3>
          <div className="flex flex-wrap gap-3">
            {plan.loose.map((p) => (
              <OrgChartNode key={p.id} person={p} reports={() => []} onOpen={onOpen} depth={0} />
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
