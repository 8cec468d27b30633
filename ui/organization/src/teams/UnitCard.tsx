// A unit in the list of teams: its colour and icon, name, kind, member count and responsible person.
import { Crown, Users } from 'lucide-react';
import { Card } from '@ui/foundation/src/kit';
import { UNIT_KIND_LABELS, unitVisual, usePeople } from '@ui/people/src';
import type { OrgUnit } from '../types';

export function UnitSquare({ unit, size }: { unit: Pick<OrgUnit, 'color' | 'icon'>; size: number }) {
  const { color, icon: Icon } = unitVisual(unit);
  return (
    <div
      className="flex shrink-0 items-center justify-center rounded-xl text-white"
      style={{ background: color, width: size, height: size }}
    >
      <Icon size={Math.round(size * 0.45)} />
    </div>
  );
}

export function UnitCard({ unit, memberCount, onOpen }: { unit: OrgUnit; memberCount: number; onOpen: () => void }) {
  const { byId } = usePeople();
  const lead = unit.lead_user_id ? byId.get(unit.lead_user_id) : undefined;
  return (
    <Card
      role="button"
      tabIndex={0}
      data-testid="unit-card"
      onClick={onOpen}
      onKeyDown={(e) => e.key === 'Enter' && onOpen()}
      className="flex h-[150px] cursor-pointer flex-col justify-between p-4 hover:border-primary"
    >
      <div className="flex items-center gap-3">
        <UnitSquare unit={unit} size={44} />
        <div className="min-w-0">
          <div className="truncate font-semibold">{unit.name}</div>
          <div className="text-[13px] text-muted">
            {UNIT_KIND_LABELS[unit.kind]}
            {unit.is_archived && ' · archivado'}
          </div>
        </div>
      </div>
      <div className="flex items-center justify-between text-[13px] text-muted">
        <span className="flex items-center gap-1">
          <Users size={14} />
          {memberCount} {memberCount === 1 ? 'miembro' : 'miembros'}
        </span>
        {lead && (
          <span className="flex items-center gap-1">
            <Crown size={14} />
            {lead.full_name.split(' ')[0]}
          </span>
        )}
      </div>
    </Card>
  );
}
