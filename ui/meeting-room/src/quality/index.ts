// The call's quality figures.
import { createElement } from 'react';

export function QualityPanel(_props: Record<string, never>) {
  return createElement('div', { 'data-testid': 'quality-panel' });
}
