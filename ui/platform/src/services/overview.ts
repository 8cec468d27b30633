// The platform overview.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { PlatformOverview } from '../types';

export async function loadOverview(client: Backend): Promise<PlatformOverview> {
  return (await unwrap(client.rpc('platform_overview'))) as PlatformOverview;
}
