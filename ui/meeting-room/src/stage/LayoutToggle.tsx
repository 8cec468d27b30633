// The choice between the grid and the speaker layouts.
import { LayoutGrid } from 'lucide-react';
import { cx } from '@ui/foundation/src/kit';
import type { StageMode } from './layout';

// The control bar's switch between the gallery grid and the speaker view; active in speaker mode.
export function LayoutToggle({ mode, onChange }: { mode: StageMode; onChange: (mode: StageMode) => void }) {
  const label = mode === 'grid' ? 'Cambiar a vista de orador' : 'Cambiar a vista de galería';
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={mode === 'speaker'}
      onClick={() => onChange(mode === 'grid' ? 'speaker' : 'grid')}
      className={cx(
        'inline-flex h-11 w-11 items-center justify-center rounded-full transition-colors',
        mode === 'speaker' ? 'bg-white text-chrome' : 'bg-white/10 text-chrome-text hover:bg-white/20',
      )}
    >
      <LayoutGrid size={18} aria-hidden="true" />
    </button>
  );
}
