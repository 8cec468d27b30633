// The stand-in screen of a section the table does not fill.
import { Construction } from 'lucide-react';

// Stands in for a section whose screens are not part of this build yet.
export function Placeholder({ title }: { title: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-10 text-center" data-testid="placeholder">
      <Construction size={28} className="text-muted" aria-hidden />
      <h1 className="text-xl font-bold text-text">{title}</h1>
      <p className="text-sm text-muted">Esta sección estará disponible pronto.</p>
    </div>
  );
}
