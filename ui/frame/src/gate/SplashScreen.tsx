// The screen shown while the session loads.
import { LogoMark } from '@ui/foundation/src/brand';
import { Spinner } from '@ui/foundation/src/kit';
import { DRAG_REGION } from '@ui/foundation/src/host/dragRegion';

export function SplashScreen() {
  return (
    <div
      {...DRAG_REGION}
      data-testid="splash"
      className="flex h-screen w-screen flex-col items-center justify-center gap-5 bg-bg"
    >
      <LogoMark size={72} />
      <Spinner />
    </div>
  );
}
